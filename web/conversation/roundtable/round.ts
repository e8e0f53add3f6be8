// A Roundtable round: every participant asked in parallel under the chat's one
// abort handle, their answers in participant order, then the consensus.
import { detectLanguage } from '../../i18n/detectLanguage';
import { userIdText } from '../sending/chatBridge';
import { isCancellation } from '../../account/apiError';
import { completionBody } from '../sending/completion';
import { failureAnswer, FALLBACK_FOLLOW_UP } from '../sending/failures';
import { appendFailure } from '../sending/steps/appendAnswer';
import { askAgent } from '../sending/steps/askTarget';
import { participantRequestId, participantThread } from './consensus';
import { collectAnswers, storeAnswers } from './roundAnswers';
import { askConsensus, landSummary, type RoundRun } from './roundSummary';
import type { RoundRequest, RoundtableDeps } from './roundtableTypes';

export async function runRound(deps: RoundtableDeps, round: RoundRequest): Promise<void> {
  const { chatId, requestText, messages, participants, threadKey } = round;
  const handle = deps.registry.start(chatId);
  const user = userIdText(deps.currentUser());
  const start = deps.store.getChat(chatId);
  const language = requestText ? detectLanguage(requestText) : deps.interfaceLanguage();
  const run: RoundRun = {
    round,
    user,
    language,
    signal: handle.signal,
    stopped: () => handle.signal.aborted || !deps.view.isMounted(),
  };
  const editGroupId = round.edit ? (start?.messages[round.edit.messageIndex]?.editGroupId ?? null) : null;
  const requestIds = participants.map((agent) => participantRequestId(user, threadKey, agent, requestText, messages.length));
  try {
    const settled = await Promise.allSettled(
      participants.map((agent, index) =>
        askAgent(
          deps.api,
          agent,
          { ...completionBody(threadKey, messages), user: participantThread(threadKey, agent) },
          requestIds[index],
          handle.signal,
          // Each participant writes in a slot of its own.
          deps.live?.writer(chatId, `agent:${agent.id}`, agent.name, requestIds[index]),
        ),
      ),
    );
    deps.live?.takeAll(chatId);
    if (run.stopped()) return;

    const collected = collectAnswers(deps, round, settled, requestIds, language);
    deps.store.updateChat(chatId, (c) => ({ ...c, responses: collected.slots }));
    if (collected.quotaHit) deps.view.openChat(chatId, { expanded: true });
    storeAnswers(deps, round, collected);

    const summary = await askConsensus(deps, run, collected);
    if (summary) landSummary(deps, run, collected, summary, editGroupId);
  } catch (error) {
    if (run.stopped() || isCancellation(error)) return;
    deps.log('Error in Roundtable chat:', error);
    const failure = failureAnswer(error, FALLBACK_FOLLOW_UP, (phrase, values) => deps.translate(language, phrase, values));
    deps.notifyError(failure.text);
    appendFailure(deps, { chatId, errorStatus: true, settle: (c) => ({ ...c, status: 'ready', routingExplanation: null }) }, failure);
  } finally {
    handle.settle();
  }
}
