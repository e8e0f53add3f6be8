// The product's scripted chats besides sign-in: invitations, the desktop
// download, the phone install guide, feedback, and invite requests for a
// shared chat. Exchanges that call the account service answer "custom" and
// run in systemActions.
import type { InstallGuideTexts } from '../../i18n/tableTypes';
import type { SystemFlowContext, SystemFlowDefinition } from './systemFlows';

export const INVITE_FLOW = 'invite';
export const DOWNLOAD_FLOW = 'download';
export const INSTALL_FLOW = 'install';
export const FEEDBACK_FLOW = 'feedback';
export const SHARED_INVITE_FLOW = 'sharedInvite';

export const DOWNLOAD_BODY = 'downloadButton';
export const INSTALL_BODY = 'installGuide';
export const INVITE_HINT_BODY = 'inviteHint';
export const FEEDBACK_HINT_BODY = 'feedbackHint';

/** A local part, an at sign, a dotted domain and a final label of two or more letters. */
const EMAIL = /^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}$/;

export function isEmailAddress(text: string): boolean {
  return EMAIL.test(text.trim());
}

export type InstallDevice = 'ios' | 'android' | 'generic';

export function installDevice(userAgent: string, platform: string, maxTouchPoints: number): InstallDevice {
  const ua = userAgent.toLowerCase();
  const pf = platform.toLowerCase();
  if (ua.includes('android')) return 'android';
  if (/iphone|ipod/.test(ua) || /iphone|ipod/.test(pf) || (pf.includes('mac') && maxTouchPoints > 1 && ua.includes('mobile'))) {
    return 'ios';
  }
  return 'generic';
}

/** The install guide's texts for the device, in the interface language. */
export type InstallGuideOf = (language: string, device: InstallDevice) => InstallGuideTexts;

const tr = (ctx: SystemFlowContext, key: string, values?: Record<string, unknown>) =>
  ctx.translate(ctx.interfaceLanguage, key, values);

const productCard = (title: string, subtitle: (ctx: SystemFlowContext) => string) => ({
  icon: 'product' as const,
  title: (ctx: SystemFlowContext) => tr(ctx, title),
  subtitle,
});

export const inviteFlow: SystemFlowDefinition = {
  kind: INVITE_FLOW,
  chatTitle: (_q, ctx) => tr(ctx, 'Invite teammate'),
  flowText: (_q, ctx) => tr(ctx, 'Invite someone to {project}', { project: ctx.projectName || tr(ctx, 'current project') }),
  card: productCard('Invite teammate', (ctx) =>
    tr(ctx, 'Current project: {project}.', { project: ctx.projectName || tr(ctx, 'current project') }),
  ),
  body: () => INVITE_HINT_BODY,
  answer(_chat, text, ctx) {
    if (!text) return { type: 'refuse', notice: tr(ctx, 'Enter a teammate email.') };
    if (!isEmailAddress(text)) return { type: 'reply', text: tr(ctx, 'Enter a valid email address.') };
    if (ctx.projectId == null) return { type: 'refuse', notice: tr(ctx, 'No active project is available yet.') };
    return { type: 'custom' };
  },
};

export const downloadFlow: SystemFlowDefinition = {
  kind: DOWNLOAD_FLOW,
  chatTitle: (_q, ctx) => tr(ctx, 'Download MacOS app'),
  flowText: (_q, ctx) =>
    tr(ctx, 'The installation package is ready. Click the button below to download the native Command Bar for macOS.'),
  card: productCard('Download MacOS app', (ctx) => tr(ctx, 'Native Pelko command bar for macOS.')),
  body: () => DOWNLOAD_BODY,
  answer: (_chat, _text, ctx) => ({
    type: 'reply',
    text: tr(ctx, 'The macOS app package is ready above. Use the Download button to get it.'),
  }),
};

export function createInstallFlow(guideOf: InstallGuideOf, device: () => InstallDevice): SystemFlowDefinition {
  return {
    kind: INSTALL_FLOW,
    chatTitle: (_q, ctx) => tr(ctx, 'Install to my phone'),
    flowText: (_q, ctx) => guideOf(ctx.interfaceLanguage, device()).assistantText,
    card: {
      icon: 'product',
      title: (ctx) => tr(ctx, 'Install to my phone'),
      subtitle: (ctx) => guideOf(ctx.interfaceLanguage, device()).subtitle,
    },
    body: () => INSTALL_BODY,
    answer: (_chat, _text, ctx) => ({ type: 'reply', text: tr(ctx, 'The iPhone installation steps are ready above.') }),
  };
}

export const feedbackFlow: SystemFlowDefinition = {
  kind: FEEDBACK_FLOW,
  chatTitle: (_q, ctx) => tr(ctx, 'Send feedback'),
  flowText: (_q, ctx) => tr(ctx, 'Feedback, bugs, and ideas for improving Pelko.'),
  card: productCard('Send feedback', (ctx) => tr(ctx, 'Feedback, bugs, and ideas for improving Pelko.')),
  body: () => FEEDBACK_HINT_BODY,
  answer(_chat, text, ctx) {
    if (!text) return { type: 'refuse', notice: tr(ctx, 'Write your feedback before sending.') };
    if (!ctx.signedIn) return { type: 'refuse', notice: tr(ctx, 'Log in to send feedback.') };
    return { type: 'custom' };
  },
};

/** Created by the share card for a chat that cannot be opened; never calls the service. */
export const sharedInviteFlow: SystemFlowDefinition = {
  kind: SHARED_INVITE_FLOW,
  chatTitle: (query) => query || 'Pelko',
  flowText: (query) => query,
  card: {
    icon: 'signIn',
    title: (ctx) => tr(ctx, 'Sign in to continue'),
    subtitle: (ctx) => tr(ctx, 'Pelko can load the right agents only after authentication.'),
  },
  answer: (_chat, text, ctx) =>
    isEmailAddress(text)
      ? { type: 'reply', text: tr(ctx, 'Thanks. I saved the invite request for the project owner.') }
      : { type: 'reply', text: tr(ctx, 'Enter a valid email address.') },
};
