// The consensus: the master agent condenses the participants' answers into the
// round's final decision, which lands in the chat after their answers.
import { settleEditReply } from '../chats/editVersions';
import type { AgentEntry, ChatMessage } from '../chats/types';
import { adoptStored } from '../sending/chatBridge';
import { isCancellation } from '../../account/apiError';
import { COMPLETION_MODEL } from '../sending/completion';
import { answerArrived, markRead } from '../sending/steps/answerArrival';
import { replyMessage } from '../sending/steps/appendAnswer';
import { askAgent } from '../sending/steps/askTarget';
import {
  consensusMessages,
  contributionsText,
  fallbackSummary,
  findMasterAgent,
  NO_MASTER,
  summaryRequestId,
  summaryThread,
} from './consensus';
import { startedSelection } from './participants';
import type { RoundAnswers } from './roundAnswers';
import type { RoundRequest, RoundtableDeps } from './roundtableTypes';

export interface RoundRun {
  round: RoundRequest;
  user: string;
  language: string;
  signal: AbortSignal;
  /** The round was stopped or the view closed. */
  stopped(): boolean;
}

export interface Summary {
  master: AgentEntry;
  requestId: string;
  text: string;
  creditsCharged: number | null;
}

/** Asks the master; null when the round was stopped meanwhile. A failed request falls back to the plain summary. */
export async function askConsensus(deps: RoundtableDeps, run: RoundRun, collected: RoundAnswers): Promise<Summary | null> {
  const { round, language } = run;
  const config = deps.config();
  const master = findMasterAgent(config.agents, config.masterModelId, round.participants);
  if (!master) throw new Error(deps.translate(language, NO_MASTER));
  const requestId = summaryRequestId(run.user, round.threadKey, round.requestText, round.participants);
  const summary: Summary = { master, requestId, text: '', creditsCharged: null };
  const prompt = deps.consensusPrompt();
  try {
    const body = {
      model: COMPLETION_MODEL,
      messages: consensusMessages(round.requestText, contributionsText(collected.results), prompt),
      stream: false,
      user: summaryThread(round.threadKey),
    };
    const onText = deps.live?.writer(round.chatId, 'decision', master.name, requestId);
    const answer = await askAgent(deps.api, master, body, requestId, run.signal, onText).finally(() => deps.live?.takeAll(round.chatId));
    summary.text = answer.text;
    summary.creditsCharged = answer.creditsCharged;
  } catch (error) {
    if (run.stopped() || isCancellation(error)) return null;
    deps.log('[CommandInput] Failed to generate consilium summary:', error);
  }
  if (run.stopped()) return null;
  if (!summary.text) summary.text = fallbackSummary(collected.results);
  return summary;
}

/** The answers and the summary into the chat (an edit takes only the summary, as its reply's version). */
export function landSummary(deps: RoundtableDeps, run: RoundRun, collected: RoundAnswers, summary: Summary, editGroupId: string | null) {
  const { round } = run;
  const { chatId } = round;
  const summaryMessage: ChatMessage = replyMessage(deps, {
    text: summary.text,
    requestId: summary.requestId,
    conversationId: round.conversationId,
    agentId: summary.master.agentId,
    agentName: summary.master.name,
    creditsCharged: summary.creditsCharged,
  });
  const selectionInfo = startedSelection(deps, round.participants);
  deps.store.updateChat(chatId, (c) => {
    const withMessages =
      editGroupId && round.edit
        ? settleEditReply(c, editGroupId, round.edit.versionIndex, summaryMessage)
        : { ...c, messages: [...c.messages, ...collected.messages, summaryMessage] };
    return {
      ...withMessages,
      status: 'ready',
      response: summary.text,
      summary: summary.text,
      roundtableAwaitingStart: false,
      selectionInfo,
    };
  });
  answerArrived(deps, chatId, { text: summary.text, count: (editGroupId ? 0 : collected.messages.length) + 1 });
  storeSummary(deps, round, summary);
}

function storeSummary(deps: RoundtableDeps, round: RoundRequest, summary: Summary): void {
  const { chatId } = round;
  const bound = deps.store.getChat(chatId);
  if (!bound || bound.backendConversationId == null) return;
  void deps.bridge
    .storeMessage(bound.chatTitle, bound.organizationId ?? null, round.threadKey, 'assistant', summary.text, summary.master.agentId, {
      requestId: summary.requestId,
    })
    .then((stored) => {
      if (!stored) {
        deps.log('[CommandInput] Failed to persist consilium summary:');
        return;
      }
      deps.store.updateChat(chatId, (c) => adoptStored(c, summary.requestId, 'assistant', stored));
      if (deps.view.isOpenVisible(chatId)) markRead(deps, chatId, '[CommandInput] Failed to keep Roundtable chat read:');
    });
}
