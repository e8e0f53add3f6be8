// "Send later": the main composer's message waits for the next credit window
// and is sent by the engine then, even after a restart.
import { useSyncExternalStore } from 'react';
import type { AccountState } from '../../../account/accountStore';
import { notify } from '../../../bootstrap/notify';
import type { ChatModel } from '../../chats/types';
import { fetchBillingCredits } from '../../composer/accountUploads';
import { MAIN_DRAFT } from '../../composer/attachmentRules';
import { LONGEST_DELAY_MS, nextWindowOf, windowDateText } from '../../composer/sendLater';
import type { ConversationEngine } from '../useConversationEngine';
import type { ComposerDrafts } from './useComposerDrafts';

export interface SendLaterInputs {
  engine: ConversationEngine;
  composer: ComposerDrafts;
  account: { get(): AccountState };
  state: AccountState;
  userId: string | null;
  target: ChatModel;
  organizationId: number | null;
  language: string;
  t(phrase: string, values?: Record<string, unknown> | null): string;
}

export function useSendLater(inputs: SendLaterInputs) {
  const { engine, composer, account, state, userId, target, organizationId, language, t } = inputs;
  const scheduler = engine.sendLater;
  const scheduled = useSyncExternalStore(scheduler.subscribe, scheduler.scheduled, scheduler.scheduled);

  const windowText = (value: string | number | null | undefined) => windowDateText(value, t('unknown'), language);
  const knownWindow = nextWindowOf(state.billingCredits);
  const title = scheduled
    ? t('Message scheduled for {date}. It will be sent automatically, even after a restart.', { date: windowText(scheduled.at) })
    : knownWindow.kind !== 'none'
      ? t('Send later. Next window {date}', { date: windowText(knownWindow.raw) })
      : t('Send later');

  const schedule = async () => {
    const text = composer.mainText.trim();
    const files = composer.draftAttachments[MAIN_DRAFT] ?? [];
    if (!text && files.length === 0) {
      notify.error(t('Type a message to schedule.'));
      return;
    }
    let record: unknown = account.get().billingCredits;
    try {
      record = await fetchBillingCredits();
    } catch (error) {
      console.warn('[CommandInput] Failed to refresh credits before scheduling:', error);
    }
    const next = nextWindowOf(record);
    if (next.kind === 'none') {
      notify.success(t('Credits are available now. Send the message normally.'));
      return;
    }
    if (next.kind === 'invalid' || next.at - Date.now() > LONGEST_DELAY_MS || !userId) {
      notify.error(t('No delayed window is available yet.'));
      return;
    }
    scheduler.schedule(userId, {
      at: next.at,
      text,
      attachments: files,
      targetId: target.id,
      organizationId: state.chosenOrganizationId ?? organizationId,
      participants: null,
    });
    composer.clearComposer(null, 'all');
    notify.success(t('Message scheduled for {date}. It will be sent automatically, even after a restart.', { date: windowText(next.at) }));
  };

  return { title, schedule };
}
