// Who takes part in a Roundtable: the choice kept in step with the enabled
// agents, the tiles' toggling, and the record of a started Roundtable.
import { markRoundtablesStarted, saveRoundtableMode, type RoundtableMode } from '../chats/roundtableStorage';
import type { AgentEntry, Chat, RoundtableResponse, SelectionInfo } from '../chats/types';
import {
  CHOOSE_SELECTION_LOG,
  selectionInfoFor,
  STARTED_SELECTION_LOG,
  syncedParticipants,
  toggleParticipant,
} from './consensus';
import type { RoundtableDeps } from './roundtableTypes';

const instructionOf = (deps: RoundtableDeps) => (agent: AgentEntry) => deps.config().instructionOf(agent as never) ?? null;

/** The chat's chosen participants that are still enabled. */
export function chosenParticipants(deps: RoundtableDeps, chat: Chat): AgentEntry[] {
  const ids = chat.roundtableSelectedAgentIds ?? [];
  return deps.config().enabledAgents.filter((a) => ids.includes(a.id));
}

/** The selection of a started Roundtable. */
export function startedSelection(deps: RoundtableDeps, participants: readonly AgentEntry[]): SelectionInfo {
  return selectionInfoFor(participants, deps.config().enabledAgents.length, STARTED_SELECTION_LOG, instructionOf(deps));
}

/** An empty, pending response slot per participant. */
export function slotsFor(participants: readonly AgentEntry[]): RoundtableResponse[] {
  return participants.map((a) => ({
    modelId: a.id,
    modelName: a.name,
    providerName: a.organizationName ?? '',
    text: '',
    status: 'pending',
  }));
}

export function markStarted(deps: RoundtableDeps, chat: Chat, mode: RoundtableMode): void {
  const ids = [chat.backendConversationId, chat.chatId, chat.id].filter((id): id is string | number => id != null && id !== '');
  markRoundtablesStarted(deps.storage, ids);
  saveRoundtableMode(deps.storage, ids, mode);
}

function setChosen(deps: RoundtableDeps, chatId: string, ids: string[]): void {
  const enabled = deps.config().enabledAgents;
  const participants = enabled.filter((a) => ids.includes(a.id));
  deps.store.updateChat(chatId, (c) => ({
    ...c,
    roundtableSelectedAgentIds: ids,
    selectionInfo: selectionInfoFor(participants, enabled.length, CHOOSE_SELECTION_LOG, instructionOf(deps)),
  }));
}

/** Keeps an awaiting Roundtable's choice in step with the enabled agents. */
export function syncAwaiting(deps: RoundtableDeps, chatId: string): void {
  const chat = deps.store.getChat(chatId);
  if (!chat || chat.targetType !== 'all' || !chat.roundtableAwaitingStart) return;
  const next = syncedParticipants(chat.roundtableSelectedAgentIds, deps.config().enabledAgents);
  const before = chat.roundtableSelectedAgentIds ?? [];
  if (next.length === before.length && next.every((id, i) => id === before[i])) return;
  setChosen(deps, chatId, next);
}

export function chooseParticipants(deps: RoundtableDeps, chatId: string, ids: string[]): void {
  const chat = deps.store.getChat(chatId);
  if (!chat || chat.shareMeta?.isReadonly) return;
  deps.config().saveParticipants(ids);
  setChosen(deps, chatId, ids);
}

export function toggle(deps: RoundtableDeps, chatId: string, agentId: string): void {
  const chat = deps.store.getChat(chatId);
  if (!chat) return;
  chooseParticipants(deps, chatId, toggleParticipant(chat.roundtableSelectedAgentIds ?? [], agentId));
}
