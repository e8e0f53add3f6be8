// Pinned chats: at most five, in pin order, kept on the account service as pin
// keys that survive a history restore (which gives chats new ids).
import { debounce, type Logger, type Timers } from './effects';
import type { Chat } from './types';

export const PIN_LIMIT = 5;
export const PIN_PERSIST_DELAY_MS = 500;
export const PIN_LIMIT_TEXT = 'You can pin up to 5 chats.';

export type PinResult = { pins: string[]; error?: undefined } | { pins: string[]; error: string };

/** Unpins a pinned chat, else pins it; a sixth pin is refused unchanged. */
export function togglePin(pins: readonly string[], chatId: string): PinResult {
  if (pins.includes(chatId)) return { pins: pins.filter((id) => id !== chatId) };
  if (pins.length >= PIN_LIMIT) return { pins: [...pins], error: PIN_LIMIT_TEXT };
  return { pins: [...pins, chatId] };
}

/** Pins a chat, dropping the oldest pin when five are pinned. */
export function pinEvictingOldest(pins: readonly string[], chatId: string): string[] {
  if (pins.includes(chatId)) return [...pins];
  return [...pins, chatId].slice(-PIN_LIMIT);
}

/** Moves the dragged pin to the target pin's position; only pinned cards take part. */
export function movePin(pins: readonly string[], draggedId: string, targetId: string): string[] {
  const from = pins.indexOf(draggedId);
  const to = pins.indexOf(targetId);
  if (from < 0 || to < 0 || from === to) return [...pins];
  const next = pins.filter((id) => id !== draggedId);
  next.splice(to, 0, draggedId);
  return next;
}

/** The service's form of the pins; an id that matches no chat is kept as it is. */
export function pinKeys(pins: readonly string[], chats: readonly Chat[]): string[] {
  const keys: string[] = [];
  for (const id of pins) {
    const chat = chats.find((c) => c.id === id);
    const key = !chat
      ? id
      : chat.backendConversationId != null
        ? `conversation:${chat.backendConversationId}`
        : `thread:${chat.chatId || chat.id}`;
    if (key && !keys.includes(key)) keys.push(key);
  }
  return keys.slice(0, PIN_LIMIT);
}

function pinCandidates(chat: Chat): string[] {
  const candidates = [`thread:${chat.chatId}`, chat.chatId, chat.id];
  if (chat.backendConversationId != null) {
    candidates.unshift(`conversation:${chat.backendConversationId}`);
    candidates.push(`history:${chat.backendConversationId}:${chat.chatId}`);
  }
  return candidates;
}

/** The chat a server pin key names: the first chat whose candidates contain it. */
export function chatForPinKey(key: string, chats: readonly Chat[]): Chat | undefined {
  return chats.find((chat) => pinCandidates(chat).includes(key));
}

/**
 * The server list read back as chat ids. Unmatched keys are kept raw when
 * `keepUnmatched` (at configuration load, before the history has arrived).
 */
export function pinsFromServer(keys: unknown, chats: readonly Chat[], keepUnmatched: boolean): string[] {
  if (!Array.isArray(keys)) return [];
  const pins: string[] = [];
  for (const key of keys) {
    if (typeof key !== 'string' || !key) continue;
    const chat = chatForPinKey(key, chats);
    const id = chat ? chat.id : keepUnmatched ? key : null;
    if (id && !pins.includes(id)) pins.push(id);
  }
  return pins.slice(0, PIN_LIMIT);
}

export interface PinContext {
  signedIn: boolean;
  settingsLoaded: boolean;
  /** The selected organization, else the current project. */
  organizationId: number | null;
}

export interface PinPersister {
  /** The pins changed; writes the keys 500 ms after the last change when they differ from the server's list. */
  update(pins: readonly string[], chats: readonly Chat[], context: PinContext): void;
  /** The list the service last reported (configuration load or a write's answer). */
  setServerKeys(keys: readonly string[]): void;
  cancel(): void;
}

export function createPinPersister(options: {
  timers: Timers;
  log: Logger;
  putPinnedChatIds: (organizationId: number, keys: string[]) => Promise<unknown>;
  delayMs?: number;
}): PinPersister {
  let serverKeys: string[] | null = null;
  let pending: { keys: string[]; organizationId: number } | null = null;
  const same = (a: readonly string[] | null, b: readonly string[]) =>
    !!a && a.length === b.length && a.every((key, i) => key === b[i]);

  const timer = debounce(options.timers, options.delayMs ?? PIN_PERSIST_DELAY_MS, () => {
    const write = pending;
    pending = null;
    if (!write || same(serverKeys, write.keys)) return;
    options.putPinnedChatIds(write.organizationId, write.keys).then(
      (record) => {
        const answered = (record as { pinnedChatIds?: unknown } | null)?.pinnedChatIds;
        serverKeys = Array.isArray(answered) ? answered.filter((k): k is string => typeof k === 'string') : write.keys;
      },
      (error: unknown) => options.log('[CommandInput] Failed to persist pinned chats:', error),
    );
  });

  return {
    update(pins, chats, context) {
      if (!context.signedIn || !context.settingsLoaded || context.organizationId == null) return;
      const keys = pinKeys(pins, chats);
      if (pins.length > 0 && keys.length === 0) return;
      if (same(serverKeys, keys)) {
        pending = null;
        timer.cancel();
        return;
      }
      pending = { keys, organizationId: context.organizationId };
      timer.schedule();
    },
    setServerKeys(keys) {
      serverKeys = [...keys];
    },
    cancel() {
      pending = null;
      timer.cancel();
    },
  };
}
