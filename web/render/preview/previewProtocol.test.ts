import { describe, expect, it } from 'vitest';
import { addLogEntry, CONSOLE_ENTRY_LIMIT, EMPTY_LOGS, ERROR_ENTRY_LIMIT, logsAfterMessage, type PreviewLogs } from './previewLog';
import { acceptPreviewMessage, type PreviewMessage } from './previewMessages';

const frame = { name: 'own frame' };
const own = (type: string, payload?: unknown) => ({ source: 'pelko-html-preview', previewId: 'html-preview-a', type, payload });

describe('messages from a preview frame', () => {
  it('accepts only its own frame, the source tag and its preview id', () => {
    expect(acceptPreviewMessage(own('loaded', { runtimeMs: 3 }), frame, frame, 'html-preview-a')).toEqual({
      source: 'pelko-html-preview',
      previewId: 'html-preview-a',
      type: 'loaded',
      payload: { runtimeMs: 3 },
    });
    const refused: [string, unknown, unknown][] = [
      ['another window', own('loaded'), { name: 'other' }],
      ['no frame yet', own('loaded'), undefined],
      ['without the preview id', { source: 'pelko-html-preview', type: 'loaded' }, frame],
      ["another preview's id", { ...own('loaded'), previewId: 'html-preview-b' }, frame],
      ['a wrong source tag', { ...own('loaded'), source: 'pelko' }, frame],
      ['an unknown type', own('navigate'), frame],
      ['not an object', 'loaded', frame],
    ];
    for (const [name, data, sender] of refused) {
      expect(acceptPreviewMessage(data, sender, sender === undefined ? undefined : frame, 'html-preview-a'), name).toBeNull();
    }
  });

  it('gives a missing payload as an empty object', () => {
    expect(acceptPreviewMessage(own('escape-key'), frame, frame, 'html-preview-a')?.payload).toEqual({});
  });
});

describe('preview log', () => {
  let clock = 1000;
  const effects = { now: () => ++clock, random: () => 0.5 };
  const apply = (logs: PreviewLogs, type: string, payload: Record<string, unknown>) =>
    logsAfterMessage(logs, acceptPreviewMessage(own(type, payload), frame, frame, 'html-preview-a') as PreviewMessage, effects);

  it('folds identical console lines into one with a count', () => {
    let logs = EMPTY_LOGS;
    for (let i = 0; i < 5; i++) logs = apply(logs, 'console', { level: 'log', args: ['tick', '1'] });
    logs = apply(logs, 'console', { level: 'debug', args: ['other'] });
    expect(logs.console.map(({ level, message, count }) => ({ level, message, count }))).toEqual([
      { level: 'log', message: 'tick 1', count: 5 },
      { level: 'log', message: 'other', count: undefined },
    ]);
  });

  it('takes runtime errors and time-outs alike, with the stack when there is no detail', () => {
    let logs = apply(EMPTY_LOGS, 'runtime-error', { message: 'boom', detail: 'x.js:1:2', stack: 's' });
    logs = apply(logs, 'runtime-timeout', { stack: 'only a stack' });
    expect(logs.errors.map(({ message, detail }) => ({ message, detail }))).toEqual([
      { message: 'boom', detail: 'x.js:1:2' },
      { message: 'Runtime error', detail: 'only a stack' },
    ]);
  });

  it('keeps only the newest entries', () => {
    let list = addLogEntry([], { level: 'log', message: '0' }, CONSOLE_ENTRY_LIMIT, effects);
    for (let i = 1; i < 30; i++) list = addLogEntry(list, { level: 'log', message: String(i) }, CONSOLE_ENTRY_LIMIT, effects);
    expect(list.map((entry) => entry.message)).toEqual(Array.from({ length: 20 }, (_, i) => String(i + 10)));
    let errors = EMPTY_LOGS;
    for (let i = 0; i < 12; i++) errors = apply(errors, 'runtime-error', { message: `e${i}` });
    expect(errors.errors).toHaveLength(ERROR_ENTRY_LIMIT);
    expect(errors.errors[0].message).toBe('e4');
  });

  it('heartbeats and escape keys add nothing', () => {
    expect(apply(EMPTY_LOGS, 'heartbeat', { fps: 30 })).toBe(EMPTY_LOGS);
  });
});
