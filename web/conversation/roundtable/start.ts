// Starting a Roundtable: "Continue" asks every participant and the master
// ("final"); "Ask separately" opens one agent chat each ("separate").
import type { RoundtableMode } from '../chats/roundtableStorage';
import { contentOf, conversationContent } from '../sending/completion';
import { SELECT_AGENTS } from './consensus';
import { chosenParticipants, markStarted, slotsFor, startedSelection } from './participants';
import { runRound } from './round';
import type { RoundtableDeps } from './roundtableTypes';
import { startSeparate } from './separateStart';

function startFinal(deps: RoundtableDeps, chatId: string): boolean {
  const chat = deps.store.getChat(chatId);
  if (!chat) return false;
  deps.config().saveParticipants(chat.roundtableSelectedAgentIds ?? []);
  markStarted(deps, chat, 'final');
  const participants = chosenParticipants(deps, chat);
  if (!participants.length) {
    deps.notifyError(deps.translate(deps.interfaceLanguage(), SELECT_AGENTS));
    return false;
  }
  const messages = chat.messages.length
    ? conversationContent(chat.messages)
    : [contentOf({ role: 'user', text: chat.query, attachments: null })];
  deps.store.updateChat(chatId, (c) => ({
    ...c,
    status: 'pending',
    roundtableAwaitingStart: false,
    roundtableMode: 'final',
    responses: slotsFor(participants),
    selectionInfo: startedSelection(deps, participants),
  }));
  void runRound(deps, {
    chatId,
    requestText: chat.query,
    messages,
    participants,
    conversationId: chat.backendConversationId,
    threadKey: chat.chatId,
  });
  return true;
}

/** "Continue" (final) or "Ask separately" (separate). */
export function startRoundtable(deps: RoundtableDeps, chatId: string, mode: RoundtableMode): void {
  if (mode === 'final') startFinal(deps, chatId);
  else void startSeparate(deps, chatId);
}
