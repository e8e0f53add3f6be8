// Where a preview frame's document comes from. A document made from text in
// the page (srcdoc, blob: or data: addresses) inherits the page's content
// security policy, which runs no inline script; so the frame loads a small
// static document served with a policy of its own and receives the preview
// document from the page in one message.
import { PREVIEW_FRAME_PATH } from '../../bridge/protocol.generated';
import { PREVIEW_DOCUMENT_TAG } from './previewMessages';

// The host serves the frame document with a policy of its own, declared with
// the page–host protocol: no more than any preview needs; each preview
// document narrows it further.
export { PREVIEW_FRAME_PATH, PREVIEW_FRAME_POLICY } from '../../bridge/protocol.generated';

// The build's base: "./" in the shipped build (beside the shell document),
// an absolute path when a development server serves the sources.
const BUILD_BASE = (import.meta as { env?: { BASE_URL?: string } }).env?.BASE_URL || './';

export function previewFrameAddress(
  documentBase: string = typeof document === 'undefined' ? 'http://localhost/' : document.baseURI,
): string {
  return new URL(PREVIEW_FRAME_PATH, new URL(BUILD_BASE, documentBase)).href;
}

export const documentMessage = (document: string) => ({ source: PREVIEW_DOCUMENT_TAG, document });
