import { describe, expect, it } from 'vitest';
import { displayOrder, searchChats } from './chatOrder';
import type { Chat } from './types';

const chat = (id: string, fields: Partial<Chat> = {}) =>
  ({ id, chatId: id, title: '', query: '', chatTitle: '', model: { id: 'auto', name: 'Auto' }, messages: [], ...fields }) as Chat;

describe('chat list order and search', () => {
  it('puts pins first in pin order, then newest first, falling back to send time and change time', () => {
    const chats = [
      chat('old', { createdAt: 1 }),
      chat('pinned2', { createdAt: 50 }),
      chat('sent', { messages: [{ role: 'user', text: '', timestamp: '', backendSendTime: '1970-01-01T00:00:00.030Z' }] }),
      chat('pinned1', { createdAt: 2 }),
      chat('touched', { updatedAt: 20 }),
    ];
    expect(displayOrder(chats, ['pinned1', 'pinned2', 'deleted']).map((c) => c.id)).toEqual([
      'pinned1',
      'pinned2',
      'sent',
      'touched',
      'old',
    ]);
  });

  it('matches the normalized query against every searchable field', () => {
    const chats = [
      chat('a', { messages: [{ role: 'assistant', text: 'Deploy the   Service', timestamp: '', backendAgentName: 'Ops' }] }),
      chat('b', { responses: [{ modelId: 'x', modelName: 'Critic', providerName: 'Acme', text: '', status: 'ready' }] }),
      chat('c', { title: 'Nothing here' }),
    ];
    expect(searchChats(chats, '  deploy\u200B the service ').map((c) => c.id)).toEqual(['a']);
    expect(searchChats(chats, 'ACME').map((c) => c.id)).toEqual(['b']);
    expect(searchChats(chats, '')).toHaveLength(3);
  });
});
