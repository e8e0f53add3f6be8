// The Roundtable: choosing participants, starting with "Continue" (a parallel
// round condensed by a master agent) or "Ask separately" (one agent chat per
// participant that every later message is forwarded to), and its continuation.
// Each flow lives in its own module; this only hands them their deps.
import type { RoundtableMode } from '../chats/roundtableStorage';
import type { AgentEntry, Attachment, ChatMessage } from '../chats/types';
import { continueRoundtable, type ContinuationInput } from './continuation';
import { chooseParticipants, syncAwaiting, toggle } from './participants';
import { runRound } from './round';
import type { RoundRequest, RoundtableDeps, SeparateChatOptions } from './roundtableTypes';
import { openSeparateChat, sendToSeparateChat } from './separateChats';
import { startRoundtable } from './start';

export type { RoundRequest, RoundtableDeps, SeparateChatOptions } from './roundtableTypes';

export function createRoundtable(deps: RoundtableDeps) {
  return {
    syncAwaiting: (chatId: string) => syncAwaiting(deps, chatId),
    chooseParticipants: (chatId: string, ids: string[]) => chooseParticipants(deps, chatId, ids),
    toggle: (chatId: string, agentId: string) => toggle(deps, chatId, agentId),
    /** "Continue" (final) or "Ask separately" (separate). */
    startRoundtable: (chatId: string, mode: RoundtableMode) => startRoundtable(deps, chatId, mode),
    runRound: (round: RoundRequest) => runRound(deps, round),
    /** A follow-up in a Roundtable chat, after the sending engine appended the user message. */
    continueRoundtable: (chatId: string, input: ContinuationInput) => continueRoundtable(deps, chatId, input),
    openSeparateChat: (text: string, agent: AgentEntry, sourceMessages: readonly ChatMessage[], options?: SeparateChatOptions) =>
      openSeparateChat(deps, text, agent, sourceMessages, options),
    sendToSeparateChat: (separateChatId: string, text: string, attachments?: readonly Attachment[] | null) =>
      sendToSeparateChat(deps, separateChatId, text, attachments),
  };
}

export type Roundtable = ReturnType<typeof createRoundtable>;
