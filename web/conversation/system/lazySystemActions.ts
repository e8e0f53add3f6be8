// The exchanges of the scripted chats stay out of the first load: they load
// with the first text sent in such a chat, and run in order once there.
import { deferredInstance } from '../../bootstrap/deferredInstance';
import type { SystemActionDeps, SystemActions } from './systemActions';

export function createLazySystemActions(deps: SystemActionDeps): SystemActions {
  const { run, ready } = deferredInstance(
    'systemActions',
    () => import('./systemActions'),
    (module) => module.createSystemActions(deps),
    (error) => deps.log('[CommandInput] Failed to load the system chat actions:', error),
  );
  return {
    handleFollowUp: (chat, input) => run((actions) => actions.handleFollowUp(chat, input)),
    invite: async (chatId, email) => (await ready()).invite(chatId, email),
    feedback: async (chatId, text) => (await ready()).feedback(chatId, text),
    supportMessage: async (chat, text, attachments) => (await ready()).supportMessage(chat, text, attachments),
  };
}
