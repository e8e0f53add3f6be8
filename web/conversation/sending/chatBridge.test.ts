import { describe, expect, it, vi } from 'vitest';
import type { Chat } from '../chats/types';
import { adoptStored, createChatBridge, type SignedInUser } from './chatBridge';
import type { ConversationApi, StoreMessageBody } from './conversationApi';

function setup(user: SignedInUser | null = { id: 42, displayName: '', email: 'a@b.c' }) {
  let contacts = 0;
  const api = {
    createContact: vi.fn(async () => ({ id: 100 + contacts++ })),
    createConversation: vi.fn(async (..._args: unknown[]): Promise<{ id: number; groupId: number }> => ({ id: 7, groupId: 8 })),
    storeMessage: vi.fn(async (conversationId: number, _body: StoreMessageBody) => ({ id: 55, conversationId, senderId: 100, sendTime: 'T', attachments: [] })),
  };
  const log = vi.fn();
  const bridge = createChatBridge({ api: api as unknown as ConversationApi, currentUser: () => user, now: () => 0, log });
  return { api, bridge, log };
}

describe('chat-message bridge', () => {
  it('shares one contact and conversation request among concurrent binds', async () => {
    const { api, bridge } = setup();
    const [a, b] = await Promise.all([bridge.bindThread('Auto', 1, 't1'), bridge.bindThread('Auto', 1, 't1')]);
    expect(a).toEqual({ conversationId: 7, groupId: 8, contactId: 100 });
    expect(b).toEqual(a);
    expect(api.createContact).toHaveBeenCalledExactlyOnceWith({
      externalId: 'admin_id:42:thread:t1',
      name: 'a@b.c',
      email: 'a@b.c',
      organizationId: 1,
    });
    expect(api.createConversation).toHaveBeenCalledTimes(1);
  });

  it('forgets a failed request so the next bind tries again', async () => {
    const { api, bridge } = setup();
    api.createConversation.mockRejectedValueOnce(new Error('down'));
    await expect(bridge.bindThread('Auto', 1, 't1')).rejects.toThrow('down');
    await expect(bridge.bindThread('Auto', 1, 't1')).resolves.toMatchObject({ conversationId: 7 });
    expect(api.createContact).toHaveBeenCalledTimes(1);
    expect(api.createConversation).toHaveBeenCalledTimes(2);
  });

  it.each([
    [null, 'Missing auth session for chat-message bridge.'],
    [{ id: ' ' }, 'Missing admin user id for chat-message bridge.'],
  ])('refuses to bind for %j', async (user, message) => {
    const { bridge, log } = setup(user as SignedInUser | null);
    await expect(bridge.bindThread('Auto', 1, 't')).rejects.toThrow(message);
    await expect(bridge.storeMessage('Auto', 1, 't', 'user', 'x', null)).resolves.toBeNull();
    expect(log).toHaveBeenCalledWith('[CommandInput] Failed to persist message to chat-message:', expect.any(Error));
  });

  it('stores with a manual request id by default and the stored ids are adopted', async () => {
    const { api, bridge } = setup();
    const stored = await bridge.storeMessage('Auto', 1, 't1', 'user', 'hello', 3, { attachments: [] });
    const body = api.storeMessage.mock.calls[0][1];
    expect(body).toMatchObject({ senderId: 100, agentId: null, attachments: null, sourceUrl: null });
    expect(body.requestId).toMatch(/^[0-9a-f-]{36}$/);
    const chat = { backendConversationId: null, messages: [{ role: 'user', text: 'hello', timestamp: '', backendRequestId: body.requestId }] } as unknown as Chat;
    const adopted = adoptStored(chat, body.requestId, 'user', stored!);
    expect(adopted.backendConversationId).toBe(7);
    expect(adopted.messages[0]).toMatchObject({ backendMessageId: 55, backendSenderId: 100, backendSendTime: 'T' });
  });
});
