// Message rows of the chat view: rendered lazily by the browser unless they
// hold something that must keep running or sticking.
import './render.css';

export const MESSAGE_ROW_CLASS = 'pelko-message-row';
export const HTML_PREVIEW_ROW_CLASS = 'pelko-message-row--html-preview';
export const STICKY_AUTHOR_ROW_CLASS = 'pelko-message-row--sticky-author';
export const LATE_ROW_CLASS = 'pelko-message-row--late';

export interface MessageRowTraits {
  /** An assistant message whose text shows an HTML preview. */
  holdsHtmlPreview?: boolean;
  /** The author label sticks to the top while scrolling. */
  stickyAuthor?: boolean;
  /** History mounted after the chat was drawn: not a new row, so it does not fade in. */
  late?: boolean;
}

export function messageRowClassName({ holdsHtmlPreview = false, stickyAuthor = false, late = false }: MessageRowTraits = {}): string {
  return [MESSAGE_ROW_CLASS, holdsHtmlPreview && HTML_PREVIEW_ROW_CLASS, stickyAuthor && STICKY_AUTHOR_ROW_CLASS, late && LATE_ROW_CLASS]
    .filter(Boolean)
    .join(' ');
}
