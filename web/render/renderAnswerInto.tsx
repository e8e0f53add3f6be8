// Draws one answer into a container outside the command bar (test pages and
// the rendering benchmark).
import { createRoot } from 'react-dom/client';
import { MarkdownRenderer } from './MarkdownRenderer';
import { MessageBodyContainer } from './renderMessageBody';
import './messageRows';

export interface RenderAnswerOptions {
  contentKey?: string;
  searchHighlight?: string;
  language?: string;
}

/** Renders the answer as the chat view would; returns the function that removes it again. */
export function renderAnswerInto(container: HTMLElement, text: string, options: RenderAnswerOptions = {}): () => void {
  const root = createRoot(container);
  root.render(
    <MessageBodyContainer text={text}>
      <MarkdownRenderer content={text} {...options} />
    </MessageBodyContainer>,
  );
  return () => root.unmount();
}
