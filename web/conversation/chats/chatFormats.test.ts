import { describe, expect, it } from 'vitest';
import {
  contactExternalId,
  decodeFeedbackMarker,
  decodeSeparatePayload,
  encodeFeedbackMarker,
  encodeSeparatePayload,
  isRoutingLeak,
  roundtableBaseThread,
  threadKeyOf,
} from './chatFormats';

describe('stored formats', () => {
  it.each([
    ['admin_id:42:thread: abc12 ', 7, 'abc12'],
    ['admin_id:42:thread:a:thread:b', 7, 'a:thread:b'],
    ['admin_id:42', 7, 'conversation-7'],
    [null, 9, 'conversation-9'],
  ])('thread key of %j', (externalId, conversation, key) => {
    expect(threadKeyOf(externalId, conversation)).toBe(key);
  });

  it('round-trips a thread key through the contact id', () => {
    expect(threadKeyOf(contactExternalId('', 'k1'), 1)).toBe('k1');
    expect(contactExternalId('', 'k1')).toBe('admin_id:anonymous:thread:k1');
  });

  it.each([
    ['abc:consilium:12', 'abc'],
    ['abc:summary', 'abc'],
    ['abc:consilium:x', null],
    ['abc', null],
  ])('worker thread %s belongs to %j', (key, base) => {
    expect(roundtableBaseThread(key)).toBe(base);
  });

  it('decodes only well-formed separate payloads, dropping bad targets', () => {
    const encoded = encodeSeparatePayload({
      selectedAgentBackendIds: [3, 4],
      targets: [{ agentBackendId: 3, threadId: 't3' }, { agentBackendId: Number.NaN, threadId: 't4' } as never],
    });
    expect(decodeSeparatePayload(encoded)).toEqual({ selectedAgentBackendIds: [3, 4], targets: [{ agentBackendId: 3, threadId: 't3' }] });
    expect(decodeSeparatePayload(`pelko:roundtable:${encodeURIComponent('{"mode":"final","selectedAgentBackendIds":[]}')}`)).toBeNull();
    expect(decodeSeparatePayload('pelko:roundtable:%E0%A4%A')).toBeNull();
    expect(decodeFeedbackMarker(encodeFeedbackMarker(12))).toEqual({ feedbackId: 12 });
    expect(decodeFeedbackMarker(encodeFeedbackMarker(null))).toEqual({ feedbackId: null });
  });

  it.each([
    ['Current routing agent: 3', true],
    ['output:\n  agent_id=4', true],
    ['The output: is fine', false],
  ])('routing leak %j', (text, leak) => {
    expect(isRoutingLeak(text)).toBe(leak);
  });
});
