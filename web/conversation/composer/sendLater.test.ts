import { describe, expect, it, vi } from 'vitest';
import { fakeTimers, memoryStorage } from '../chats/fakes.testing';
import { createSendLaterScheduler, nextWindowOf, sendLaterKey, windowDateText, type ScheduledMessage } from './sendLater';

const at = (iso: string) => Date.parse(iso);

describe('the next credit window', () => {
  it.each([
    ['no record', null, { kind: 'none' }],
    ['credits left', { dailyLimit: 10, dailyRemaining: 3, dailyResetsAt: '2026-12-16T00:00:00Z' }, { kind: 'none' }],
    [
      'daily limit used up',
      { dailyLimit: 10, dailyRemaining: 0, dailyResetsAt: '2026-12-16T00:00:00Z' },
      { kind: 'at', at: at('2026-12-16T00:00:00Z'), raw: '2026-12-16T00:00:00Z' },
    ],
    [
      'earliest of several',
      { nextAvailableAt: '2026-12-20T00:00:00Z', dailyLimit: 5, dailyRemaining: 0, dailyResetsAt: '2026-12-16T00:00:00Z' },
      { kind: 'at', at: at('2026-12-16T00:00:00Z'), raw: '2026-12-16T00:00:00Z' },
    ],
    [
      'period limit falls back to the period end',
      { limit: 100, remaining: -2, currentPeriodEnd: '2027-01-01T00:00:00Z', nextBilledAt: '2027-01-02T00:00:00Z' },
      { kind: 'at', at: at('2027-01-01T00:00:00Z'), raw: '2027-01-01T00:00:00Z' },
    ],
    ['period limit with nothing after it', { limit: 100, remaining: 0 }, { kind: 'none' }],
    ['a time that does not parse', { nextAvailableAt: 'soon' }, { kind: 'invalid', raw: 'soon' }],
    ['daily fields missing', { dailyRemaining: 0, dailyResetsAt: '2026-12-16T00:00:00Z' }, { kind: 'none' }],
  ])('%s', (_name, record, expected) => {
    expect(nextWindowOf(record)).toEqual(expected);
  });

  it('shows unparsable and missing dates plainly', () => {
    expect(windowDateText('soon', 'unknown')).toBe('soon');
    expect(windowDateText(null, 'unknown')).toBe('unknown');
    expect(windowDateText('2026-12-16T09:05:00Z', 'unknown', 'en-GB')).toMatch(/2026/);
  });
});

describe('a scheduled message', () => {
  const message = (when: number): ScheduledMessage => ({
    at: when,
    text: 'Weekly report',
    attachments: [],
    targetId: 'auto',
    organizationId: 1,
    participants: null,
  });

  function harness() {
    const timers = fakeTimers();
    const storage = memoryStorage();
    const send = vi.fn();
    const make = () => createSendLaterScheduler({ storage, timers, now: timers.now, send, log: vi.fn() });
    return { timers, storage, send, make };
  }

  it('is sent when its window comes, and forgotten then', () => {
    const h = harness();
    const scheduler = h.make();
    scheduler.schedule('7', message(h.timers.now() + 3 * 3600_000));
    h.timers.advance(3 * 3600_000 - 1);
    expect(h.send).not.toHaveBeenCalled();
    h.timers.advance(1);
    expect(h.send).toHaveBeenCalledWith(expect.objectContaining({ text: 'Weekly report' }));
    expect(h.storage.getItem(sendLaterKey('7'))).toBeNull();
    expect(scheduler.scheduled()).toBeNull();
  });

  it('survives a restart: re-armed at start, sent at once when its time passed', () => {
    const h = harness();
    h.make().schedule('7', message(h.timers.now() + 60_000));
    // The page goes away; a new page life starts two minutes later.
    const later = harness();
    later.storage.setItem(sendLaterKey('7'), h.storage.getItem(sendLaterKey('7'))!);
    later.timers.advance(120_000);
    const scheduler = later.make();
    scheduler.arm('8');
    later.timers.advance(0);
    expect(later.send).not.toHaveBeenCalled();
    scheduler.arm('7');
    later.timers.advance(0);
    expect(later.send).toHaveBeenCalledTimes(1);
  });

  it('replaces an earlier schedule and stops on sign-out without forgetting it', () => {
    const h = harness();
    const scheduler = h.make();
    scheduler.schedule('7', message(h.timers.now() + 1000));
    scheduler.schedule('7', { ...message(h.timers.now() + 5000), text: 'second' });
    scheduler.disarm();
    h.timers.advance(10_000);
    expect(h.send).not.toHaveBeenCalled();
    scheduler.arm('7');
    h.timers.advance(0);
    expect(h.send).toHaveBeenCalledTimes(1);
    expect(h.send.mock.calls[0][0].text).toBe('second');
  });
});
