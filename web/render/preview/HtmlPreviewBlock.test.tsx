// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { HtmlPreviewBlock } from './HtmlPreviewBlock';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const frameOf = (container: HTMLElement) => container.querySelector('iframe') as HTMLIFrameElement;

function post(source: unknown, type: string, payload: Record<string, unknown> = {}, previewId = 'html-preview-b1') {
  act(() => {
    window.dispatchEvent(
      new MessageEvent('message', { data: { source: 'pelko-html-preview', previewId, type, payload }, source: source as Window }),
    );
  });
}

describe('HtmlPreviewBlock', () => {
  it('runs the HTML in a frame sandboxed to scripts only', () => {
    const { container } = render(<HtmlPreviewBlock code="<p>x</p>" sourceId="b0" />);
    const frame = frameOf(container);
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('src')).toMatch(/\/html-preview-frame\.html$/);
    expect(frame.getAttribute('referrerpolicy')).toBe('no-referrer');
  });

  it("lists only its own frame's messages, folding repeats", () => {
    const { container } = render(<HtmlPreviewBlock code="<p>x</p>" sourceId="b1" />);
    const own = frameOf(container).contentWindow;
    for (let i = 0; i < 5; i++) post(own, 'console', { level: 'warn', args: ['Navigation blocked: https://a.example/'] });
    post(window, 'console', { level: 'log', args: ['from elsewhere'] });
    post(own, 'console', { level: 'log', args: ['other id'] }, 'html-preview-b2');
    post(own, 'runtime-error', { message: 'boom', detail: 'x.js:1' });
    const log = container.querySelector('.pelko-html-preview-log')?.textContent ?? '';
    expect(log).toBe('boom - x.js:1[warn] Navigation blocked: https://a.example/ x 5');
    expect(container.querySelector('.pelko-html-preview-error')?.textContent).toContain('boom');
  });

  it('stops a frame whose heartbeat is silent for 45 s, and Preview starts it again', () => {
    vi.useFakeTimers();
    const { container } = render(<HtmlPreviewBlock code="<p>x</p>" sourceId="b1" />);
    post(frameOf(container).contentWindow, 'loaded', { runtimeMs: 5 });
    act(() => vi.advanceTimersByTime(45000));
    expect(frameOf(container)).not.toBeNull();
    act(() => vi.advanceTimersByTime(2500));
    expect(frameOf(container)).toBeNull();
    expect(container.textContent).toContain('Preview stopped responding and was paused.');
    expect(container.textContent).toContain('Preview paused off screen.');
    act(() => vi.advanceTimersByTime(1000));
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    expect(frameOf(container)).not.toBeNull();
    expect(container.querySelector('.pelko-html-preview-log')).toBeNull();
  });

  it('stops at once when its frame reports a task that ran too long, keeping that report the newest', () => {
    const { container } = render(<HtmlPreviewBlock code="<p>x</p>" sourceId="t1" />);
    const own = frameOf(container).contentWindow;
    const message = (type: string, payload: Record<string, unknown>) =>
      new MessageEvent('message', { data: { source: 'pelko-html-preview', previewId: 'html-preview-t1', type, payload }, source: own });
    // The frame's last messages arrive before the page has removed it.
    act(() => {
      window.dispatchEvent(message('runtime-timeout', { message: 'ran too long' }));
      window.dispatchEvent(message('runtime-error', { message: 'late error' }));
    });
    expect(frameOf(container)).toBeNull();
    expect(container.querySelector('.pelko-html-preview-error')?.textContent).toContain('Preview stopped responding and was paused.');
    expect(container.textContent).not.toContain('late error');
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    expect(frameOf(container)).not.toBeNull();
    expect(container.querySelector('.pelko-html-preview-error')).toBeNull();
  });

  it('leaves full screen on Escape in the page or in the frame, and opens a group full screen only once', () => {
    const first = render(<HtmlPreviewBlock code="<p>x</p>" sourceId="b1" initialFullscreen initialFullscreenGroupId="g" />);
    expect(document.body.dataset.pelkoHtmlFullscreen).toBe('1');
    const outside = vi.fn();
    window.addEventListener('keydown', outside);
    fireEvent.keyDown(window, { key: 'Escape' });
    window.removeEventListener('keydown', outside);
    expect(outside).not.toHaveBeenCalled();
    expect(document.body.dataset.pelkoHtmlFullscreen).toBeUndefined();

    fireEvent.click(screen.getByRole('button', { name: 'Fullscreen' }));
    post(document.querySelector('iframe')!.contentWindow, 'escape-key');
    expect(document.body.dataset.pelkoHtmlFullscreen).toBeUndefined();
    first.unmount();

    render(<HtmlPreviewBlock code="<p>x</p>" sourceId="b9" initialFullscreen initialFullscreenGroupId="g" />);
    expect(document.body.dataset.pelkoHtmlFullscreen).toBeUndefined();
  });

  it.each([
    ['a share that succeeds', async () => true, 'Shared'],
    ['a share that shares nothing', async () => false, 'Share'],
    ['a share that fails', async () => Promise.reject(new Error('offline')), 'Share'],
  ])('labels %s', async (_name, onShare, label) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const share = vi.fn(onShare);
    render(<HtmlPreviewBlock code="<p>x</p>" sourceId="s1" onShare={share} />);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Share' }));
    });
    expect(share).toHaveBeenCalledWith('<p>x</p>', 's1');
    expect(screen.getByRole('button', { name: label })).not.toBeNull();
  });

  it('shows no Share button without a share callback', () => {
    render(<HtmlPreviewBlock code="<p>x</p>" sourceId="s2" />);
    expect(screen.queryByRole('button', { name: 'Share' })).toBeNull();
  });
});
