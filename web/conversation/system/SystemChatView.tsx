import type { ReactNode } from 'react';
import type { Chat } from '../chats/types';
import { SystemChatCard } from './SystemChatCard';
import type { SystemFlowContext, SystemFlowRegistry } from './systemFlows';

export interface SystemChatViewProps {
  chat: Chat;
  registry: SystemFlowRegistry;
  ctx: SystemFlowContext;
  /** The bodies a flow may ask for by name (the sign-in form, a guide). */
  bodies: Readonly<Record<string, (chat: Chat) => ReactNode>>;
}

/** A scripted chat: the flow's card, the messages, then the flow's body. */
export function SystemChatView({ chat, registry, ctx, bodies }: SystemChatViewProps) {
  const flow = registry.flowOf(chat);
  const bodyName = flow?.body?.(chat, ctx) ?? null;
  const body = bodyName ? bodies[bodyName] : undefined;
  return (
    <div className="pelko-system-chat flex flex-col gap-3" data-flow={flow?.kind ?? ''}>
      {flow && <SystemChatCard flow={flow} ctx={ctx} />}
      {chat.messages.map((message, index) => (
        <div
          key={index}
          data-role={message.role}
          className={
            message.role === 'user'
              ? 'self-end max-w-[85%] rounded-2xl bg-zinc-800 px-3 py-2 text-[14px] whitespace-pre-wrap text-zinc-100'
              : 'max-w-full text-[14px] leading-relaxed whitespace-pre-wrap text-zinc-200'
          }
        >
          {message.text}
        </div>
      ))}
      {body?.(chat)}
    </div>
  );
}
