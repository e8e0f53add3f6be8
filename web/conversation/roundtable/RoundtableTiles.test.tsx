// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { AgentEntry } from '../chats/types';
import { toggleParticipant } from './consensus';
import { RoundtableTiles } from './RoundtableTiles';

afterEach(cleanup);

const agents: AgentEntry[] = [
  { id: '7:11', agentId: 11, organizationId: 7, organizationName: 'Acme', name: 'Writer' },
  { id: '7:12', agentId: 12, organizationId: 7, organizationName: 'Acme', name: 'Critic' },
];

function Tiles({ onStart, readOnly = false }: { onStart: (mode: string) => void; readOnly?: boolean }) {
  const [chosen, setChosen] = useState(['7:11', '7:12']);
  return (
    <RoundtableTiles
      agents={agents}
      chosen={chosen}
      readOnly={readOnly}
      instructionOf={() => null}
      onToggle={(id) => setChosen((list) => toggleParticipant(list, id))}
      onStart={onStart}
      t={(key) => key}
    />
  );
}

describe('Roundtable tiles', () => {
  it('focuses Continue, moves focus with the arrows, and disables both buttons once every tile is deselected', () => {
    const onStart = vi.fn();
    render(<Tiles onStart={onStart} />);
    const continueButton = screen.getByRole('button', { name: 'Continue' });
    const separateButton = screen.getByRole('button', { name: 'Ask separately' });
    expect(document.activeElement).toBe(continueButton);
    fireEvent.keyDown(continueButton, { key: 'ArrowRight' });
    expect(document.activeElement).toBe(separateButton);
    fireEvent.click(separateButton);
    expect(onStart).toHaveBeenCalledWith('separate');

    fireEvent.click(screen.getByRole('button', { name: /Writer/ }));
    fireEvent.click(screen.getByRole('button', { name: /Critic/ }));
    expect([continueButton.hasAttribute('disabled'), separateButton.hasAttribute('disabled')]).toEqual([true, true]);
  });

  it('a read-only shared chat locks the tiles and the buttons', () => {
    render(<Tiles onStart={vi.fn()} readOnly />);
    expect(screen.getByRole('button', { name: /Writer/ }).hasAttribute('disabled')).toBe(true);
    expect(screen.getByRole('button', { name: 'Continue' }).hasAttribute('disabled')).toBe(true);
  });
});
