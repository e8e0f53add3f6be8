// The send action of the composer: a typed product command, a ticket phrase,
// a guest's or a system chat's text, a follow-up in the open chat, or a new
// chat; Stop while the open chat is pending.
import type { KeyboardEvent } from 'react';
import type { Attachment, Chat, ChatModel } from '../../chats/types';
import { typedCommandOf } from '../../commands/typedCommands';
import { legacyTicketKind } from '../../system/legacyTickets';
import type { SystemChatsSlot } from './systemChatsSlot';
import type { ConversationEngine } from '../useConversationEngine';
import { runCommand } from './typedCommand';
import type { ComposerDrafts } from './useComposerDrafts';
import type { EditInProgress } from './useMessageEdit';

export interface SendInputs {
  engine: ConversationEngine;
  composer: ComposerDrafts;
  system: SystemChatsSlot;
  openChat: Chat | null;
  systemOpen: boolean;
  signedIn: boolean;
  target: ChatModel;
  text: string;
  attachments: Attachment[];
  uploading: string | null;
  edit: EditInProgress | null;
  t(phrase: string): string;
}

/** The open chat's answer is still coming: the send button stops it. */
export const openChatPending = (openChat: Chat | null) =>
  !!openChat && openChat.status === 'pending' && openChat.targetType !== 'auth' && !openChat.roundtableAwaitingStart;

export function useSend(inputs: SendInputs) {
  const { engine, composer, system, openChat, systemOpen, signedIn, target, text, attachments, uploading, edit, t } = inputs;
  const { controller } = engine;
  const { searchMode, setMainText } = composer;

  const send = () => {
    if (openChatPending(openChat) && openChat) {
      controller.stopGeneration(openChat.id);
      return;
    }
    if (uploading || searchMode) return;
    // Typed product commands come first, for guests too.
    const command = !openChat && !systemOpen ? typedCommandOf(text) : null;
    if (command) {
      runCommand(command, t);
      setMainText('');
      return;
    }
    // Ticket phrases open their ticket through the engine, for guests too.
    if (!openChat && !systemOpen && legacyTicketKind(text)) {
      void controller.submitNew(text, { targetId: target.id, attachments });
      return;
    }
    if (systemOpen || !signedIn) {
      const guestQuestion = !systemOpen && !signedIn && text.trim() !== '';
      const handled = system.submit(text);
      if (guestQuestion && handled === 'taken') {
        // A guest has no agents to choose from: the signed-out default gives way
        // to Auto at sign-in, as the selector itself does.
        const targetId = target.id === 'all' ? 'auto' : target.id;
        controller.holdPendingQuestion({ text: text.trim(), attachments, targetId, autoOrganizationId: undefined, participants: null });
      }
      if (handled === 'taken') setMainText('');
      if (handled !== 'none') return;
    }
    if (openChat) {
      if (openChat.roundtableAwaitingStart) return;
      const versionEdit = edit ? { messageIndex: edit.messageIndex, versionIndex: edit.versionIndex } : null;
      void controller.submitFollowUp({ chatId: openChat.id, text, attachments, edit: versionEdit });
      return;
    }
    if (!text.trim() && attachments.length === 0) return;
    void controller.submitNew(text, { targetId: target.id, attachments });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key !== 'Enter' || event.shiftKey || event.nativeEvent.isComposing) return;
    event.preventDefault();
    send();
  };

  return { send, onKeyDown };
}
