// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ImageWithFallback, PLACEHOLDER_IMAGE } from './ImageWithFallback';
import { NotificationCard } from './notify';
import { COMMAND_BAR_IMAGES, warmImageCache } from './warmImages';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  document.head.innerHTML = '';
});

describe('ImageWithFallback', () => {
  it('swaps a failed image for the placeholder carrying the failed address', () => {
    render(<ImageWithFallback src="https://cdn.example/a.png" alt="chart" className="w-10" style={{ height: 20 }} />);
    fireEvent.error(screen.getByAltText('chart'));
    const placeholder = screen.getByAltText('Error loading image');
    expect(placeholder.getAttribute('src')).toBe(PLACEHOLDER_IMAGE);
    expect(placeholder.getAttribute('data-original-url')).toBe('https://cdn.example/a.png');
    const box = placeholder.closest('.w-10') as HTMLElement;
    expect(box.style.height).toBe('20px');
  });
});

describe('warmImageCache', () => {
  it('adds one preload hint per image unless the document already has it', () => {
    document.head.innerHTML = `<link rel="preload" as="image" href="${COMMAND_BAR_IMAGES[0]}">`;
    warmImageCache(document);
    warmImageCache(document);
    const hrefs = Array.from(document.head.querySelectorAll('link[rel="preload"]'), (l) => l.getAttribute('href'));
    expect(hrefs.sort()).toEqual([...COMMAND_BAR_IMAGES].sort());
  });
});

describe('NotificationCard copy button', () => {
  it('copies the plain text of rich content and shows a check mark for a while', async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    render(<NotificationCard variant="success" message={<span>Saved <b>report.pdf</b></span>} />);
    const button = screen.getByRole('button', { name: 'Copy message' });
    expect(screen.getByRole('tooltip', { hidden: true }).textContent).toBe('Copy');
    const idleIcon = button.innerHTML;
    await act(async () => fireEvent.click(button));
    expect(writeText).toHaveBeenCalledWith('Saved report.pdf');
    expect(button.innerHTML).not.toBe(idleIcon);
    await act(async () => vi.advanceTimersByTime(1200));
    expect(button.innerHTML).toBe(idleIcon);
  });
});
