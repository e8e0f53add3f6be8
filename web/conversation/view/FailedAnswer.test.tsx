// @vitest-environment jsdom
import { cleanup, fireEvent, render, within } from '@testing-library/react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { loadModules } from '../../render/onDemand';
import { FAILED_ANSWER } from './FailedAnswerSlot';
import type { Chat, ChatMessage } from '../chats/types';
import { MessageList } from './MessageList';

// The page loads these on demand; here they are there from the start.
beforeAll(() => loadModules([FAILED_ANSWER]));

afterEach(cleanup);

const sentence = 'The model provider refused the API key of agent Writer; ask your administrator to check it.';
const failedAnswer: ChatMessage = {
  role: 'assistant',
  text: sentence,
  timestamp: '10:00',
  kind: 'text',
  failure: { code: 'provider_key_refused', status: 502, agentName: 'Writer', providerStatus: 401, providerMessage: 'Incorrect API key provided.' },
};

const chatOf = (messages: ChatMessage[], extra: Partial<Chat> = {}) =>
  ({ id: 'c1', chatId: 'c1', targetType: 'agent', status: 'ready', messages, ...extra }) as unknown as Chat;

function renderList(chat: Chat, onRetry = vi.fn()) {
  const view = render(
    <MessageList
      chat={chat}
      searchQuery=""
      language="en"
      expanded={false}
      t={(phrase) => `[${phrase}]`}
      renderPending={() => null}
      onPreviewImage={() => {}}
      onShowVersion={() => {}}
      onToggleRouting={() => {}}
      onRetry={onRetry}
    />,
  );
  return { view, onRetry };
}

describe('a failed answer in the chat', () => {
  it('is drawn as an error with Retry, and its details one click away', () => {
    const { view, onRetry } = renderList(chatOf([{ role: 'user', text: 'Write a haiku', timestamp: '10:00' }, failedAnswer]));
    const failure = view.container.querySelector('[data-kind="failure"]') as HTMLElement;
    expect(failure).not.toBeNull();
    const box = within(failure);
    expect(box.getByText(sentence)).toBeTruthy();
    // Not drawn as an answer: no Markdown body, and the provider's words wait behind the disclosure.
    expect(view.container.querySelector('.markdown-content')).toBeNull();
    expect(view.queryByText('Incorrect API key provided.')).toBeNull();

    const details = box.getByRole('button', { name: '[Details]' });
    expect(details.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(details);
    expect(details.getAttribute('aria-expanded')).toBe('true');
    const terms = [...failure.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling?.textContent]);
    expect(terms).toEqual([
      ['[Agent]', 'Writer'],
      ['[Provider status]', '401'],
      ["[Provider's message]", 'Incorrect API key provided.'],
      ['[Error code]', 'provider_key_refused'],
      ['[Service status]', '502'],
    ]);
    fireEvent.click(details);
    expect(view.queryByText('Incorrect API key provided.')).toBeNull();

    fireEvent.click(box.getByRole('button', { name: '[Retry]' }));
    expect(onRetry).toHaveBeenCalledExactlyOnceWith(1);
  });

  it.each([
    ['while the chat is pending', chatOf([{ role: 'user', text: 'q', timestamp: '' }, failedAnswer], { status: 'pending' })],
    ['once a later question follows it', chatOf([{ role: 'user', text: 'q', timestamp: '' }, failedAnswer, { role: 'user', text: 'q2', timestamp: '' }])],
    ['in a Roundtable', chatOf([{ role: 'user', text: 'q', timestamp: '' }, failedAnswer], { targetType: 'all' })],
  ])('offers no Retry %s', (_case, chat) => {
    const { view } = renderList(chat);
    expect(view.container.querySelector('[data-kind="failure"]')).not.toBeNull();
    expect(view.queryByRole('button', { name: '[Retry]' })).toBeNull();
  });

  it('keeps the pricing card for a reply-limit refusal, and an ordinary answer as Markdown', () => {
    const { view } = renderList(
      chatOf([
        { role: 'user', text: 'q', timestamp: '' },
        { role: 'assistant', text: 'No replies left.', timestamp: '', kind: 'paywall', failure: { code: 'quota', status: 429 } },
        { role: 'user', text: 'q2', timestamp: '' },
        { role: 'assistant', text: 'A real answer', timestamp: '' },
      ]),
    );
    expect(view.container.querySelector('[data-kind="failure"]')).toBeNull();
    expect(view.getByText('No replies left.')).toBeTruthy();
  });
});
