// A page that draws a chat the way the chat view does, for end-to-end checks
// and the rendering benchmark. The chat comes from `window.pelkoDemoChat`
// (set before the page loads); `window.pelkoRenderAnswer` draws one answer
// into any container.
import { memo, useRef } from 'react';
import { createRoot } from 'react-dom/client';
import '../../bootstrap/styles.css';
import { messageRowClassName } from '../messageRows';
import { renderAnswerInto } from '../renderAnswerInto';
import { renderMessageBody, type BodyMessage } from '../renderMessageBody';
import { hasHtmlPreview } from '../answerText';
import { useProgressiveRows } from '../progressiveRows';
import { LateRowContext } from '../nearViewport';
import { answerBodyModule, highlighterModule, mathsModule } from '../modules';
import { loadModules } from '../onDemand';

interface DemoChat {
  messages: BodyMessage[];
  /** "plain" draws every message as plain text (the benchmark's baseline). */
  mode?: 'rendered' | 'plain';
  searchQuery?: string;
}

declare global {
  interface Window {
    pelkoDemoChat?: DemoChat;
    pelkoRenderAnswer?: typeof renderAnswerInto;
    /** While true the list stays scrolled to its end as rows grow. */
    pelkoDemoPinned?: boolean;
    pelkoWarmDemo?: () => Promise<void>;
    pelkoMountDemoChat?: (chat: DemoChat) => void;
    pelkoDemoMountedAt?: number;
  }
}

window.pelkoRenderAnswer = renderAnswerInto;

const demoContext = (chat: DemoChat) => ({
  searchQuery: chat.searchQuery ?? '',
  language: 'en',
  expanded: false,
  renderPending: () => <div className="text-[12px] text-zinc-500">…</div>,
  renderPaywall: () => <div className="text-[12px] text-zinc-500">paywall</div>,
});

// Like the chat view's rows: redrawn only when their own inputs change.
const DemoRow = memo(function DemoRow({ chat, index, late }: { chat: DemoChat; index: number; late: boolean }) {
  const message = chat.messages[index];
  const rowKey = `chat-demo-msg-${index}`;
  return (
    <div
      data-row={index}
      className={`${messageRowClassName({ holdsHtmlPreview: message.role === 'assistant' && hasHtmlPreview(message.text), late })} py-2`}
    >
      {chat.mode === 'plain' ? (
        <div className="whitespace-pre-wrap break-words">{message.text}</div>
      ) : (
        <LateRowContext.Provider value={late}>
          {renderMessageBody({ id: 'demo', messages: chat.messages }, message, rowKey, demoContext(chat))}
        </LateRowContext.Provider>
      )}
    </div>
  );
});

function DemoChatView({ chat }: { chat: DemoChat }) {
  const list = useRef<HTMLDivElement>(null);
  // Like the chat view, rendered messages mount from the end; plain text is the baseline, drawn whole.
  const progressive = useProgressiveRows(chat.messages.length, 'demo', list);
  const { hidden, late } = chat.mode === 'plain' ? { hidden: 0, late: 0 } : progressive;
  return (
    <div id="pelko-demo-list" ref={list} className="mx-auto h-screen max-w-3xl overflow-y-auto px-4 text-[14px] text-zinc-300">
      {chat.messages.map((_message, index) =>
        index < hidden ? null : <DemoRow key={`chat-demo-msg-${index}`} chat={chat} index={index} late={index < late} />,
      )}
    </div>
  );
}

/** Draws the chat into `container`: at its end, and pinned there while answers render. */
export function mountDemoChat(container: HTMLElement, chat: DemoChat): void {
  createRoot(container).render(<DemoChatView chat={chat} />);
  window.pelkoDemoPinned = true;
  const pin = () => {
    const list = document.getElementById('pelko-demo-list');
    if (list && window.pelkoDemoPinned) list.scrollTop = list.scrollHeight;
  };
  requestAnimationFrame(function follow() {
    pin();
    if (window.pelkoDemoPinned) requestAnimationFrame(follow);
  });
}

const chat = window.pelkoDemoChat;
if (chat) mountDemoChat(document.getElementById('root')!, chat);

// For opening a chat in a page that has been up for a while, as the app does:
// the renderer's modules are loaded first, then the chat is mounted.
window.pelkoWarmDemo = () => loadModules([answerBodyModule, mathsModule, highlighterModule]);
window.pelkoMountDemoChat = (later: DemoChat) => {
  window.pelkoDemoMountedAt = performance.now();
  mountDemoChat(document.getElementById('root')!, later);
};
