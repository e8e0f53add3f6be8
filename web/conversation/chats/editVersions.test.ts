import { describe, expect, it } from 'vitest';
import { applyVersion, beginEditSend, nextEditVersionIndex, settleEditReply, versionSwitcherOf } from './editVersions';
import type { Chat, ChatMessage } from './types';

const user = (text: string): ChatMessage => ({ role: 'user', text, timestamp: '10:00' });
const answer = (text: string): ChatMessage => ({ role: 'assistant', text, timestamp: '10:01', kind: 'text' });

function chatOf(messages: ChatMessage[]): Chat {
  return { id: 'c1', chatId: 'c1', messages, response: messages.at(-1)?.text } as Chat;
}

function edit(chat: Chat, userIndex: number, text: string, reply: string, now: number): Chat {
  const versionIndex = nextEditVersionIndex(chat, userIndex);
  const begun = beginEditSend(chat, { userIndex, versionIndex, userMessage: user(text), now });
  expect(begun.chat.messages[userIndex + 1].status).toBe('pending');
  return settleEditReply(begun.chat, begun.editGroupId, versionIndex, answer(reply));
}

describe('edit versions', () => {
  it('switches an exchange edited twice back to version 1 of 3, the card following', () => {
    let chat = chatOf([user('first question'), answer('first answer'), user('later'), answer('later answer')]);
    chat = edit(chat, 0, 'second question', 'second answer', 1000);
    chat = edit(chat, 0, 'third question', 'third answer', 2000);
    const groupId = chat.messages[0].editGroupId!;
    expect(groupId).toBe('c1-0-1000');
    expect(versionSwitcherOf(chat.messages[1])).toMatchObject({ index: 2, count: 3, label: '3/3' });

    const first = applyVersion(chat, groupId, 0);
    expect(first.messages.slice(0, 2).map((m) => m.text)).toEqual(['first question', 'first answer']);
    expect(versionSwitcherOf(first.messages[1])).toMatchObject({ label: '1/3', canGoBack: false, canGoForward: true });
    expect(first.messages[3].text).toBe('later answer');
    expect(first.response).toBe('later answer');
  });

  it('inserts a reply for a user message that had none, and the card follows the last answer', () => {
    let chat = chatOf([user('q1'), answer('a1'), user('unanswered')]);
    chat = edit(chat, 2, 'q2 edited', 'a2', 5);
    expect(chat.messages.map((m) => m.text)).toEqual(['q1', 'a1', 'q2 edited', 'a2']);
    expect(chat.messages[3].editVersions).toHaveLength(2);
    const original = applyVersion(chat, chat.messages[2].editGroupId!, 0);
    expect(original.messages.slice(2).map((m) => m.text)).toEqual(['unanswered', '']);
    expect(versionSwitcherOf(original.messages[3])).toMatchObject({ label: '1/2' });
    expect(chat.response).toBe('a2');
  });

  it('counts the longer list of the user message and its reply', () => {
    const chat = chatOf([
      { ...user('q'), editVersions: [] },
      { ...answer('a'), editVersions: [answer('a0') as never, answer('a1') as never] },
    ]);
    expect(nextEditVersionIndex(chat, 0)).toBe(2);
  });
});
