// Message rendering as the rest of the page uses it. Everything heavy behind
// these names loads on demand.
import './messageRows';

export { stableBlockId } from './blockId';
export { hasHtmlPreview, isHtmlPreviewCode, type HtmlSegment } from './answerText';
export { highlightSearch, revealText } from './searchAndReveal';
export { revealStep, createRevealCounter, type RevealCounter } from './textEffects';
export { MarkdownRenderer, type MarkdownRendererProps } from './MarkdownRenderer';
export {
  renderMessageBody,
  isPaywallMessage,
  MessageBodyContainer,
  type BodyChat,
  type BodyMessage,
  type MessageBodyContext,
} from './renderMessageBody';
export { messageRowClassName, MESSAGE_ROW_CLASS, type MessageRowTraits } from './messageRows';
export { markdownFileName, saveMarkdownFile } from './markdownFile';
export { renderAnswerInto, type RenderAnswerOptions } from './renderAnswerInto';
export type { ChartRequest } from './chartRequest';
