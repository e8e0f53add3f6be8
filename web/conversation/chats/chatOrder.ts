// The order of the chat list and its search.
import type { Chat } from './types';

function sortTime(chat: Chat): number {
  if (typeof chat.createdAt === 'number' && chat.createdAt) return chat.createdAt;
  const last = chat.messages[chat.messages.length - 1];
  const sent = last?.backendSendTime ? Date.parse(last.backendSendTime) : NaN;
  if (Number.isFinite(sent)) return sent;
  return Number(chat.updatedAt) || 0;
}

/** Pinned chats first in pin order, then the rest newest first. */
export function displayOrder(chats: readonly Chat[], pins: readonly string[]): Chat[] {
  const byId = new Map(chats.map((chat) => [chat.id, chat]));
  const pinned = pins.map((id) => byId.get(id)).filter((chat): chat is Chat => !!chat);
  const pinnedIds = new Set(pinned.map((chat) => chat.id));
  const rest = chats
    .filter((chat) => !pinnedIds.has(chat.id))
    .map((chat) => ({ chat, time: sortTime(chat) }))
    .sort((a, b) => b.time - a.time)
    .map(({ chat }) => chat);
  return [...pinned, ...rest];
}

const ZERO_WIDTH = /[\u200B-\u200D\u2060\uFEFF]/g;

export function normalizeSearch(text: string): string {
  return text.replace(ZERO_WIDTH, '').replace(/\s+/g, ' ').trim().toLowerCase();
}

export function searchTextOf(chat: Chat): string {
  const parts: unknown[] = [chat.title, chat.chatTitle, chat.query, chat.response, chat.summary];
  const model = chat.model as { name?: unknown; provider?: unknown; providerId?: unknown } | undefined;
  parts.push(model?.name, model?.provider, model?.providerId);
  for (const message of chat.messages) parts.push(message.text, message.backendAgentName);
  for (const response of chat.responses ?? []) parts.push(response.text, response.modelName, response.providerName);
  for (const selected of chat.selectionInfo?.selectedModels ?? []) parts.push(selected.name, selected.provider);
  return normalizeSearch(parts.filter((part) => typeof part === 'string' && part).join(' '));
}

export function searchChats(chats: readonly Chat[], query: string): Chat[] {
  const needle = normalizeSearch(query);
  if (!needle) return [...chats];
  return chats.filter((chat) => searchTextOf(chat).includes(needle));
}
