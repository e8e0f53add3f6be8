// Message rows of the chat view: rendered lazily by the browser unless they
// hold something that must keep running or sticking.
import './render.css';

export const MESSAGE_ROW_CLASS = 'pelko-message-row';
export const HTML_PREVIEW_ROW_CLASS = 'pelko-message-row--html-preview';
export const STICKY_AUTHOR_ROW_CLASS = 'pelko-message-row--sticky-author';

export interface MessageRowTraits {
  /** An assistant message whose text shows an HTML preview. */
  holdsHtmlPreview?: boolean;
  /** The author label sticks to the top while scrolling. */
  stickyAuthor?: boolean;
}

export function messageRowClassName({ holdsHtmlPreview = false, stickyAuthor = false }: MessageRowTraits = {}): string {
  return [MESSAGE_ROW_CLASS, holdsHtmlPreview && HTML_PREVIEW_ROW_CLASS, stickyAuthor && STICKY_AUTHOR_ROW_CLASS]
    .filter(Boolean)
    .join(' ');
}
