// "Ask separately": one agent chat per participant, the Roundtable pinned and
// told so, and from then on a forwarder of its messages.
import { detectLanguage } from '../../i18n/detectLanguage';
import { attachmentSignature, usableAttachments } from '../chats/attachments';
import { cardTitle } from '../chats/chatText';
import { stableRequestId } from '../chats/stableRequestId';
import { userIdText } from '../sending/chatBridge';
import { numericAgentId, SELECT_AGENTS, SEPARATE_START_NOTICE } from './consensus';
import { chosenParticipants, markStarted, startedSelection } from './participants';
import type { RoundtableDeps } from './roundtableTypes';
import { openSeparateChat } from './separateChats';
import { newTargets, pelkoNotice, separatePayloadFor, storeOnBridge } from './separateTargets';

export async function startSeparate(deps: RoundtableDeps, chatId: string): Promise<boolean> {
  const chat = deps.store.getChat(chatId);
  if (!chat) return false;
  deps.config().saveParticipants(chat.roundtableSelectedAgentIds ?? []);
  markStarted(deps, chat, 'separate');
  const participants = chosenParticipants(deps, chat);
  if (!participants.length) {
    deps.notifyError(deps.translate(deps.interfaceLanguage(), SELECT_AGENTS));
    return false;
  }
  const firstUser = chat.messages.find((m) => m.role === 'user');
  const text = firstUser?.text || chat.query;
  const attachments = usableAttachments(firstUser?.attachments);
  const notice = deps.translate(detectLanguage(text), SEPARATE_START_NOTICE);
  const targets = newTargets(deps, participants);
  const sourceUrl = separatePayloadFor(participants, targets);
  const user = userIdText(deps.currentUser());
  const userRequestId =
    firstUser?.backendRequestId || stableRequestId('roundtable-user', user, chat.chatId, text, attachmentSignature(attachments));
  const noticeRequestId = stableRequestId(
    'roundtable-separate-start',
    user,
    chat.chatId,
    participants.map(numericAgentId).join(','),
    text,
  );
  deps.store.updateChat(chatId, (c) => ({
    ...c,
    status: 'ready',
    roundtableAwaitingStart: false,
    roundtableMode: 'separate',
    roundtableSeparateTargets: targets,
    response: notice,
    summary: notice,
    selectionInfo: startedSelection(deps, participants),
    messages: [...c.messages, pelkoNotice(deps, notice, noticeRequestId, sourceUrl, c.backendConversationId)],
  }));
  if (!deps.pins.isPinned(chatId)) deps.pins.pinKeepingFive(chatId);

  storeOnBridge(deps, chat, 'user', text, { requestId: userRequestId, sourceUrl, attachments });
  storeOnBridge(deps, chat, 'assistant', notice, { requestId: noticeRequestId, sourceUrl });

  const earlier = deps.store.getChat(chatId)?.messages ?? [];
  await Promise.all(
    participants.map((agent, index) =>
      openSeparateChat(deps, text, agent, earlier, {
        chatId: targets[index].chatId,
        title: cardTitle(text),
        attachments,
        focus: false,
      }),
    ),
  );
  return true;
}
