import { FileText } from 'lucide-react';
import { memo, useRef, type ReactNode } from 'react';
import { isPaywallMessage, renderMessageBody, type MessageBodyContext } from '../../render/renderMessageBody';
import { messageRowClassName } from '../../render/messageRows';
import { useProgressiveRows } from '../../render/progressiveRows';
import { LateRowContext } from '../../render/nearViewport';
import { isImageAttachment } from '../chats/attachments';
import { versionSwitcherOf } from '../chats/editVersions';
import type { Attachment, Chat, ChatMessage } from '../chats/types';
import { sizeText } from '../composer/attachmentRules';
import { isFailedAnswer } from '../sending/failures';
import { canRetry } from '../sending/flows/retry';
import { AttachmentImage } from './AttachmentImage';
import { FailedAnswerSlot } from './FailedAnswerSlot';

export interface MessageListProps {
  chat: Chat;
  searchQuery: string;
  language: string;
  expanded: boolean;
  t: (phrase: string, values?: Record<string, unknown>) => string;
  renderPending(readingFiles: boolean, chatId: string): ReactNode;
  onPreviewImage(attachment: Attachment): void;
  onShowVersion(editGroupId: string, index: number): void;
  onToggleRouting(): void;
  /** Asks the question of the failed answer at the index again. */
  onRetry?(index: number): void;
}

function AttachmentList({ attachments, t, onPreviewImage }: { attachments: readonly Attachment[]; t: MessageListProps['t']; onPreviewImage(a: Attachment): void }) {
  return (
    <div className="mt-1.5 flex flex-wrap gap-2">
      {attachments.map((attachment, index) => {
        const name = attachment.name || (isImageAttachment(attachment) ? t('Image') : t('File'));
        const size = sizeText(attachment.size);
        if (isImageAttachment(attachment)) {
          return (
            <button
              key={`${attachment.url}-${index}`}
              type="button"
              onClick={() => onPreviewImage(attachment)}
              aria-label={name}
              className="flex flex-col items-start gap-1 rounded-lg text-left focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
            >
              <AttachmentImage url={attachment.url} alt={name} className="max-h-[224px] rounded-lg border border-zinc-700 object-contain" />
              <span className="text-[11px] text-zinc-400">
                {name}
                {size && ` · ${size}`}
              </span>
            </button>
          );
        }
        return (
          <a
            key={`${attachment.url}-${index}`}
            href={attachment.url}
            target="_blank"
            rel="noopener noreferrer"
            className="flex items-center gap-2 rounded-lg border border-zinc-700 bg-zinc-800/70 px-2.5 py-1.5 text-[12px] text-zinc-200 hover:bg-zinc-700 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
          >
            <FileText size={14} aria-hidden />
            <span className="max-w-[220px] truncate">{attachment.name || t('File')}</span>
            {size && <span className="text-zinc-400">{size}</span>}
          </a>
        );
      })}
    </div>
  );
}

function RoutingNote({ chat, t, onToggle }: { chat: Chat; t: MessageListProps['t']; onToggle(): void }) {
  if (chat.routingDetails) {
    const agent = chat.model?.name && chat.model.name !== 'Auto' ? chat.model.name : t('an agent');
    return (
      <div className="mt-1 self-end text-right text-[12px] text-zinc-400">
        <button
          type="button"
          aria-expanded={!!chat.routingExpanded}
          onClick={onToggle}
          className="underline decoration-dotted underline-offset-2 hover:text-zinc-200 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
        >
          {t('Auto chose {agent}. Why?', { agent })}
        </button>
        {chat.routingExpanded && <p className="mt-1 max-w-[95%] text-left text-zinc-400">{chat.routingDetails}</p>}
      </div>
    );
  }
  const text = chat.routingExplanation;
  return text ? <p className="mt-1 self-end text-[12px] text-zinc-400">{text}</p> : null;
}

const isSettledAnswer = (message: ChatMessage) =>
  message.role === 'assistant' && !!message.backendAgentName && message.status !== 'pending' && message.status !== 'error';

interface MessageRowProps {
  list: MessageListProps;
  message: ChatMessage;
  index: number;
  /** History mounted after the chat was drawn. */
  late: boolean;
  /** The row carries the note on how Auto chose the agent. */
  routingNote: boolean;
  /** The Roundtable's closing answer, tagged as its decision. */
  finalDecision: boolean;
}

/** One message; redrawn only when the list's inputs or its own change, not when older rows mount above it. */
const MessageRow = memo(function MessageRow({ list: props, message, index, late, routingNote, finalDecision }: MessageRowProps) {
  const { chat, t } = props;
  const context: MessageBodyContext = {
    searchQuery: props.searchQuery,
    language: props.language,
    expanded: props.expanded,
    renderPending: ({ readingFiles, chatId }) => props.renderPending(readingFiles, chatId),
    // The pricing card is drawn by the paywall feature; until then the refusal reads as text.
    renderPaywall: (paywall) => <p className="whitespace-pre-wrap text-zinc-200">{paywall.text}</p>,
  };
  const key = `${chat.id}-${index}`;
  const switcher = versionSwitcherOf(message);
  const isUser = message.role === 'user';
  // A failure is drawn as an error; a reply-limit refusal keeps its pricing card.
  const failed = isFailedAnswer(message) && !isPaywallMessage(message);
  return (
    <div
      data-role={message.role}
      data-anchor={isUser ? 'user' : undefined}
      className={`${messageRowClassName({ late })} flex flex-col ${isUser ? 'items-end' : 'items-stretch'}`}
    >
      {switcher && message.editGroupId && (
        <div className="mb-1 flex items-center gap-1 text-[11px] text-zinc-400">
          <button
            type="button"
            disabled={!switcher.canGoBack}
            onClick={() => props.onShowVersion(message.editGroupId!, switcher.index - 1)}
            aria-label={t('Previous version')}
            className="rounded px-1 disabled:opacity-40 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
          >
            ‹
          </button>
          <span>{switcher.label}</span>
          <button
            type="button"
            disabled={!switcher.canGoForward}
            onClick={() => props.onShowVersion(message.editGroupId!, switcher.index + 1)}
            aria-label={t('Next version')}
            className="rounded px-1 disabled:opacity-40 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
          >
            ›
          </button>
        </div>
      )}
      {!isUser && message.backendAgentName && (
        <span className="mb-0.5 flex items-center gap-1.5 text-[11px] font-semibold text-zinc-500">
          {message.backendAgentName}
          {finalDecision && (
            <span data-tag="final-decision" className="rounded bg-blue-400/15 px-1.5 py-px font-medium text-blue-300">
              {t('Final decision')}
            </span>
          )}
        </span>
      )}
      <div
        className={
          isUser
            ? 'max-w-[95%] rounded-2xl bg-zinc-800 px-3 py-2 text-[14px] text-zinc-100'
            : `w-full text-[14px] leading-relaxed ${message.status === 'error' ? 'text-rose-300' : 'text-zinc-200'}`
        }
      >
        {failed ? (
          <FailedAnswerSlot
            text={message.text}
            failure={message.failure}
            t={t}
            onRetry={props.onRetry && canRetry(chat, index) ? () => props.onRetry!(index) : undefined}
          />
        ) : (
          <LateRowContext.Provider value={late}>{renderMessageBody(chat, message, key, context)}</LateRowContext.Provider>
        )}
      </div>
      {message.notices?.map((notice) => (
        <p key={notice} className="pelko-answer-notice mt-1 text-[12px] text-amber-300/90">
          {notice}
        </p>
      ))}
      {message.attachments && message.attachments.length > 0 && (
        <AttachmentList attachments={message.attachments} t={t} onPreviewImage={props.onPreviewImage} />
      )}
      {routingNote && <RoutingNote chat={chat} t={t} onToggle={props.onToggleRouting} />}
    </div>
  );
});

/**
 * The messages of a chat: the user's in bubbles on the right, answers across
 * the width. A long chat mounts its last rows first and the older ones while
 * the page is idle. Redraws only when its inputs change, not when the panel
 * around it updates its scroll buttons.
 */
export const MessageList = memo(function MessageList(props: MessageListProps) {
  const { chat } = props;
  const rows = useRef<HTMLDivElement>(null);
  const { hidden, late } = useProgressiveRows(chat.messages.length, chat.id, rows);
  const firstUser = chat.messages.findIndex((message) => message.role === 'user');
  const lastIndex = chat.messages.length - 1;
  const hasPlaceholder = chat.messages.some((message) => message.role === 'assistant' && message.status === 'pending');
  const showRouting = chat.targetType === 'auto' || !!chat.routingDetails || !!chat.routingExplanation;

  return (
    <div ref={rows} className="flex flex-col gap-4">
      {chat.messages.map((message, index) =>
        index < hidden ? null : (
          <MessageRow
            key={`${chat.id}-${index}`}
            list={props}
            message={message}
            index={index}
            late={index < late}
            routingNote={index === firstUser && showRouting}
            finalDecision={chat.targetType === 'all' && index === lastIndex && isSettledAnswer(message)}
          />
        ),
      )}
      {chat.status === 'pending' && !hasPlaceholder && !chat.roundtableAwaitingStart && props.renderPending(
        (chat.messages.filter((m) => m.role === 'user').at(-1)?.attachments?.length ?? 0) > 0,
        chat.id,
      )}
    </div>
  );
});
