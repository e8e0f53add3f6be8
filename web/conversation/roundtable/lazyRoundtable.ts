// The Roundtable controller stays out of the first load. Its first call comes
// when an awaiting Roundtable is shown (its participants sync), before any
// click on it; calls made while it loads run in order once it is there.
import { deferredInstance } from '../../bootstrap/deferredInstance';
import type { Roundtable, RoundtableDeps } from './roundtableController';

export function createLazyRoundtable(deps: RoundtableDeps): Roundtable {
  const { run, ready } = deferredInstance(
    'roundtableController',
    () => import('./roundtableController'),
    (module) => module.createRoundtable(deps),
    (error) => deps.log('[Roundtable] Failed to load the Roundtable:', error),
  );
  return {
    syncAwaiting: (chatId) => run((controller) => controller.syncAwaiting(chatId)),
    chooseParticipants: (chatId, ids) => run((controller) => controller.chooseParticipants(chatId, ids)),
    toggle: (chatId, agentId) => run((controller) => controller.toggle(chatId, agentId)),
    startRoundtable: (chatId, mode) => run((controller) => controller.startRoundtable(chatId, mode)),
    runRound: async (round) => (await ready()).runRound(round),
    continueRoundtable: async (chatId, input) => (await ready()).continueRoundtable(chatId, input),
    openSeparateChat: async (text, agent, sourceMessages, options) =>
      (await ready()).openSeparateChat(text, agent, sourceMessages, options),
    sendToSeparateChat: async (separateChatId, text, attachments) =>
      (await ready()).sendToSeparateChat(separateChatId, text, attachments),
  };
}
