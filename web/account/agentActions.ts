// The two agent actions of the chat views, "Agent settings" and "Save to
// memory", and the agent's memories they show.
import type { Chat } from '../records/chats';
import type { AccountState } from './accountStore';
import type { AgentEntry } from './agents';
import { readAgentSettingsWithin, withAgentSettings } from './agentsSettingsRead';
import { isCancellation } from './apiError';
import { isAgentEntry, type AccountContext } from './configurationContext';
import { enabledAgents } from './configurationSelectors';
import { parseAgentMemories, parseAgentMemory } from './settingsApi';
import { memorySnippetFrom, openSettings } from './settingsDialogState';

export type MemoryChat = Pick<Chat, 'model' | 'agentId'> & { organizationId?: number | null };

export interface AgentActions {
  openAgentSettings(agent: AgentEntry): void;
  readAgentSettings(agent: AgentEntry): Promise<void>;
  saveToMemory(text: string, chat: MemoryChat): Promise<void>;
  loadMemories(agent: AgentEntry): Promise<void>;
  deleteMemory(agent: AgentEntry, memoryId: number | string): Promise<void>;
}

/** The chat's own agent, else an available one of its project or of all; `own` tells which. */
function memoryTarget(ctx: AccountContext, chat: MemoryChat): { agent: AgentEntry; own: boolean } | null {
  const state = ctx.store.get();
  let agent: AgentEntry | undefined;
  if (isAgentEntry(chat.model)) {
    const model = chat.model;
    agent = state.agents.find((a) => a.id === model.id) ?? model;
  } else if (typeof chat.agentId === 'string' && /^\d+:\d+$/.test(chat.agentId)) {
    agent = state.agents.find((a) => a.id === chat.agentId);
  }
  if (agent) return { agent, own: true };
  const available = enabledAgents(state.agents, state.agentStates, state.settingsRecords);
  const organizationId = chat.organizationId ?? ctx.currentOrg(state);
  const fallback = available.find((a) => a.organizationId === organizationId) ?? available[0];
  return fallback ? { agent: fallback, own: false } : null;
}

export function createAgentActions(ctx: AccountContext): AgentActions {
  const { store, env, t } = ctx;

  const updateMemories = (agentEntryId: string, change: Partial<AccountState['memories'][string]>) => {
    const memories = store.get().memories;
    const current = memories[agentEntryId] ?? { loading: false, items: [], error: '' };
    store.update({ memories: { ...memories, [agentEntryId]: { ...current, ...change } } });
  };

  const loadMemories = async (agent: AgentEntry) => {
    updateMemories(agent.id, { loading: true, error: '' });
    try {
      const items = parseAgentMemories(await env.api.agentMemories(agent.organizationId, agent.agentId));
      if (!ctx.disposed) updateMemories(agent.id, { loading: false, items });
    } catch (error) {
      if (ctx.disposed) return;
      env.log('[CommandInput] Failed to load agent memories:', error);
      updateMemories(agent.id, { loading: false, error: t('Failed to load memories') });
    }
  };

  const readAgentSettings = async (agent: AgentEntry) => {
    try {
      const answer = await readAgentSettingsWithin(
        env.api.agentSettings(agent.organizationId, agent.agentId),
        env.timers,
      );
      if (ctx.disposed) return;
      const state = store.get();
      store.update({
        agents: withAgentSettings(
          state.agents,
          agent.organizationId,
          agent.agentId,
          answer,
          state.catalog,
          state.providerIcons,
        ),
      });
    } catch (error) {
      if (ctx.disposed || isCancellation(error)) return;
      env.log('[CommandInput] Failed to load agent settings:', error);
      env.notifyError(t('Failed to load agent settings'));
    }
  };

  const saveToMemory = async (text: string, chat: MemoryChat) => {
    const body = text.trim();
    if (!body) {
      env.notifyError(t('Nothing to save to memory.'));
      return;
    }
    const found = memoryTarget(ctx, chat);
    if (!found) {
      env.notifyError(t('Open an agent chat to save this message to memory.'));
      return;
    }
    const target = found.agent;
    if (!found.own) {
      env.notifySuccess(
        t('No agent selected. Saving memory to {agent}.', {
          agent: target.name || target.organizationName || t('agent'),
        }),
      );
    }
    env.leaveSearchMode?.();
    const snippet = memorySnippetFrom(body, t('Memory snippet'));
    store.update({
      settings: { ...openSettings(store.get().settings, { view: 'snippet', agentId: target.id, snippet }) },
      snippetStatus: 'saving',
    });
    void readAgentSettings(target);
    try {
      const saved = parseAgentMemory(await env.api.addAgentMemory(target.organizationId, target.agentId, snippet));
      if (ctx.disposed) return;
      const list = store.get().memories[target.id]?.items ?? [];
      updateMemories(target.id, { items: saved ? [saved, ...list.filter((m) => m.id !== saved.id)] : list });
      if (store.get().settings.snippet === snippet) store.update({ snippetStatus: 'saved' });
      env.notifySuccess(t('Memory saved'));
      // The service's list is the truth; the saved entry shows until it answers.
      void loadMemories(target);
    } catch (error) {
      if (ctx.disposed) return;
      env.log('[CommandInput] Failed to save memory:', error);
      if (store.get().settings.snippet === snippet) store.update({ snippetStatus: 'failed' });
      env.notifyError(t('Failed to save memory'));
    }
  };

  const deleteMemory = async (agent: AgentEntry, memoryId: number | string) => {
    try {
      await env.api.deleteAgentMemory(agent.organizationId, agent.agentId, memoryId);
      if (ctx.disposed) return;
      const list = store.get().memories[agent.id]?.items ?? [];
      updateMemories(agent.id, { items: list.filter((m) => m.id !== memoryId) });
    } catch (error) {
      if (ctx.disposed) return;
      env.log('[CommandInput] Failed to delete memory:', error);
      env.notifyError(t('Failed to delete memory'));
    }
  };

  const openAgentSettings = (agent: AgentEntry) => {
    env.leaveSearchMode?.();
    store.update({ settings: openSettings(store.get().settings, { view: 'agent', agentId: agent.id }) });
    void readAgentSettings(agent);
    void loadMemories(agent);
  };

  return { openAgentSettings, readAgentSettings, saveToMemory, loadMemories, deleteMemory };
}
