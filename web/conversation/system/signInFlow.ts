// The sign-in chat: opened for a guest's question or by the shared chat's
// "Log in" and "Register" buttons. It explains why nothing can answer yet and
// shows the sign-in form; the main input waits until the user has signed in.
import { detectLanguage } from '../../i18n/detectLanguage';
import type { Chat } from '../chats/types';
import type { SystemFlowContext, SystemFlowDefinition } from './systemFlows';

export const SIGN_IN_FLOW = 'auth';
export const SIGN_IN_FORM_BODY = 'signInForm';

export const GUEST_LINES = [
  'No enabled agents are available yet.',
  'I created this chat, but I cannot know which internal agent and model should answer until you sign in.',
  'Please log in or register below, then I will load the available agents again.',
] as const;

/** The guest explanation in a language, blank lines between its lines. */
export function guestAnswer(language: string, translate: SystemFlowContext['translate']): string {
  return GUEST_LINES.map((line) => translate(language, line)).join('\n\n');
}

/** The guest explanation in the language of the text that opened the chat. */
export function guestExplanation(query: string, ctx: Pick<SystemFlowContext, 'translate'>): string {
  return guestAnswer(detectLanguage(query), ctx.translate);
}

/** A question's chat is titled by its first three words; the buttons' chats are "Pelko". */
export function signInChatTitle(query: string): string {
  const words = query.trim().split(/\s+/).filter(Boolean);
  if (!words.length || query === 'Log in' || query === 'Register') return 'Pelko';
  return words.slice(0, 3).join(' ');
}

export function isSignInChat(chat: Pick<Chat, 'targetType' | 'pelkoFlow'>): boolean {
  return chat.targetType === 'auth' && (!chat.pelkoFlow || chat.pelkoFlow === SIGN_IN_FLOW || chat.pelkoFlow === 'sharedMessage');
}

export const signInFlow: SystemFlowDefinition = {
  kind: SIGN_IN_FLOW,
  // Sign-in chats carry no flow name; shared-message chats join them once signed out.
  recordsFlowName: false,
  owns: isSignInChat,
  chatTitle: (query) => signInChatTitle(query),
  flowText: (query, ctx) => guestExplanation(query, ctx),
  card: {
    icon: 'signIn',
    title: (ctx) => ctx.translate(ctx.interfaceLanguage, 'Sign in to continue'),
    subtitle: (ctx) => ctx.translate(ctx.interfaceLanguage, 'Pelko can load the right agents only after authentication.'),
  },
  body: () => SIGN_IN_FORM_BODY,
  lockedComposerPlaceholder: (ctx) => (ctx.signedIn ? null : 'Log in to continue'),
  answer(_chat, _text, ctx) {
    if (ctx.signedIn) {
      return {
        type: 'reply',
        text: ctx.translate(ctx.interfaceLanguage, 'You are already logged in. Choose a command or start a new chat.'),
      };
    }
    return { type: 'refuse', notice: ctx.translate(ctx.interfaceLanguage, 'Please log in or register below to continue.') };
  },
};
