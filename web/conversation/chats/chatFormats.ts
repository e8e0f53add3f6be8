// Machine formats stored with conversations and messages on the account
// service: how a conversation names its thread, and the markers kept in a
// message's `sourceUrl`.

/** "admin_id:<user id or anonymous>:thread:<thread key>" */
export function contactExternalId(userId: string, threadKey: string): string {
  return `admin_id:${userId.trim() || 'anonymous'}:thread:${threadKey}`;
}

/** The text after the first ":thread:", else "conversation-<id>". */
export function threadKeyOf(externalId: string | null | undefined, conversationId: number | string): string {
  const marker = ':thread:';
  const at = typeof externalId === 'string' ? externalId.indexOf(marker) : -1;
  const key = at >= 0 ? externalId!.slice(at + marker.length).trim() : '';
  return key || `conversation-${conversationId}`;
}

const WORKER_THREAD = /^(.*):(?:consilium:\d+|summary)$/;

/** The chat thread a Roundtable worker thread belongs to, or null for an ordinary thread. */
export function roundtableBaseThread(threadKey: string): string | null {
  const match = WORKER_THREAD.exec(threadKey);
  return match && match[1] ? match[1] : null;
}

export function isSupportExternalId(externalId: string | null | undefined): boolean {
  return typeof externalId === 'string' && externalId.includes(':pelko-support');
}

export interface SeparatePayload {
  selectedAgentBackendIds: number[];
  targets: Array<{ agentBackendId: number; threadId: string }>;
}

const SEPARATE_PREFIX = 'pelko:roundtable:';
const FEEDBACK_PREFIX = 'pelko-feedback:';

export function encodeSeparatePayload(payload: SeparatePayload): string {
  return SEPARATE_PREFIX + encodeURIComponent(JSON.stringify({ mode: 'separate', ...payload }));
}

function decodeMarker(sourceUrl: unknown, prefix: string): Record<string, unknown> | null {
  if (typeof sourceUrl !== 'string' || !sourceUrl.startsWith(prefix)) return null;
  try {
    const value = JSON.parse(decodeURIComponent(sourceUrl.slice(prefix.length)));
    return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

/** Only mode "separate" with a list of ids; targets without a finite id or a thread are dropped. */
export function decodeSeparatePayload(sourceUrl: unknown): SeparatePayload | null {
  const value = decodeMarker(sourceUrl, SEPARATE_PREFIX);
  if (!value || value.mode !== 'separate' || !Array.isArray(value.selectedAgentBackendIds)) return null;
  const targets = Array.isArray(value.targets) ? value.targets : [];
  return {
    selectedAgentBackendIds: value.selectedAgentBackendIds.filter((id): id is number => Number.isFinite(id)),
    targets: targets
      .filter(
        (t): t is { agentBackendId: number; threadId: string } =>
          !!t && Number.isFinite(t.agentBackendId) && typeof t.threadId === 'string' && t.threadId !== '',
      )
      .map(({ agentBackendId, threadId }) => ({ agentBackendId, threadId })),
  };
}

export function encodeFeedbackMarker(feedbackId: number | null): string {
  return FEEDBACK_PREFIX + encodeURIComponent(JSON.stringify({ type: 'pelko_feedback', feedbackId }));
}

export function decodeFeedbackMarker(sourceUrl: unknown): { feedbackId: number | null } | null {
  const value = decodeMarker(sourceUrl, FEEDBACK_PREFIX);
  if (!value || value.type !== 'pelko_feedback') return null;
  return { feedbackId: typeof value.feedbackId === 'number' && Number.isFinite(value.feedbackId) ? value.feedbackId : null };
}

const LEAK_PHRASES = ['Current routing agent:', 'Enabled Pelko agents:', 'Last user message:'];
const LEAK_OUTPUT = /Output:\s*agent_id/i;

/** A leaked router prompt, never shown as a message. */
export function isRoutingLeak(text: string): boolean {
  return LEAK_PHRASES.some((phrase) => text.includes(phrase)) || LEAK_OUTPUT.test(text);
}
