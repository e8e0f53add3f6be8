// Files for the composer: chosen, dropped or pasted, uploaded in a batch and
// added to the draft they were given to.
import { useState, type ClipboardEvent } from 'react';
import type { DesktopBridge } from '../../../bridge/desktopBridge';
import { notify } from '../../../bootstrap/notify';
import type { Attachment, Chat, ChatModel } from '../../chats/types';
import { uploadAttachment } from '../../composer/accountUploads';
import { attachOrganization, distinctFiles } from '../../composer/attachmentRules';
import { uploadBatch } from '../../composer/uploadBatch';
import { readClipboardImages } from './clipboardImages';
import type { ComposerDrafts } from './useComposerDrafts';

export interface AttachmentInputs {
  composer: ComposerDrafts;
  draftKey: string;
  attachments: Attachment[];
  openChat: Chat | null;
  target: ChatModel;
  chosenOrganizationId: number | null;
  organizationId: number | null;
  /** Pasting adds no files: search mode, a locked composer or a ticket. */
  pasteBlocked: boolean;
  desktopBridge?: DesktopBridge;
  t(phrase: string, values?: Record<string, unknown> | null): string;
}

export function useAttachments(inputs: AttachmentInputs) {
  const { composer, draftKey, attachments, openChat, target, t } = inputs;
  const { setDraftAttachments } = composer;
  const [uploading, setUploading] = useState<string | null>(null);

  const attachFiles = async (files: File[]) => {
    const key = draftKey;
    const organization = attachOrganization({
      openChat,
      target,
      selectedOrganizationId: inputs.chosenOrganizationId,
      currentProjectId: inputs.organizationId,
      firstParticipant: null,
    });
    const uploaded = await uploadBatch(files, attachments.length, organization, {
      upload: uploadAttachment,
      setUploading,
      notifyError: (text) => notify.error(text),
      log: (line, error) => console.warn(line, error),
      t: (phrase, values) => t(phrase, values),
    });
    if (uploaded.length) setDraftAttachments((current) => ({ ...current, [key]: [...(current[key] ?? []), ...uploaded] }));
  };

  const onPaste = async (event: ClipboardEvent<HTMLTextAreaElement>) => {
    if (inputs.pasteBlocked) return;
    const data = event.clipboardData;
    const fromItems = Array.from(data?.items ?? [])
      .filter((item) => item.kind === 'file')
      .map((item) => item.getAsFile())
      .filter((file): file is File => !!file);
    let files = distinctFiles([...fromItems, ...Array.from(data?.files ?? [])]);
    const hasText = !!data?.getData('text/plain');
    if (files.length === 0 && !hasText) {
      // Nothing in the event: the browser's clipboard, then the host's screenshot.
      event.preventDefault();
      files = await readClipboardImages(inputs.desktopBridge);
      if (files.length === 0 && !hasText) return;
      void attachFiles(files);
      return;
    }
    if (files.length === 0) return;
    event.preventDefault();
    void attachFiles(files);
  };

  const removeAttachment = (url: string) =>
    setDraftAttachments((current) => ({ ...current, [draftKey]: (current[draftKey] ?? []).filter((a) => a.url !== url) }));

  return { uploading, attachFiles, onPaste, removeAttachment };
}
