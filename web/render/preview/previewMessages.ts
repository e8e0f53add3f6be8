// Messages between a preview frame and the page. The frame posts to "*"
// (its origin is opaque), so the page trusts a message only when it comes
// from its own frame's window with the fixed source tag and its preview id.

export const PREVIEW_SOURCE_TAG = 'pelko-html-preview';

/** What the page sends its frame once: the document to write. */
export const PREVIEW_DOCUMENT_TAG = 'pelko-html-preview-document';

export type PreviewMessageType = 'console' | 'runtime-error' | 'runtime-timeout' | 'heartbeat' | 'loaded' | 'escape-key';

const MESSAGE_TYPES = new Set<string>(['console', 'runtime-error', 'runtime-timeout', 'heartbeat', 'loaded', 'escape-key']);

export interface PreviewMessage {
  source: typeof PREVIEW_SOURCE_TAG;
  previewId: string;
  type: PreviewMessageType;
  payload: Record<string, unknown>;
}

export const previewIdFor = (sourceId: string) => `html-preview-${sourceId}`;

/** The message when it is one of this frame's own, else null. */
export function acceptPreviewMessage(
  data: unknown,
  sender: unknown,
  frameWindow: unknown,
  previewId: string,
): PreviewMessage | null {
  if (!frameWindow || sender !== frameWindow) return null;
  if (typeof data !== 'object' || data === null) return null;
  const message = data as Record<string, unknown>;
  if (message.source !== PREVIEW_SOURCE_TAG || message.previewId !== previewId) return null;
  if (typeof message.type !== 'string' || !MESSAGE_TYPES.has(message.type)) return null;
  const payload = typeof message.payload === 'object' && message.payload !== null ? (message.payload as Record<string, unknown>) : {};
  return { source: PREVIEW_SOURCE_TAG, previewId, type: message.type as PreviewMessageType, payload };
}
