// The requests in flight of each chat, so that stop and a new edit can abort
// them and a late answer can be told from a wanted one.

export interface ChatRequestRegistry {
  /** Registers a new abort handle for the chat; `settle` removes it. */
  start(chatId: string): { signal: AbortSignal; settle(): void };
  abortAll(chatId: string): number;
  inFlight(chatId: string): number;
}

export function createRequestRegistry(): ChatRequestRegistry {
  const byChat = new Map<string, Set<AbortController>>();
  return {
    start(chatId) {
      const controller = new AbortController();
      let set = byChat.get(chatId);
      if (!set) byChat.set(chatId, (set = new Set()));
      set.add(controller);
      return {
        signal: controller.signal,
        settle() {
          const current = byChat.get(chatId);
          current?.delete(controller);
          if (current && current.size === 0) byChat.delete(chatId);
        },
      };
    },
    abortAll(chatId) {
      const set = byChat.get(chatId);
      byChat.delete(chatId);
      if (!set) return 0;
      for (const controller of set) controller.abort();
      return set.size;
    },
    inFlight: (chatId) => byChat.get(chatId)?.size ?? 0,
  };
}

