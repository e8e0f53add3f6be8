// The first message of a new chat: to one agent, to Auto, or the question of a
// Roundtable (whose participants are chosen next).
import { detectLanguage } from '../../../i18n/detectLanguage';
import { attachmentSignature, usableAttachments } from '../../chats/attachments';
import { displayText } from '../../chats/chatText';
import { stableRequestId } from '../../chats/stableRequestId';
import type { AgentEntry, ChatMessage } from '../../chats/types';
import { autoDefaultAgent } from '../autoRouting';
import { adoptStored } from '../chatBridge';
import { contentOf } from '../completion';
import { newChatKey } from '../duplicateGuard';
import type { NewChatOptions, RoutingConfig, SubmitOutcome } from '../engineTypes';
import { EMPTY_ANSWER, FALLBACK_NEW_CHAT } from '../failures';
import { appendAnswer } from '../steps/appendAnswer';
import { askTarget, type Target } from '../steps/askTarget';
import { answeredChat } from '../steps/chatRouting';
import type { SendingContext } from '../steps/context';
import { failNewOrFollowUp } from './failNewOrFollowUp';
import { questionMessage } from './followUpMessage';
import { newChatRecord, type NewChatPlan } from './newChatRecord';
import { openSignInChat } from './signInChat';

/** "auto" and "all" stand for themselves; an unknown agent falls back to the default target. */
function resolveTarget(config: RoutingConfig, wanted: string | null | undefined, isSignedIn: boolean) {
  let targetId = wanted ?? '';
  let agent: AgentEntry | null = null;
  if (targetId !== 'auto' && targetId !== 'all') {
    agent = config.agents.find((a) => a.id === targetId) ?? null;
    if (!agent) targetId = isSignedIn ? 'auto' : 'all';
  }
  return { targetId, agent };
}

/** The first text sets the interface language when none has been established. */
function adoptFirstLanguage(ctx: SendingContext, text: string, organization: number | null, isSignedIn: boolean): void {
  const { deps } = ctx;
  if (!text || deps.language.isDecided()) return;
  const detected = detectLanguage(text);
  deps.language.adopt(detected);
  if (isSignedIn && organization != null) {
    deps.api
      .putSettings(organization, { userLanguage: detected })
      .catch((error) => deps.log('[CommandInput] Failed to persist Pelko language:', error));
  }
}

async function bindNewThread(ctx: SendingContext, chatTitle: string, organizationId: number | null, id: string) {
  try {
    return await ctx.deps.bridge.bindThread(chatTitle, organizationId, id);
  } catch (error) {
    ctx.deps.log('[CommandInput] Failed to bootstrap backend conversation for chat:', error);
    return null;
  }
}

export async function submitNew(ctx: SendingContext, rawText: string, options: NewChatOptions = {}): Promise<SubmitOutcome> {
  const { deps } = ctx;
  const text = rawText.trim();
  const attachments = usableAttachments(options.attachments);
  if (!text && !attachments.length) return 'ignored';
  const config = deps.config();
  const isSignedIn = ctx.signedIn();

  const { targetId, agent } = resolveTarget(config, options.targetId, isSignedIn);
  const autoOrganizationId = 'autoOrganizationId' in options ? (options.autoOrganizationId ?? null) : config.organizationId;
  const signature = attachmentSignature(attachments);
  if (!ctx.guard.admit(newChatKey(targetId, text, signature))) return 'duplicate';

  const interfaceLanguage = deps.language.interfaceLanguage();
  adoptFirstLanguage(ctx, text, autoOrganizationId ?? config.organizationId, isSignedIn);
  if (deps.hooks?.dispatchNewCommand?.(text, attachments)) return 'command';

  const shown = displayText(text, attachments);
  const enabled = config.enabledAgents;
  const autoDefault = autoDefaultAgent(enabled, autoOrganizationId, config.masterModelId);

  if (!isSignedIn && enabled.length === 0) {
    ctx.pending.question = {
      text,
      attachments,
      targetId,
      autoOrganizationId: 'autoOrganizationId' in options ? options.autoOrganizationId : undefined,
      participants: options.participants ? [...options.participants] : null,
    };
    openSignInChat(ctx, text, attachments, shown);
    return 'sign-in';
  }
  if (agent && !ctx.isEnabled(agent)) {
    deps.notifyError(ctx.t(interfaceLanguage, 'Agent is not available'));
    return 'refused';
  }
  if (!agent && enabled.length === 0) {
    deps.notifyError(ctx.t(interfaceLanguage, 'No enabled agents found'));
    return 'refused';
  }

  const isAuto = targetId === 'auto';
  const isRoundtable = targetId === 'all';
  const chatTitle = isRoundtable ? 'Consensus' : isAuto ? 'Auto' : agent!.name;
  const wanted = options.participants ?? config.lastParticipants;
  let participants = isRoundtable ? enabled.filter((a) => wanted.includes(a.id)) : [];
  if (isRoundtable && participants.length === 0) participants = [...enabled];

  const id = ctx.newChatId();
  const bindOrganization =
    agent?.organizationId ?? autoDefault?.organizationId ?? participants[0]?.organizationId ?? config.organizationId;
  const binding = await bindNewThread(ctx, chatTitle, bindOrganization, id);
  if (isRoundtable) config.saveParticipants(participants.map((a) => a.id));

  const language = text ? detectLanguage(text) : interfaceLanguage;
  const requestId = stableRequestId('new', ctx.userId(), targetId, text, signature);
  const userMessage = questionMessage(ctx, text, attachments, requestId, {
    conversationId: binding?.conversationId ?? null,
    contactId: binding?.contactId ?? null,
  });
  const plan: NewChatPlan = {
    id,
    targetId,
    agent,
    owner: agent ?? autoDefault,
    chatTitle,
    shown,
    participants,
    enabledCount: enabled.length,
    binding,
    language,
  };
  deps.store.appendChat(newChatRecord(ctx, plan, userMessage));
  deps.view.openChat(id);
  deps.view.clearComposer(null, 'all');
  if (!isRoundtable) deps.view.focusComposer();

  if (isRoundtable) {
    const stored = await deps.bridge.storeMessage(chatTitle, bindOrganization, id, 'user', text, null, { requestId, attachments });
    if (stored) ctx.update(id, (c) => adoptStored(c, requestId, 'user', stored));
    return 'sent';
  }

  const target: Target = isAuto
    ? { kind: 'auto', organizationId: autoOrganizationId ?? autoDefault?.organizationId ?? null, fallback: autoDefault, mode: 'new' }
    : { kind: 'agent', agent: agent! };
  await askFirst(ctx, target, plan, userMessage, requestId);
  return 'sent';
}

async function askFirst(ctx: SendingContext, target: Target, plan: NewChatPlan, userMessage: ChatMessage, requestId: string) {
  const { id, language } = plan;
  const outcome = await askTarget(ctx.answers, target, {
    chatId: id,
    threadKey: id,
    messages: [contentOf(userMessage)],
    requestId,
    text: userMessage.text,
    language,
    emptyAnswer: EMPTY_ANSWER,
  });
  if (outcome.aborted) return;
  if (!outcome.ok) {
    failNewOrFollowUp(ctx, { chatId: id, requestId, language, fallback: FALLBACK_NEW_CHAT }, outcome.error);
    return;
  }
  appendAnswer(
    ctx.answers,
    {
      chatId: id,
      requestId,
      settle: answeredChat(ctx.answers, language),
      readFailure:
        target.kind === 'auto'
          ? '[CommandInput] Failed to keep new Auto chat read:'
          : '[CommandInput] Failed to keep new agent chat read:',
    },
    outcome.value,
  );
}
