// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ANSWER_SLOT, liveAnswers, redrawDelay } from '../sending/liveAnswers';
import { LiveAnswer } from './LiveAnswer';

afterEach(() => {
  cleanup();
  liveAnswers.takeAll('c1');
});

// The store tells the view once a frame; a frame here is a timer turn.
const nextFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

const view = () => render(<LiveAnswer chatId="c1" readingFiles={false} language="en" t={(phrase) => phrase} />);

describe('an answer drawn as it is written', () => {
  it('waits with the pending indicator, then shows the words as they grow', async () => {
    const { container } = view();
    expect(container.querySelector('[role="status"]')).not.toBeNull();

    liveAnswers.write('c1', ANSWER_SLOT, 'First words');
    await nextFrame();
    liveAnswers.write('c1', ANSWER_SLOT, 'First words\n\nand a second paragraph');
    await nextFrame();
    expect(container.querySelector('.pelko-live-answer')?.textContent).toContain('and a second paragraph');
    expect(container.querySelector('[role="status"]')).toBeNull();
  });

  it('names each Roundtable participant above its own stream, and waits for those not yet writing', async () => {
    liveAnswers.write('c1', 'agent:1', 'Ada thinks so', 'Ada');
    liveAnswers.write('c1', 'agent:2', '', 'Bob');
    const { container } = view();
    await nextFrame();
    const slots = [...container.querySelectorAll('.pelko-live-answer')].map((slot) => slot.textContent);
    expect(slots).toEqual([expect.stringMatching(/^Ada.*Ada thinks so/)]);
    expect(container.querySelector('[role="status"]')).not.toBeNull();
  });

  it('tells the first words at once, and many deltas of one frame in one redraw', async () => {
    let notified = 0;
    const stop = liveAnswers.subscribe('c1', () => (notified += 1));
    liveAnswers.write('c1', ANSWER_SLOT, 'x');
    await act(() => Promise.resolve());
    expect(notified).toBe(1);
    for (let i = 2; i <= 50; i += 1) liveAnswers.write('c1', ANSWER_SLOT, 'x'.repeat(i));
    await nextFrame();
    stop();
    expect(notified).toBe(2);
    expect(liveAnswers.slots('c1')[0].text).toHaveLength(50);
  });

  it('spaces redraws out as the answer grows long', () => {
    expect([0, 99, 1_000, 10_000, 80_000].map(redrawDelay)).toEqual([0, 0, 10, 100, 250]);
  });
});
