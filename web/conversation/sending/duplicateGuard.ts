// Drops a submission identical to the previous one within ten seconds (a double
// Enter, a repeated click).

export const DUPLICATE_WINDOW_MS = 10_000;

export interface DuplicateGuard {
  /** True when the submission may go ahead; it then becomes the remembered one. */
  admit(key: string): boolean;
  clear(): void;
}

export function createDuplicateGuard(now: () => number, windowMs = DUPLICATE_WINDOW_MS): DuplicateGuard {
  let last: { key: string; at: number } | null = null;
  return {
    admit(key) {
      const at = now();
      if (last && last.key === key && at - last.at < windowMs) return false;
      last = { key, at };
      return true;
    },
    clear() {
      last = null;
    },
  };
}

export function newChatKey(targetId: string, text: string, attachmentSignature: string): string {
  return ['main', targetId, text, attachmentSignature].join('::');
}

export function followUpKey(
  chatId: string,
  edit: { messageIndex: number; versionIndex: number } | null,
  text: string,
  attachmentSignature: string,
): string {
  const mode = edit ? `edit:${edit.messageIndex}:${edit.versionIndex}` : 'new';
  return ['expanded', chatId, mode, text.trim(), attachmentSignature].join('::');
}
