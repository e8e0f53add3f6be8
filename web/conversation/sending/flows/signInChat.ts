// A guest's question with no agent to answer it: a sign-in chat that holds the
// question and asks the guest to log in.
import { detectLanguage } from '../../../i18n/detectLanguage';
import { cardTitle } from '../../chats/chatText';
import { PSEUDO_TARGETS, type Attachment } from '../../chats/types';
import type { SendingContext } from '../steps/context';

const GUEST_LINES = [
  'No enabled agents are available yet.',
  'I created this chat, but I cannot know which internal agent and model should answer until you sign in.',
  'Please log in or register below, then I will load the available agents again.',
];

function guestAnswer(ctx: SendingContext, language: string): string {
  if (ctx.deps.hooks?.guestAnswer) return ctx.deps.hooks.guestAnswer(language);
  return GUEST_LINES.map((line) => ctx.t(language, line)).join('\n\n');
}

export function openSignInChat(ctx: SendingContext, text: string, attachments: Attachment[], shown: string): void {
  const { deps } = ctx;
  const id = ctx.newChatId();
  const now = deps.now();
  const language = detectLanguage(text);
  deps.store.appendChat({
    id,
    chatId: id,
    chatTitle: 'Pelko',
    title: cardTitle(shown),
    query: shown,
    response: guestAnswer(ctx, language),
    status: 'ready',
    model: PSEUDO_TARGETS.pelko,
    agentId: 'pelko',
    backendConversationId: null,
    backendGroupId: null,
    backendContactId: null,
    targetType: 'auth',
    unreadCount: 0,
    createdAt: now,
    updatedAt: now,
    messages: [
      { role: 'user', text, timestamp: ctx.stamp(), attachments: attachments.length ? attachments : null },
      { role: 'assistant', text: guestAnswer(ctx, language), timestamp: ctx.stamp(), kind: 'text', backendAgentName: 'Pelko' },
    ],
  });
  deps.view.openChat(id);
  deps.view.clearComposer(null, 'attachments');
  deps.view.showLogin();
}
