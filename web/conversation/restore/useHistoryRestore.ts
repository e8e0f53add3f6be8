// The history restore bound to the account service and the page: created once,
// asked again whenever the session, the open chat or ticket, or the loading
// state changes.
import { useEffect, useRef, useState } from 'react';
import { chatMessageApi, productApi } from '../../account/apiBase';
import { requestJson } from '../../account/apiClient';
import { translate } from '../../i18n/translate';
import type { ChatStore } from '../chats/chatStore';
import { browserTimers, consoleLogger, type StorageLike } from '../chats/effects';
import { loadReadMarkers } from '../chats/readMarkers';
import { loadRoundtableModes, loadStartedRoundtables } from '../chats/roundtableStorage';
import type { AgentEntry, Chat } from '../chats/types';
import { createHistoryRestore, type HistoryApi, type HistoryRestore } from './historyRestore';
import { createWorkerRestoreComputer } from './restoreComputer';
import { createResumedKeyLog } from './resumeKeys';

/** The history and credits endpoints; a 401 here leaves the session alone. */
export function accountServiceHistoryApi(): HistoryApi {
  const q = encodeURIComponent;
  return {
    history: (userId, page, size) =>
      requestJson(
        `${chatMessageApi}/conversation/history?adminUserId=${q(userId)}&page=${q(page)}&size=${q(size)}`,
        {},
        { clearAuthOn401: false },
      ),
    messageCredits: (ids) => requestJson(`${productApi}/billing/message-credits?conversationIds=${q(ids.join(','))}`),
  };
}

export interface HistoryRestoreWiring {
  store: ChatStore;
  storage: StorageLike;
  /** The signed-in user's id, null when signed out. */
  userId: string | null;
  agents: readonly AgentEntry[];
  enabledAgentIds: readonly string[];
  instructionOf?(agent: AgentEntry): string | null;
  /** Agents loaded (non-empty) with their settings, and no configuration load running. */
  configurationReady: boolean;
  /** An agent, Auto, Roundtable or support chat is open (system chats do not count). */
  nonSystemChatOpen: boolean;
  ticketOpen: boolean;
  /** The interrupted reply of a restored chat (the sending engine's resume). */
  resume(chatId: string, key: string): void;
  /**
   * Resolves the service's pin keys against the list (`adoptServerPins(keys, complete)`): keys of
   * chats on pages still loading stay until `complete`.
   */
  resolvePins(chats: readonly Chat[], complete: boolean): void;
  /** Clears drafts and ticket entries, closes the open chat, forgets thread bindings. */
  resetView(): void;
  interfaceLanguage?: string;
}

/** Starts the restore when its preconditions hold; returns whether it is running. */
export function useHistoryRestore(wiring: HistoryRestoreWiring): { restoring: boolean; restore: HistoryRestore } {
  const latest = useRef(wiring);
  latest.current = wiring;
  const [restoring, setRestoring] = useState(false);
  const [restore] = useState(() =>
    createHistoryRestore({
      api: accountServiceHistoryApi(),
      compute: createWorkerRestoreComputer(),
      store: wiring.store,
      currentUserId: () => (latest.current.userId ?? '').trim(),
      ready: () => {
        const w = latest.current;
        return w.configurationReady && w.agents.length > 0 && !w.nonSystemChatOpen && !w.ticketOpen;
      },
      agents: () => latest.current.agents,
      enabledAgentIds: () => latest.current.enabledAgentIds,
      readMarkers: () => {
        const w = latest.current;
        return loadReadMarkers(w.storage, w.userId ?? '', new Date().toISOString());
      },
      startedRoundtables: () => loadStartedRoundtables(latest.current.storage),
      roundtableModes: () => loadRoundtableModes(latest.current.storage),
      instructionOf: (agent) => latest.current.instructionOf?.(agent) ?? agent.prompt ?? null,
      translate: (language, key) => translate(language, key),
      afterReplace: (chats) => {
        latest.current.resolvePins(chats, false);
        latest.current.resetView();
      },
      afterAdd: (chats) => latest.current.resolvePins(chats, false),
      afterAllPages: (chats) => latest.current.resolvePins(chats, true),
      resume: (chatId, key) => latest.current.resume(chatId, key),
      resumedKeys: createResumedKeyLog(typeof sessionStorage === 'undefined' ? null : sessionStorage),
      timers: browserTimers,
      now: Date.now,
      log: consoleLogger,
    }),
  );

  useEffect(() => {
    const stop = restore.subscribe(() => setRestoring(restore.isRestoring()));
    return () => {
      stop();
      restore.dispose();
    };
  }, [restore]);

  const { userId, configurationReady, nonSystemChatOpen, ticketOpen, agents } = wiring;
  useEffect(() => {
    restore.request();
  }, [restore, userId, configurationReady, nonSystemChatOpen, ticketOpen, agents]);

  return { restoring, restore };
}
