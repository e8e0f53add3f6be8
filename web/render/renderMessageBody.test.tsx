// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { renderMessageBody, type BodyChat, type BodyMessage, type MessageBodyContext } from './renderMessageBody';
import { messageRowClassName } from './messageRows';

afterEach(cleanup);

const context = (overrides: Partial<MessageBodyContext> = {}): MessageBodyContext => ({
  searchQuery: '',
  language: 'en',
  expanded: false,
  renderPending: ({ readingFiles }) => <div data-testid="pending">{readingFiles ? 'reading' : 'waiting'}</div>,
  renderPaywall: () => <div data-testid="paywall" />,
  ...overrides,
});

const drawn = (chat: BodyChat, message: BodyMessage, ctx = context()) => render(<>{renderMessageBody(chat, message, 'row-1', ctx)}</>).container;

describe('renderMessageBody', { timeout: 30000 }, () => {
  const user = (text: string, attachments: unknown[] | null = null): BodyMessage => ({ role: 'user', text, attachments });

  it('draws the pending indicator, with the reading step when the last question has files', () => {
    const pending: BodyMessage = { role: 'assistant', text: '', status: 'pending' };
    expect(drawn({ id: 1, messages: [user('q', [{ url: 'u' }]), pending] }, pending).textContent).toBe('reading');
    cleanup();
    expect(drawn({ id: 1, messages: [user('q', [{ url: 'u' }]), user('again'), pending] }, pending).textContent).toBe('waiting');
  });

  it.each<[string, BodyMessage]>([
    ['a paywall message', { role: 'assistant', text: 'anything', kind: 'paywall' }],
    ['a quota refusal in English', { role: 'assistant', text: 'Your Reply Limit has been reached today.' }],
    ['a quota refusal in Russian', { role: 'assistant', text: 'Ваш ЛИМИТ ОТВЕТОВ исчерпан' }],
  ])('draws the pricing card for %s', (_name, message) => {
    expect(drawn({ id: 1, messages: [message] }, message).querySelector('[data-testid="paywall"]')).not.toBeNull();
  });

  it('draws user text plainly, marked and revealed, in a pre-wrap container with its step', () => {
    const message = user('say <b>Hello</b>\n  world');
    const container = drawn({ id: 1, messages: [message] }, message, context({ searchQuery: 'hello' }));
    const body = container.firstElementChild as HTMLElement;
    expect(body.className).toContain('pelko-message-reveal');
    expect(body.className).toContain('whitespace-pre-wrap');
    expect(body.style.getPropertyValue('--pelko-message-letter-step')).toBe('8.0ms');
    expect(body.querySelector('b')).toBeNull();
    expect(body.textContent).toBe('say <b>Hello</b>\n  world');
    expect([...body.querySelectorAll('mark')].map((m) => m.textContent)).toEqual(['Hello']);
    expect(body.querySelectorAll('mark .pelko-message-letter')).toHaveLength(5);
    expect(body.querySelectorAll('.pelko-message-letter')).toHaveLength(message.text!.length);
  });

  it('renders other answers as Markdown in the same container', async () => {
    const answer: BodyMessage = { role: 'assistant', text: '**bold** answer' };
    const container = drawn({ id: 'c7', messages: [answer] }, answer);
    expect((container.firstElementChild as HTMLElement).className).toContain('pelko-message-reveal');
    await waitFor(() => expect(container.querySelector('.markdown-content strong')).not.toBeNull(), { timeout: 20000 });
  });
});

describe('messageRowClassName', () => {
  it.each([
    [{}, 'pelko-message-row'],
    [{ holdsHtmlPreview: true }, 'pelko-message-row pelko-message-row--html-preview'],
    [{ stickyAuthor: true }, 'pelko-message-row pelko-message-row--sticky-author'],
  ])('%j', (traits, className) => {
    expect(messageRowClassName(traits)).toBe(className);
  });
});
