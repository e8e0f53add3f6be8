import { useEffect, useRef, useState, type AnimationEvent, type CSSProperties, type ReactNode } from 'react';
import { hasHtmlPreview } from './answerText';
import { MarkdownRenderer } from './MarkdownRenderer';
import { UserMessageText } from './UserMessageText';
import {
  REVEAL_ANIMATION,
  REVEAL_CONTAINER_CLASS,
  REVEALED_CONTAINER_CLASS,
  REVEAL_STEP_VARIABLE,
  revealStep,
} from './textEffects';

/** What the body needs of a chat message. */
export interface BodyMessage {
  role: 'user' | 'assistant';
  text?: string | null;
  kind?: 'text' | 'paywall' | string | null;
  status?: 'pending' | 'error' | string | null;
  attachments?: readonly unknown[] | null;
  /** Drawn while it was written: it lands as it stands, without the reveal. */
  streamed?: boolean | null;
}

/** What the body needs of a chat. */
export interface BodyChat {
  id: string | number;
  messages: readonly BodyMessage[];
}

export interface MessageBodyContext {
  /** The chat-search query as typed (trimmed by the view). */
  searchQuery: string;
  /** The interface language. */
  language: string;
  /** The chat is shown expanded and the user has not collapsed it. */
  expanded: boolean;
  /** A shared single message whose share asks to open its HTML preview full screen. */
  openSharedPreviewFullscreen?: boolean;
  /** Shares an HTML preview of this chat; false means nothing was shared. */
  shareHtmlPreview?: (chatId: BodyChat['id'], code: string, sourceId: string) => Promise<boolean | void>;
  /** The pending indicator, with its file-reading step when asked. */
  renderPending: (options: { readingFiles: boolean; chatId: string }) => ReactNode;
  /** The pricing card shown for a quota refusal. */
  renderPaywall: (message: BodyMessage) => ReactNode;
}

const QUOTA_REFUSAL = /reply limit has been reached|лимит ответов/i;

export function isPaywallMessage(message: BodyMessage): boolean {
  return message.role === 'assistant' && (message.kind === 'paywall' || QUOTA_REFUSAL.test(message.text ?? ''));
}

function lastUserHasAttachments(chat: BodyChat): boolean {
  for (let i = chat.messages.length - 1; i >= 0; i -= 1) {
    const message = chat.messages[i];
    if (message.role === 'user') return (message.attachments?.length ?? 0) > 0;
  }
  return false;
}

/** Quiet time after the last letter finished before the reveal counts as done. */
const REVEAL_SETTLE_MS = 150;

/**
 * The container every message body sits in: text as written, long words
 * broken, letters revealed. Once its letters have finished revealing they drop
 * their animations: hundreds of finished animations per message would
 * otherwise be restyled on every frame of a long chat.
 */
export function MessageBodyContainer({ text, children }: { text: string; children: ReactNode }) {
  const [revealed, setRevealed] = useState(false);
  const settle = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(settle.current), []);
  const onAnimationEnd = (event: AnimationEvent<HTMLDivElement>) => {
    if (revealed || event.animationName !== REVEAL_ANIMATION) return;
    clearTimeout(settle.current);
    settle.current = setTimeout(() => setRevealed(true), REVEAL_SETTLE_MS);
  };
  return (
    <div
      className={`${REVEAL_CONTAINER_CLASS}${revealed ? ` ${REVEALED_CONTAINER_CLASS}` : ''} whitespace-pre-wrap break-words [overflow-wrap:anywhere]`}
      style={{ [REVEAL_STEP_VARIABLE]: revealStep(text) } as CSSProperties}
      onAnimationEnd={onAnimationEnd}
    >
      {children}
    </div>
  );
}

export function renderMessageBody(chat: BodyChat, message: BodyMessage, rowKey: string, context: MessageBodyContext): ReactNode {
  const text = message.text ?? '';
  if (message.role === 'assistant' && message.status === 'pending') {
    return context.renderPending({ readingFiles: lastUserHasAttachments(chat), chatId: String(chat.id) });
  }
  if (message.role === 'user') {
    return (
      <MessageBodyContainer text={text}>
        <UserMessageText text={text} searchQuery={context.searchQuery} rowKey={rowKey} />
      </MessageBodyContainer>
    );
  }
  if (isPaywallMessage(message)) return context.renderPaywall(message);

  const share = context.shareHtmlPreview;
  return (
    <MessageBodyContainer text={text}>
      <MarkdownRenderer
        content={text}
        contentKey={rowKey}
        searchHighlight={context.searchQuery}
        expandedHtmlPreview={context.expanded}
        language={context.language}
        live={Boolean(message.streamed)}
        initialHtmlPreviewFullscreen={Boolean(context.openSharedPreviewFullscreen) && hasHtmlPreview(text)}
        onShareHtmlPreview={share ? (code, sourceId) => share(chat.id, code, `${rowKey}-${sourceId}`) : undefined}
      />
    </MessageBodyContainer>
  );
}
