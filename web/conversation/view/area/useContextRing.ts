// The context ring of the open chat: how full its context is and what the next
// request costs, read again on every answer and, while it is pinned open or
// the chat is pending, every 30 seconds.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { AccountState } from '../../../account/accountStore';
import type { AgentEntry } from '../../../account/agents';
import { effectiveInstruction } from '../../../account/configurationSelectors';
import type { Chat } from '../../chats/types';
import { fetchContextUsage } from '../../composer/accountUploads';
import {
  chatRequestCredits,
  contextLabel,
  contextModelOf,
  creditCountText,
  requestCreditsText,
  type ContextUsage,
} from '../../composer/requestCredits';

const CONTEXT_POLL_MS = 30_000;

export interface ContextRingInputs {
  state: AccountState;
  openChat: Chat | null;
  signedIn: boolean;
  visible: boolean;
  language: string;
  t(phrase: string, values?: Record<string, unknown> | null): string;
}

export function useContextRing(inputs: ContextRingInputs) {
  const { state, openChat, signedIn, visible, language, t } = inputs;
  const [pinned, setPinned] = useState(false);
  const [contextUsage, setContextUsage] = useState<Record<number, ContextUsage>>({});
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const weightContext = useMemo(
    () => ({ catalog: state.catalog, skills: state.skills, instructionOf: (agent: AgentEntry) => effectiveInstruction(agent as never, state.agentStates) }),
    [state.catalog, state.skills, state.agentStates],
  );
  const creditsWord = (count: number) => creditCountText(count, language, (phrase) => t(phrase));
  const boundChat = signedIn && openChat && openChat.backendConversationId != null && openChat.targetType !== 'auth' ? openChat : null;
  const usage = boundChat ? (contextUsage[boundChat.backendConversationId!] ?? null) : null;
  const creditsNumber = boundChat
    ? chatRequestCredits(boundChat, { ...weightContext, agents: state.agents as AgentEntry[], masterModelId: state.masterModelId })
    : null;
  const label = contextLabel(usage, requestCreditsText(creditsNumber, language, (phrase) => t(phrase)), (phrase, values) => t(phrase, values));

  const conversationId = boundChat?.backendConversationId ?? null;
  const contextModel = boundChat ? contextModelOf(boundChat) : '';
  const poll = !!boundChat && visible && (pinned || boundChat.status === 'pending');
  const loadUsage = useCallback(() => {
    if (conversationId == null) return;
    fetchContextUsage(conversationId, contextModel).then(
      (record) => {
        if (mounted.current && record && typeof record === 'object') setContextUsage((current) => ({ ...current, [conversationId]: record as ContextUsage }));
      },
      (error) => console.warn('[CommandInput] Failed to load context usage:', error),
    );
  }, [conversationId, contextModel]);
  useEffect(() => {
    loadUsage();
  }, [loadUsage, boundChat?.messages.length, boundChat?.status]);
  useEffect(() => {
    if (!poll) return;
    const timer = window.setInterval(loadUsage, CONTEXT_POLL_MS);
    return () => window.clearInterval(timer);
  }, [poll, loadUsage]);

  return { shown: boundChat !== null, usage, label, pinned, setPinned, weightContext, creditsWord };
}
