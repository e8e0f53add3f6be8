// A message typed into a started Roundtable, after the sending engine appended
// it: forwarded to the separate chats, or a new round with the consensus.
import { detectLanguage } from '../../i18n/detectLanguage';
import { attachmentSignature, usableAttachments } from '../chats/attachments';
import { cardTitle, displayText } from '../chats/chatText';
import { stableRequestId } from '../chats/stableRequestId';
import type { AgentEntry, Attachment, Chat } from '../chats/types';
import { adoptStored, userIdText } from '../sending/chatBridge';
import type { CompletionMessage } from '../sending/completion';
import type { FollowUpInput } from '../sending/engineTypes';
import { appendFailure } from '../sending/steps/appendAnswer';
import { SELECT_AGENTS_FOLLOW_UP, SEPARATE_FORWARD_NOTICE } from './consensus';
import { chosenParticipants, markStarted, slotsFor } from './participants';
import { runRound } from './round';
import type { RoundtableDeps } from './roundtableTypes';
import { openSeparateChat, sendToSeparateChat } from './separateChats';
import { newTargets, pelkoNotice, separatePayloadFor, storeOnBridge } from './separateTargets';

export type ContinuationInput = FollowUpInput & { requestId: string; messages: CompletionMessage[] };

interface Continuation {
  chat: Chat;
  input: ContinuationInput;
  text: string;
  attachments: Attachment[];
  language: string;
  participants: AgentEntry[];
}

/** A continuation that cannot go anywhere: a toast and the reason as the answer. */
function failContinuation(deps: RoundtableDeps, chatId: string, message: string): void {
  deps.notifyError(message);
  appendFailure(
    deps,
    { chatId, errorStatus: true, settle: (c) => ({ ...c, status: 'ready' }) },
    { text: message, kind: 'text', quota: false },
  );
}

async function forwardToSeparateChats(deps: RoundtableDeps, run: Continuation): Promise<void> {
  const { chat, input, text, attachments, language, participants } = run;
  markStarted(deps, chat, 'separate');
  const existing = (chat.roundtableSeparateTargets ?? []).filter((target) =>
    deps.store.getChats().some((c) => c.id === target.uiChatId || c.id === target.chatId),
  );
  if (!existing.length && !participants.length) {
    failContinuation(deps, chat.id, deps.translate(language, SELECT_AGENTS_FOLLOW_UP));
    return;
  }
  const targets = existing.length ? existing : newTargets(deps, participants);
  const targetAgents = deps.config().agents.filter((a) => targets.some((target) => target.agentId === a.id));
  const sourceUrl = separatePayloadFor(targetAgents, targets);
  storeOnBridge(deps, chat, 'user', text, { requestId: input.requestId, sourceUrl, attachments });
  if (existing.length) {
    await Promise.all(
      existing.map((target) =>
        sendToSeparateChat(deps, deps.store.getChat(target.uiChatId) ? target.uiChatId : target.chatId, text, attachments).catch(
          (error) => deps.log('[CommandInput] Error in separate agent chat:', error),
        ),
      ),
    );
  } else {
    deps.store.updateChat(chat.id, (c) => ({ ...c, roundtableSeparateTargets: targets }));
    const earlier = deps.store.getChat(chat.id)?.messages ?? [];
    const title = cardTitle(displayText(text, attachments));
    await Promise.all(
      participants.map((agent, index) =>
        openSeparateChat(deps, text, agent, earlier, { chatId: targets[index].chatId, title, attachments }),
      ),
    );
  }
  const notice = deps.translate(language, SEPARATE_FORWARD_NOTICE);
  const noticeId = stableRequestId(
    'roundtable-separate-forward',
    userIdText(deps.currentUser()),
    chat.chatId,
    text,
    attachmentSignature(attachments),
  );
  deps.store.updateChat(chat.id, (c) => ({
    ...c,
    status: 'ready',
    response: notice,
    summary: notice,
    messages: [...c.messages, pelkoNotice(deps, notice, noticeId, sourceUrl, c.backendConversationId)],
  }));
  storeOnBridge(deps, chat, 'assistant', notice, { requestId: noticeId, sourceUrl });
}

async function nextRound(deps: RoundtableDeps, run: Continuation): Promise<void> {
  const { chat, input, text, attachments, language, participants } = run;
  const stored = await deps.bridge.storeMessage(chat.chatTitle, chat.organizationId ?? null, chat.chatId, 'user', text, null, {
    requestId: input.requestId,
    attachments,
  });
  if (stored) deps.store.updateChat(chat.id, (c) => adoptStored(c, input.requestId, 'user', stored));
  if (!participants.length) {
    failContinuation(deps, chat.id, deps.translate(language, SELECT_AGENTS_FOLLOW_UP));
    return;
  }
  deps.store.updateChat(chat.id, (c) => ({ ...c, status: 'pending', responses: slotsFor(participants) }));
  const current = deps.store.getChat(chat.id) ?? chat;
  await runRound(deps, {
    chatId: chat.id,
    requestText: text,
    messages: input.messages,
    participants,
    conversationId: current.backendConversationId,
    threadKey: chat.chatId,
    edit: input.edit ?? null,
  });
}

/** A follow-up in a Roundtable chat; one that still awaits its start sends nothing. */
export async function continueRoundtable(deps: RoundtableDeps, chatId: string, input: ContinuationInput): Promise<void> {
  const chat = deps.store.getChat(chatId);
  if (!chat || chat.roundtableAwaitingStart) return;
  const text = input.text.trim();
  const run: Continuation = {
    chat,
    input,
    text,
    attachments: usableAttachments(input.attachments),
    language: text ? detectLanguage(text) : deps.interfaceLanguage(),
    participants: chosenParticipants(deps, chat),
  };
  if (chat.roundtableMode === 'separate') await forwardToSeparateChats(deps, run);
  else await nextRound(deps, run);
}
