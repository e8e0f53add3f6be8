// A page that draws a chat the way the chat view does, for end-to-end checks
// and the rendering benchmark. The chat comes from `window.pelkoDemoChat`
// (set before the page loads); `window.pelkoRenderAnswer` draws one answer
// into any container.
import { createRoot } from 'react-dom/client';
import '../../bootstrap/styles.css';
import { messageRowClassName } from '../messageRows';
import { renderAnswerInto } from '../renderAnswerInto';
import { renderMessageBody, type BodyChat, type BodyMessage } from '../renderMessageBody';
import { hasHtmlPreview } from '../answerText';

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
  }
}

window.pelkoRenderAnswer = renderAnswerInto;

function DemoChatView({ chat }: { chat: DemoChat }) {
  const bodyChat: BodyChat = { id: 'demo', messages: chat.messages };
  const context = {
    searchQuery: chat.searchQuery ?? '',
    language: 'en',
    expanded: false,
    renderPending: () => <div className="text-[12px] text-zinc-500">…</div>,
    renderPaywall: () => <div className="text-[12px] text-zinc-500">paywall</div>,
  };
  return (
    <div id="pelko-demo-list" className="mx-auto h-screen max-w-3xl overflow-y-auto px-4 text-[14px] text-zinc-300">
      {chat.messages.map((message, index) => {
        const rowKey = `chat-demo-msg-${index}`;
        return (
          <div
            key={rowKey}
            data-row={index}
            className={`${messageRowClassName({ holdsHtmlPreview: message.role === 'assistant' && hasHtmlPreview(message.text) })} py-2`}
          >
            {chat.mode === 'plain' ? (
              <div className="whitespace-pre-wrap break-words">{message.text}</div>
            ) : (
              renderMessageBody(bodyChat, message, rowKey, context)
            )}
          </div>
        );
      })}
    </div>
  );
}

const chat = window.pelkoDemoChat;
if (chat) {
  createRoot(document.getElementById('root')!).render(<DemoChatView chat={chat} />);
  // Like the chat view: open at the end and stay there while answers render.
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
