// Fakes of the outside effects for the conversation tests.
import type { StorageLike, Timers } from './effects';

export interface FakeTimers extends Timers {
  /** Moves the clock and runs every timer that falls due, in order. */
  advance(ms: number): void;
  now(): number;
  pending(): number;
}

export function fakeTimers(start = 1_700_000_000_000): FakeTimers {
  let clock = start;
  let nextId = 1;
  const timers = new Map<number, { at: number; run: () => void }>();
  return {
    setTimeout(run, ms) {
      const id = nextId++;
      timers.set(id, { at: clock + ms, run });
      return id;
    },
    clearTimeout(handle) {
      timers.delete(handle as number);
    },
    advance(ms) {
      const until = clock + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= until).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        clock = due[1].at;
        due[1].run();
      }
      clock = until;
    },
    now: () => clock,
    pending: () => timers.size,
  };
}

/** Local storage with a byte quota (UTF-16: two bytes a character), refusing writes past it. */
export function memoryStorage(quotaBytes = Infinity): StorageLike & { data: Map<string, string> } {
  const data = new Map<string, string>();
  const used = () => [...data].reduce((sum, [k, v]) => sum + 2 * (k.length + v.length), 0);
  return {
    data,
    getItem: (key) => data.get(key) ?? null,
    setItem(key, value) {
      const without = used() - (data.has(key) ? 2 * (key.length + data.get(key)!.length) : 0);
      if (without + 2 * (key.length + value.length) > quotaBytes) {
        throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
      }
      data.set(key, String(value));
    },
    removeItem: (key) => {
      data.delete(key);
    },
  };
}
