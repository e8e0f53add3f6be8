// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, expect, it } from 'vitest';
import { FIRST_ROWS } from '../../render/progressiveRows';
import type { Chat, ChatMessage } from '../chats/types';
import { MessageList } from './MessageList';

afterEach(cleanup);

const message = (role: ChatMessage['role'], text: string): ChatMessage => ({ role, text, timestamp: '2026-01-01T00:00:00Z' });

// A long Auto chat: the routing note belongs to the first question, which is history mounted last.
function longChat(questions: number): Chat {
  const messages = Array.from({ length: questions }, (_, i) => [message('user', `question ${i}`), message('assistant', `answer ${i}`)]).flat();
  return { id: 'long', targetType: 'auto', routingExplanation: 'Auto chose the writer.', status: 'ready', messages } as unknown as Chat;
}

const renderList = (chat: Chat) =>
  render(
    <MessageList
      chat={chat}
      searchQuery=""
      language="en"
      expanded={false}
      t={(phrase) => phrase}
      renderPending={() => null}
      onPreviewImage={() => {}}
      onShowVersion={() => {}}
      onToggleRouting={() => {}}
    />,
  );

it('draws a long chat from its end, then its history above in order, with each row in its place', async () => {
  const chat = longChat(30);
  const view = renderList(chat);
  const questions = () => [...view.container.querySelectorAll('[data-role="user"]')].map((row) => row.textContent);
  expect(view.container.querySelectorAll('[data-role]').length).toBeLessThan(chat.messages.length);
  expect(questions().at(-1)).toBe('question 29');
  expect(view.queryByText('Auto chose the writer.')).toBeNull();

  await waitFor(() => expect(view.container.querySelectorAll('[data-role]')).toHaveLength(chat.messages.length));
  expect(questions()).toEqual(['question 0Auto chose the writer.', ...Array.from({ length: 29 }, (_, i) => `question ${i + 1}`)]);
  await waitFor(() => expect(view.container.querySelector('[data-role="assistant"]')?.textContent).toBe('answer 0'));
  // History mounted late shows its text at once; only the rows drawn with the chat reveal their letters.
  const userRows = [...view.container.querySelectorAll('[data-role="user"]')];
  expect(userRows.map((row) => row.querySelector('.pelko-message-letter') !== null)).toEqual(userRows.map((_, i) => i >= 30 - FIRST_ROWS / 2));
});

it.each([
  ['a Roundtable whose last answer has an author', 'all', [message('user', 'q'), { ...message('assistant', 'a'), backendAgentName: 'Analyst' }, { ...message('assistant', 'd'), backendAgentName: 'Master' }], ['Master']],
  ['a Roundtable still waiting for its decision', 'all', [message('user', 'q'), { ...message('assistant', ''), backendAgentName: 'Master', status: 'pending' }], []],
  ['a Roundtable whose last word is a question', 'all', [{ ...message('assistant', 'a'), backendAgentName: 'Analyst' }, message('user', 'q')], []],
  ['an agent chat', 'agent', [message('user', 'q'), { ...message('assistant', 'a'), backendAgentName: 'Analyst' }], []],
])('tags the closing answer as the decision only in %s', (_, targetType, messages, tagged) => {
  const chat = { id: `tag-${targetType}`, targetType, status: 'ready', messages } as unknown as Chat;
  const view = renderList(chat);
  const tags = [...view.container.querySelectorAll('[data-tag="final-decision"]')];
  expect(tags.map((tag) => tag.parentElement?.firstChild?.textContent)).toEqual(tagged);
  expect(tags.every((tag) => tag.textContent === 'Final decision')).toBe(true);
});
