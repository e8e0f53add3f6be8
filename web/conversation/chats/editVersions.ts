// Versions of an edited exchange: the user message and its reply each hold a
// list of snapshots sharing one edit group; one index shows across the group.
import type { Chat, ChatMessage, MessageVersion } from './types';

export function snapshotOf(message: ChatMessage): MessageVersion {
  return {
    role: message.role,
    text: message.text,
    timestamp: message.timestamp,
    kind: message.kind ?? null,
    status: message.status ?? null,
    backendRequestId: message.backendRequestId ?? null,
    backendSendTime: message.backendSendTime ?? null,
    backendConversationId: message.backendConversationId ?? null,
    backendMessageId: message.backendMessageId ?? null,
    backendSenderId: message.backendSenderId ?? null,
    backendAgentId: message.backendAgentId ?? null,
    backendAgentName: message.backendAgentName ?? null,
    creditsCharged: message.creditsCharged ?? null,
    sourceUrl: message.sourceUrl ?? null,
    reaction: message.reaction ?? null,
    reactionComment: message.reactionComment ?? null,
    attachments: message.attachments ?? null,
    ...(message.failure ? { failure: message.failure } : {}),
  };
}

export function versionsOf(message: ChatMessage): MessageVersion[] {
  return message.editVersions?.length ? message.editVersions : [snapshotOf(message)];
}

/** Repeats the last version (or the message's own snapshot) until there are `length`. */
export function padVersions(message: ChatMessage, length: number): MessageVersion[] {
  const list = message.editVersions?.length ? [...message.editVersions] : [];
  const filler = list.length ? list[list.length - 1] : snapshotOf(message);
  while (list.length < length) list.push(filler);
  return list;
}

/**
 * Overwrites exactly the snapshot's fields and records which version shows. A
 * failure belongs to its version only, so a version without one clears it.
 */
export function withVersion(message: ChatMessage, version: MessageVersion, index: number): ChatMessage {
  const { failure: _shownBefore, ...rest } = message;
  return { ...rest, ...version, editVersionIndex: index };
}

/** The reply of a user message: the first answer before the next user message. */
export function replyIndexOf(messages: readonly ChatMessage[], userIndex: number): number {
  for (let i = userIndex + 1; i < messages.length; i += 1) {
    if (messages[i].role === 'user') return -1;
    if (messages[i].role === 'assistant') return i;
  }
  return -1;
}

/** The version index a new edit of the user message at `userIndex` gets. */
export function nextEditVersionIndex(chat: Chat, userIndex: number): number {
  const user = chat.messages[userIndex];
  const replyIndex = replyIndexOf(chat.messages, userIndex);
  const userCount = versionsOf(user).length;
  return replyIndex < 0 ? userCount : Math.max(userCount, versionsOf(chat.messages[replyIndex]).length);
}

export interface EditSend {
  userIndex: number;
  versionIndex: number;
  /** The new user message (text, attachments, ids) as it is sent. */
  userMessage: ChatMessage;
  now: number;
}

/**
 * Stores the new user version and a pending reply placeholder at the index;
 * inserts a reply message when the user message had none. Returns the chat and
 * the edit group id.
 */
export function beginEditSend(chat: Chat, edit: EditSend): { chat: Chat; editGroupId: string } {
  const { userIndex, versionIndex } = edit;
  const messages = chat.messages.slice();
  const original = messages[userIndex];
  const editGroupId = original.editGroupId ?? `${chat.id}-${userIndex}-${edit.now}`;

  const userVersions = padVersions(original, versionIndex);
  const userVersion = snapshotOf({ ...edit.userMessage, role: 'user' });
  userVersions[versionIndex] = userVersion;
  messages[userIndex] = {
    ...withVersion(original, userVersion, versionIndex),
    editGroupId,
    editVersions: userVersions,
  };

  const replyIndex = replyIndexOf(messages, userIndex);
  const previousReply = replyIndex >= 0 ? messages[replyIndex] : null;
  const placeholder = snapshotOf({
    role: 'assistant',
    text: '',
    timestamp: '',
    status: 'pending',
    backendAgentId: previousReply?.backendAgentId ?? null,
    backendAgentName: previousReply?.backendAgentName ?? null,
  });
  if (previousReply) {
    const replyVersions = padVersions(previousReply, versionIndex);
    replyVersions[versionIndex] = placeholder;
    messages[replyIndex] = {
      ...withVersion(previousReply, placeholder, versionIndex),
      editGroupId,
      editVersions: replyVersions,
    };
  } else {
    // Earlier versions had no answer: they show an empty, settled reply, so the
    // switcher stays usable on them.
    const none = snapshotOf({ role: 'assistant', text: '', timestamp: '' });
    const replyVersions = [...Array.from({ length: versionIndex }, () => none), placeholder];
    messages.splice(userIndex + 1, 0, {
      ...withVersion({ role: 'assistant', text: '', timestamp: '' }, placeholder, versionIndex),
      editGroupId,
      editVersions: replyVersions,
    });
  }
  return { chat: { ...chat, messages }, editGroupId };
}

/** The answer (or error) of an edit replaces its placeholder and is shown. */
export function settleEditReply(chat: Chat, editGroupId: string, versionIndex: number, reply: ChatMessage): Chat {
  const replyIndex = chat.messages.findIndex((m) => m.role === 'assistant' && m.editGroupId === editGroupId);
  if (replyIndex < 0) return chat;
  const message = chat.messages[replyIndex];
  const versions = padVersions(message, versionIndex + 1);
  const version = snapshotOf({ ...reply, role: 'assistant' });
  versions[versionIndex] = version;
  const shown = Math.min(versionIndex, versions.length - 1);
  const messages = chat.messages.slice();
  messages[replyIndex] = { ...withVersion(message, versions[shown], shown), editVersions: versions };
  return withLatestAnswer({ ...chat, messages });
}

/** `response` and `summary` follow the last answer shown. */
export function withLatestAnswer(chat: Chat): Chat {
  for (let i = chat.messages.length - 1; i >= 0; i -= 1) {
    const message = chat.messages[i];
    if (message.role === 'assistant') return { ...chat, response: message.text, summary: message.text };
  }
  return chat;
}

/** Shows version `index` on every message of the group that has one. */
export function applyVersion(chat: Chat, editGroupId: string, index: number): Chat {
  let changed = false;
  const messages = chat.messages.map((message) => {
    if (message.editGroupId !== editGroupId) return message;
    const versions = versionsOf(message);
    if (index < 0 || index >= versions.length) return message;
    changed = true;
    return withVersion(message, versions[index], index);
  });
  return changed ? withLatestAnswer({ ...chat, messages }) : chat;
}

export interface VersionSwitcher {
  index: number;
  count: number;
  label: string;
  canGoBack: boolean;
  canGoForward: boolean;
}

/** The "<n>/<count>" switcher of an answer, or null when it has none. */
export function versionSwitcherOf(message: ChatMessage): VersionSwitcher | null {
  if (message.role !== 'assistant' || message.status === 'pending' || !message.editGroupId) return null;
  const count = versionsOf(message).length;
  if (count < 2) return null;
  const index = Math.min(Math.max(message.editVersionIndex ?? count - 1, 0), count - 1);
  return { index, count, label: `${index + 1}/${count}`, canGoBack: index > 0, canGoForward: index < count - 1 };
}
