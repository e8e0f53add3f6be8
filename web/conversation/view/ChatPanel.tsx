import { ArrowDown, ArrowUp, ChevronDown, Maximize2, Minimize2, Settings2, Trash2 } from 'lucide-react';
import { m } from 'motion/react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import type { AgentEntry } from '../../account/agents';
import { ProviderIcon } from '../../pricing/ProviderIcon';
import type { ProviderIconMap } from '../../pricing/providers';
import type { Attachment, Chat } from '../chats/types';
import { MessageList } from './MessageList';
import { moreBelow, previousAnchorTop } from './scrollAnchors';

export interface ChatPanelProps {
  chat: Chat;
  wide: boolean;
  searchQuery: string;
  language: string;
  agents: readonly AgentEntry[];
  providerIcons: ProviderIconMap;
  t: (phrase: string, values?: Record<string, unknown>) => string;
  renderPending(readingFiles: boolean, chatId: string): ReactNode;
  onToggleWide(): void;
  onCollapse(): void;
  onDelete(): void;
  onOpenAgentSettings(agent: AgentEntry): void;
  onPreviewImage(attachment: Attachment): void;
  onShowVersion(editGroupId: string, index: number): void;
  onToggleRouting(): void;
  onRetry?(index: number): void;
  focusComposer(): void;
}

const ICON_BUTTON =
  'rounded-lg p-1.5 text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400';
const ROUND_BUTTON =
  'pointer-events-auto flex h-8 w-8 items-center justify-center rounded-full border border-zinc-700 bg-zinc-900/95 text-zinc-300 shadow-lg hover:text-white focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400';

/** The agent a chat talks to, when it is known. */
function knownAgent(chat: Chat, agents: readonly AgentEntry[]): AgentEntry | null {
  if (chat.targetType !== 'agent') return null;
  const model = chat.model as Partial<AgentEntry>;
  return agents.find((a) => a.id === model?.id) ?? agents.find((a) => a.agentId === chat.pelkoAgentId && a.organizationId === chat.organizationId) ?? null;
}

function headerLines(chat: Chat, agent: AgentEntry | null, t: ChatPanelProps['t']): { title: string; model: string } {
  if (chat.targetType === 'auth') return { title: 'Auto', model: 'Pelko' };
  if (chat.targetType === 'support') return { title: 'Mavrel', model: t('Support') };
  if (chat.targetType === 'all') return { title: t('Consensus'), model: t('Consensus') };
  const model = chat.model as Partial<AgentEntry>;
  if (chat.targetType === 'auto') return { title: t('Auto'), model: t('Choosing agent') };
  const title = model?.name || chat.chatTitle || t('Unknown');
  return { title, model: agent?.backendModel || model?.backendModel || agent?.name || model?.name || 'tarnix-chat' };
}

/** The open chat above the composer: header, messages and the scroll helpers. */
export function ChatPanel(props: ChatPanelProps) {
  const { chat, t } = props;
  const list = useRef<HTMLDivElement>(null);
  const [showDown, setShowDown] = useState(false);
  const [upTarget, setUpTarget] = useState<number | null>(null);
  const agent = knownAgent(chat, props.agents);
  const lines = headerLines(chat, agent, t);
  const roundtableAnchors = chat.targetType === 'all' && chat.roundtableMode !== 'separate';

  const recheck = useCallback(() => {
    const element = list.current;
    if (!element) return;
    setShowDown(moreBelow(element));
    const selector = roundtableAnchors ? '[data-role="assistant"]' : '[data-anchor="user"]';
    const tops = Array.from(element.querySelectorAll<HTMLElement>(selector), (node) => node.offsetTop);
    setUpTarget(previousAnchorTop(tops, element.scrollTop));
  }, [roundtableAnchors]);

  useLayoutEffect(() => {
    const element = list.current;
    if (element) element.scrollTop = element.scrollHeight;
    recheck();
  }, [chat.messages, chat.status, recheck]);

  // Scroll events come many a frame; the buttons are checked once a frame.
  const recheckFrame = useRef<number | null>(null);
  const recheckSoon = useCallback(() => {
    if (recheckFrame.current !== null) return;
    recheckFrame.current = requestAnimationFrame(() => {
      recheckFrame.current = null;
      recheck();
    });
  }, [recheck]);
  useEffect(() => () => {
    if (recheckFrame.current !== null) cancelAnimationFrame(recheckFrame.current);
  }, []);

  useEffect(() => {
    const element = list.current;
    if (!element) return;
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(recheck);
    observer?.observe(element);
    window.addEventListener('resize', recheck);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', recheck);
    };
  }, [recheck]);

  const scrollTo = (top: number) => {
    list.current?.scrollTo({ top, behavior: 'smooth' });
    window.setTimeout(recheck, 260);
    props.focusComposer();
  };

  const iconNode =
    chat.targetType === 'auth' || chat.targetType === 'support' ? (
      <img src="./icons/pelko-icon-cyber-purple.svg" alt="" aria-hidden width={20} height={20} />
    ) : chat.targetType === 'auto' || chat.targetType === 'all' ? (
      <img src="./icons/pelko-icon-auto-orchestra-conductor.svg" alt="" aria-hidden width={20} height={20} />
    ) : (
      <ProviderIcon provider={agent?.providerId ?? (chat.model as Partial<AgentEntry>)?.providerId ?? null} icons={props.providerIcons} size={20} />
    );

  return (
    <m.section
      role="region"
      aria-label={lines.title}
      data-chat-id={chat.id}
      data-size={props.wide ? 'wide' : 'normal'}
      initial={{ opacity: 0, scale: 0.995, y: 8 }}
      animate={{ opacity: 1, scale: 1, y: 0 }}
      exit={{ opacity: 0, scale: 0.995, y: 8 }}
      transition={{ duration: 0.22, ease: [0.16, 1, 0.3, 1] }}
      // Nearly opaque, and without a backdrop blur: a webview without a GPU
      // redoes the blur on every change inside, so each typed key cost a frame.
      className={`pelko-chat-panel pointer-events-auto relative mb-3 flex flex-col overflow-hidden rounded-3xl border border-zinc-700/70 bg-zinc-900/95 text-zinc-100 shadow-2xl ${
        props.wide ? 'h-[calc(100vh-184px)] w-[min(1100px,96vw)]' : 'max-h-[min(56vh,560px)] w-[min(720px,92vw)]'
      }`}
    >
      <header className="flex items-center gap-2.5 border-b border-zinc-800 px-4 py-2.5">
        <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-zinc-800">{iconNode}</span>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-1">
            <span className="truncate text-[14px] font-semibold">{lines.title}</span>
            {agent && (
              <button type="button" className={ICON_BUTTON} aria-label={t('Agent settings')} data-tip={t('Agent settings')} onClick={() => props.onOpenAgentSettings(agent)}>
                <Settings2 size={14} aria-hidden />
              </button>
            )}
          </div>
          <div className="truncate text-[12px] text-zinc-400">{lines.model}</div>
        </div>
        <button type="button" className={ICON_BUTTON} aria-label={t(props.wide ? 'Return to normal size' : 'Expand')} data-tip={t(props.wide ? 'Return to normal size' : 'Expand')} onClick={props.onToggleWide}>
          {props.wide ? <Minimize2 size={16} aria-hidden /> : <Maximize2 size={16} aria-hidden />}
        </button>
        <button type="button" className={ICON_BUTTON} aria-label={t('Collapse')} data-tip={t('Collapse')} onClick={props.onCollapse}>
          <ChevronDown size={16} aria-hidden />
        </button>
        <button type="button" className={ICON_BUTTON} aria-label={t('Close chat')} data-tip={t('Close chat')} onClick={props.onDelete}>
          <Trash2 size={16} aria-hidden />
        </button>
      </header>
      <div ref={list} onScroll={recheckSoon} className="pelko-chat-messages min-h-0 flex-1 overflow-y-auto px-4 py-3 [scrollbar-color:rgb(63_63_70)_transparent] [scrollbar-width:thin]" aria-live="polite">
        <MessageList
          chat={chat}
          searchQuery={props.searchQuery}
          language={props.language}
          expanded={props.wide}
          t={t}
          renderPending={props.renderPending}
          onPreviewImage={props.onPreviewImage}
          onShowVersion={props.onShowVersion}
          onToggleRouting={props.onToggleRouting}
          onRetry={props.onRetry}
        />
      </div>
      <div className="pointer-events-none absolute right-3 bottom-3 flex flex-col gap-2">
        {upTarget !== null && (
          <button
            type="button"
            className={ROUND_BUTTON}
            aria-label={t(roundtableAnchors ? 'Scroll to previous agent answer' : 'Scroll to previous user message')}
            data-tip={t(roundtableAnchors ? 'Scroll to previous agent answer' : 'Scroll to previous user message')}
            onClick={() => scrollTo(upTarget)}
          >
            <ArrowUp size={15} aria-hidden />
          </button>
        )}
        {showDown && (
          <button
            type="button"
            className={ROUND_BUTTON}
            aria-label={t('Scroll to bottom')}
            data-tip={t('Scroll to bottom')}
            onClick={() => scrollTo(list.current?.scrollHeight ?? 0)}
          >
            <ArrowDown size={15} aria-hidden />
          </button>
        )}
      </div>
    </m.section>
  );
}
