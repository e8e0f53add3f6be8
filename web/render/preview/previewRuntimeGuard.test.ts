// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { previewRuntimeGuard } from './previewRuntimeGuard';

// The check cannot be redefined on a window: each test installs the guard under a name of its own.
let installs = 0;
let name = '';
type Win = Window & Record<string, unknown>;

/** A message channel whose messages never arrive: the worst case of a page whose frames share its busy process. */
class SilentChannel {
  port1 = { onmessage: null as unknown };
  port2 = { postMessage: () => {} };
}

describe('the loop check of a preview frame', () => {
  let posted: { type: string }[];
  // The frame's clock, moved by the work below and between callbacks.
  let clock = 0;

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'setInterval', 'clearTimeout', 'clearInterval'] });
    clock = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => clock);
    vi.stubGlobal('MessageChannel', SilentChannel);
    const w = window as unknown as Win;
    w.requestAnimationFrame = ((callback: FrameRequestCallback) => setTimeout(() => callback(performance.now()), 16)) as never;
    w.cancelAnimationFrame = ((handle: number) => clearTimeout(handle)) as never;
    posted = [];
    vi.spyOn(window.parent, 'postMessage').mockImplementation((message: unknown) => void posted.push(message as { type: string }));
    name = `__pelkoLoopGuardTest${++installs}`;
    previewRuntimeGuard({ previewId: 'p', sourceTag: 'pelko-html-preview', monitorHeartbeat: false, loopGuardName: name, loopBudgetMs: 500 });
  });

  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
  });

  /** A loop that checks on every pass while the clock moves `ms` in 1 ms steps. */
  const busyFor = (ms: number) => {
    const check = (window as unknown as Win)[name] as () => void;
    for (let spent = 0; spent < ms; spent++) {
      check();
      clock += 1;
    }
  };
  const timeouts = () => posted.filter((message) => message.type === 'runtime-timeout');

  it.each([
    ['interval', (work: () => void) => setInterval(work, 120)],
    ['animation frame', (work: () => void) => {
      const frame = () => {
        work();
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    }],
  ])('each %s callback starts a run of its own, however late the end of the last run is heard', (_name, schedule) => {
    let runs = 0;
    schedule(() => {
      runs += 1;
      busyFor(100);
    });
    for (let i = 0; i < 40 && runs < 20; i++) {
      clock += 20;
      vi.advanceTimersByTime(120);
    }
    expect(runs).toBeGreaterThanOrEqual(20);
    expect(timeouts()).toEqual([]);
  });

  it('a timer callback that loops past the budget is still ended', () => {
    let ended = false;
    setTimeout(() => {
      try {
        busyFor(2000);
      } catch {
        ended = true;
      }
    }, 10);
    vi.advanceTimersByTime(10);
    expect(ended).toBe(true);
    expect(timeouts()).toHaveLength(1);
  });
});
