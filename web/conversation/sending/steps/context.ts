// The sending engine's shared state and the small helpers every flow uses.
import type { ChatChange } from '../../chats/chatStore';
import type { AgentEntry } from '../../chats/types';
import { userIdText } from '../chatBridge';
import { createDuplicateGuard, type DuplicateGuard } from '../duplicateGuard';
import type { PendingQuestion, SendingDeps } from '../engineTypes';
import { createRequestRegistry, type ChatRequestRegistry } from '../requestRegistry';
import type { AnswerDeps } from './answerDeps';

export interface SendingContext {
  deps: SendingDeps;
  /** The deps as the shared answer steps take them. */
  answers: AnswerDeps;
  registry: ChatRequestRegistry;
  guard: DuplicateGuard;
  /** A guest's question kept until sign-in. */
  pending: { question: PendingQuestion | null };
  t(language: string, key: string, values?: Record<string, unknown>): string;
  update(chatId: string, change: ChatChange): void;
  stamp(): string;
  signedIn(): boolean;
  userId(): string;
  isEnabled(agent: AgentEntry): boolean;
  newChatId(): string;
}

export function createSendingContext(deps: SendingDeps): SendingContext {
  const registry = deps.registry ?? createRequestRegistry();

  function newChatId(): string {
    let id = '0';
    for (let attempt = 0; attempt < 20; attempt += 1) {
      const fraction = deps.random().toString(36);
      id = fraction.slice(7) || fraction.slice(2) || '0';
      if (!deps.store.getChat(id)) return id;
    }
    // A random source that keeps repeating itself still must not merge two chats.
    let suffix = 1;
    while (deps.store.getChat(`${id}${suffix}`)) suffix += 1;
    return `${id}${suffix}`;
  }

  return {
    deps,
    answers: { ...deps, registry },
    registry,
    guard: deps.guard ?? createDuplicateGuard(deps.now),
    pending: { question: null },
    t: (language, key, values) => deps.translate(language, key, values),
    update: (chatId, change) => deps.store.updateChat(chatId, change),
    stamp: () => deps.formatTime(deps.now()),
    signedIn: () => !!deps.currentUser() && !deps.sessionNeedsRenewal?.(),
    userId: () => userIdText(deps.currentUser()),
    isEnabled: (agent) => deps.config().enabledAgents.some((a) => a.id === agent.id),
    newChatId,
  };
}
