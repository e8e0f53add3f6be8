// The chat the view opens, told to the panels that live beside the view (the
// system chats, the Roundtable's start), so they give way or take it over.

export interface OpenedChatSource {
  recall(): { view: { openChatId: string | null } | null };
  subscribeMemory(listener: () => void): () => void;
}

/** Calls `onOpened` each time the view opens a chat other than the one it had open; returns the removal. */
export function watchOpenedChat(source: OpenedChatSource, onOpened: (chatId: string) => void): () => void {
  let last = source.recall().view?.openChatId ?? null;
  return source.subscribeMemory(() => {
    const next = source.recall().view?.openChatId ?? null;
    if (next === last) return;
    last = next;
    if (next) onOpened(next);
  });
}
