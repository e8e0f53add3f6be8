// Editing a sent user message: the message goes into its chat's composer, and
// cancelling brings the draft back that was there before.
import { useEffect, useRef, useState } from 'react';
import { notify } from '../../../bootstrap/notify';
import type { Attachment } from '../../chats/types';
import type { ConversationEngine } from '../useConversationEngine';
import { openChatState } from '../viewState';
import type { ComposerDrafts } from './useComposerDrafts';

export interface EditInProgress {
  chatId: string;
  messageIndex: number;
  versionIndex: number;
  draftBefore: string | undefined;
  attachmentsBefore: Attachment[] | undefined;
}

export interface MessageEdit {
  editing: EditInProgress | null;
  /** The edit of this chat, if one is in progress there. */
  editOf(chatId: string | undefined): EditInProgress | null;
  cancelEdit(): void;
  endEdit(): void;
}

export function useMessageEdit(
  engine: ConversationEngine,
  composer: ComposerDrafts,
  t: (phrase: string) => string,
  focusComposer: () => void,
): MessageEdit {
  const { store, controller } = engine;
  const { drafts, draftAttachments, setDrafts, setDraftAttachments, setView, setSearchMode } = composer;
  const [editing, setEditing] = useState<EditInProgress | null>(null);

  const startEdit = (chatId: string, messageIndex: number) => {
    const chat = store.getChat(chatId);
    const message = chat?.messages[messageIndex];
    if (!chat || message?.role !== 'user') return;
    if (chat.shareMeta?.isReadonly) {
      notify.error(t('Shared chats are read-only'));
      return;
    }
    if (chat.targetType === 'auth') {
      notify.error(t('This message cannot be edited'));
      return;
    }
    const versionIndex = controller.beginEdit(chatId, messageIndex);
    if (versionIndex === null) return;
    setEditing({ chatId, messageIndex, versionIndex, draftBefore: drafts[chatId], attachmentsBefore: draftAttachments[chatId] });
    setView((current) => (current.openChatId === chatId ? current : openChatState(current, chatId, { reason: 'external' })));
    setSearchMode(false);
    setDrafts((current) => ({ ...current, [chatId]: message.text }));
    setDraftAttachments((current) => ({ ...current, [chatId]: [...(message.attachments ?? [])] }));
    notify.success(t('Editing message'));
    focusComposer();
  };

  const cancelEdit = () => {
    const edit = editing;
    if (!edit) return;
    setEditing(null);
    const restore = <T,>(record: Record<string, T>, value: T | undefined) => {
      const { [edit.chatId]: _dropped, ...rest } = record;
      return value === undefined ? rest : { ...rest, [edit.chatId]: value };
    };
    setDrafts((current) => restore(current, edit.draftBefore));
    setDraftAttachments((current) => restore(current, edit.attachmentsBefore));
    focusComposer();
  };

  // The engine's Edit action reaches the latest render's handler.
  const startEditRef = useRef(startEdit);
  useEffect(() => {
    startEditRef.current = startEdit;
  });
  useEffect(() => {
    engine.setEditHandler((chatId, index) => startEditRef.current(chatId, index));
    return () => engine.setEditHandler(null);
  }, [engine]);

  return {
    editing,
    editOf: (chatId) => (editing && chatId !== undefined && editing.chatId === chatId ? editing : null),
    cancelEdit,
    endEdit: () => setEditing(null),
  };
}
