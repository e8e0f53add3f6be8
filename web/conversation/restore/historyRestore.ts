// The restore of the chat list from the account service: once per signed-in
// user and page life, when the view is free to be replaced. The first page
// replaces the list; older pages follow in the background and are added, so
// no stored conversation drops out of the app.
import type { ChatStore } from '../chats/chatStore';
import type { Logger, Timers } from '../chats/effects';
import type { RoundtableMode } from '../chats/roundtableStorage';
import type { AgentEntry, Chat } from '../chats/types';
import {
  creditConversationIds,
  readCreditsList,
  readHistoryPage,
  type CreditsMap,
  type HistoryConversation,
} from './historyRecords';
import type { RestoreComputer } from './restoreComputer';
import { restoreAgentOf, type RestoreInput } from './restoreInput';
import { chatsToResume } from './resumeKeys';

export const HISTORY_PAGE_SIZE = 50;
export const RECHECK_MS = 250;
/** A guard against a service that keeps answering with more pages. */
export const MAX_HISTORY_PAGES = 400;

export const RESTORE_FAILED = '[CommandInput] Failed to restore Pelko chats:';
export const CREDITS_FAILED = '[CommandInput] Failed to restore message credit totals:';
export const OLDER_PAGES_FAILED = '[CommandInput] Failed to restore older Pelko chats:';

export interface HistoryApi {
  history(userId: string, page: number, size: number): Promise<unknown>;
  messageCredits(conversationIds: readonly number[]): Promise<unknown>;
}

export interface HistoryRestoreDeps {
  api: HistoryApi;
  compute: RestoreComputer;
  store: ChatStore;
  /** The signed-in user's id as text; empty when signed out. */
  currentUserId(): string;
  /** Agents loaded and settings initialised, nothing loading, no agent chat or ticket open. */
  ready(): boolean;
  agents(): readonly AgentEntry[];
  enabledAgentIds(): readonly string[];
  readMarkers(): Readonly<Record<string, string>>;
  startedRoundtables(): readonly string[];
  roundtableModes(): Readonly<Record<string, RoundtableMode>>;
  instructionOf?(agent: AgentEntry): string | null;
  translate(language: string, key: string): string;
  /** After the list was replaced: resolve the server pins, clear drafts and tickets, close the open chat, forget bindings. */
  afterReplace(chats: readonly Chat[]): void;
  /** After older chats were added (pins may name them). */
  afterAdd?(chats: readonly Chat[]): void;
  /** Every older page is in (or paging gave up): pins naming no chat can be dropped now. */
  afterAllPages?(chats: readonly Chat[]): void;
  /** Hands an interrupted reply to the sending engine's resume. */
  resume(chatId: string, key: string): void;
  resumedKeys: { has(key: string): boolean; add(key: string): void };
  timers: Timers;
  now(): number;
  log: Logger;
  locale?: string;
  pageSize?: number;
}

type Marker = 'to-restore' | 'restoring' | 'restored';

export interface HistoryRestore {
  /** Call whenever the session, the open chat or ticket, or the loading state changes. */
  request(): void;
  isRestoring(): boolean;
  isRestored(userId: string): boolean;
  /** Resolves when the older pages of the last restore have all been added (or given up). */
  olderPagesDone(): Promise<void>;
  /** Told whenever a user's restore starts or ends. */
  /** A restore for the user is queued or running: the list is about to be replaced. */
  isBusy(userId: string): boolean;
  subscribe(listener: () => void): () => void;
  /** Stops waiting for the preconditions; the next request starts again. */
  dispose(): void;
}

export function createHistoryRestore(deps: HistoryRestoreDeps): HistoryRestore {
  const markers = new Map<string, Marker>();
  const listeners = new Set<() => void>();
  const setMarker = (userId: string, marker: Marker | null) => {
    if (marker) markers.set(userId, marker);
    else markers.delete(userId);
    for (const listener of [...listeners]) listener();
  };
  const pageSize = deps.pageSize ?? HISTORY_PAGE_SIZE;
  let recheck: unknown = null;
  let olderPages: Promise<void> = Promise.resolve();
  let presentAtFirstTry: Set<string> | null = null;

  const stillCurrent = (userId: string) => deps.currentUserId() === userId;

  async function creditsFor(conversations: readonly HistoryConversation[]): Promise<CreditsMap> {
    const ids = creditConversationIds(conversations);
    if (!ids.length) return {};
    try {
      return readCreditsList(await deps.api.messageCredits(ids));
    } catch (error) {
      deps.log(CREDITS_FAILED, error);
      return {};
    }
  }

  function inputOf(conversations: readonly HistoryConversation[], credits: CreditsMap, only?: number[]): RestoreInput {
    return {
      conversations,
      credits,
      agents: deps.agents().map(restoreAgentOf),
      enabledAgentIds: [...deps.enabledAgentIds()],
      readMarkers: { ...deps.readMarkers() },
      startedRoundtables: [...deps.startedRoundtables()],
      roundtableModes: { ...deps.roundtableModes() },
      now: deps.now(),
      locale: deps.locale,
      ...(only ? { onlyConversationIds: only } : {}),
    };
  }

  /** Swaps the plain agent copies for the live entries and fills texts that need the phrase tables. */
  function finish(chats: readonly Chat[]): Chat[] {
    const agents = deps.agents();
    const byId = new Map(agents.map((a) => [a.id, a]));
    return chats.map((chat) => {
      let next = chat;
      const live = 'agentId' in chat.model ? byId.get(chat.model.id) : undefined;
      if (live) next = { ...next, model: live };
      if (next.routingLanguage && next.routingExplanation) {
        next = { ...next, routingExplanation: deps.translate(next.routingLanguage, next.routingExplanation) };
      }
      if (next.selectionInfo && deps.instructionOf) {
        const byNumeric = new Map(agents.map((a) => [a.agentId, a]));
        const selectedModels = next.selectionInfo.selectedModels.map((entry) => {
          const agent = byNumeric.get(entry.id);
          return agent ? { ...entry, prompt: deps.instructionOf!(agent) ?? entry.prompt } : entry;
        });
        next = { ...next, selectionInfo: { ...next.selectionInfo, selectedModels } };
      }
      return next;
    });
  }

  function resumeDue(chats: readonly Chat[]): void {
    for (const { chatId, key } of chatsToResume(chats, deps.now())) {
      if (deps.resumedKeys.has(key)) continue;
      deps.resumedKeys.add(key);
      deps.resume(chatId, key);
    }
  }

  async function addOlderPages(userId: string, first: HistoryConversation[], firstCredits: CreditsMap, known: Set<string>) {
    const all = [...first];
    const seen = new Set(first.map((c) => c.conversationId));
    let credits = firstCredits;
    let lastPageLength = first.length;
    // The next page is asked for while this one is being restored.
    const ask = (page: number) => {
      const answer = deps.api.history(userId, page, pageSize);
      answer.catch(() => {});
      return answer;
    };
    let next = lastPageLength >= pageSize ? ask(1) : null;
    for (let page = 1; next && page < MAX_HISTORY_PAGES; page += 1) {
      let fresh: HistoryConversation[];
      try {
        const list = readHistoryPage(await next);
        lastPageLength = list.length;
        next = lastPageLength >= pageSize && page + 1 < MAX_HISTORY_PAGES ? ask(page + 1) : null;
        fresh = list.filter((c) => !seen.has(c.conversationId));
      } catch (error) {
        deps.log(OLDER_PAGES_FAILED, error);
        return;
      }
      if (!stillCurrent(userId)) return;
      // A page with nothing new means the service repeats itself; stop rather than loop.
      if (!fresh.length) return;
      for (const c of fresh) seen.add(c.conversationId);
      all.push(...fresh);
      credits = { ...credits, ...(await creditsFor(fresh)) };
      let restored: Chat[];
      try {
        restored = finish(await deps.compute(inputOf(all, credits, fresh.map((c) => c.conversationId))));
      } catch (error) {
        deps.log(OLDER_PAGES_FAILED, error);
        return;
      }
      if (!stillCurrent(userId)) return;
      const added = restored.filter((chat) => !known.has(chat.id));
      for (const chat of restored) known.add(chat.id);
      if (!added.length) continue;
      const present = new Set(deps.store.getChats().map((chat) => chat.id));
      const toAdd = added.filter((chat) => !present.has(chat.id));
      if (!toAdd.length) continue;
      deps.store.setChats([...deps.store.getChats(), ...toAdd]);
      deps.afterAdd?.(deps.store.getChats());
      resumeDue(toAdd);
    }
  }

  /** Chats started while the history was read that it does not hold yet: they stay. */
  function chatsMadeSince(present: ReadonlySet<string>, restored: readonly Chat[]): Chat[] {
    const ids = new Set(restored.map((chat) => chat.id));
    const conversations = new Set<number | null>(restored.map((chat) => chat.backendConversationId).filter((id) => id != null));
    return deps.store
      .getChats()
      .filter((chat) => !present.has(chat.id) && !ids.has(chat.id) && !conversations.has(chat.backendConversationId));
  }

  async function run(userId: string): Promise<void> {
    setMarker(userId, 'restoring');
    // Chats made after the first try are the user's own, even across a retry.
    const present = (presentAtFirstTry ??= new Set(deps.store.getChats().map((chat) => chat.id)));
    try {
      const first = readHistoryPage(await deps.api.history(userId, 0, pageSize));
      const credits = await creditsFor(first);
      const chats = finish(await deps.compute(inputOf(first, credits)));
      if (!stillCurrent(userId)) {
        presentAtFirstTry = null;
        setMarker(userId, null);
        return;
      }
      if (!deps.ready()) {
        // A chat was opened while the history was read: replacing the list now
        // would close it under the user, so read the history again once it is closed.
        setMarker(userId, 'to-restore');
        recheck = deps.timers.setTimeout(attempt, RECHECK_MS);
        return;
      }
      deps.store.setChats([...chatsMadeSince(present, chats), ...chats]);
      presentAtFirstTry = null;
      setMarker(userId, 'restored');
      deps.afterReplace(chats);
      resumeDue(chats);
      olderPages = addOlderPages(userId, first, credits, new Set(chats.map((chat) => chat.id))).finally(() => {
        if (stillCurrent(userId)) deps.afterAllPages?.(deps.store.getChats());
      });
    } catch (error) {
      deps.log(RESTORE_FAILED, error);
      presentAtFirstTry = null;
      setMarker(userId, null);
    }
  }

  function attempt(): void {
    recheck = null;
    const userId = deps.currentUserId();
    if (!userId || markers.get(userId) !== 'to-restore') return;
    if (!deps.ready()) {
      recheck = deps.timers.setTimeout(attempt, RECHECK_MS);
      return;
    }
    void run(userId);
  }

  return {
    request() {
      const userId = deps.currentUserId();
      if (!userId) return;
      const marker = markers.get(userId);
      if (marker === 'restored' || marker === 'restoring') return;
      markers.set(userId, 'to-restore');
      if (recheck === null) attempt();
    },
    isRestoring: () => [...markers.values()].includes('restoring'),
    isBusy: (userId) => markers.get(userId) === 'to-restore' || markers.get(userId) === 'restoring',
    isRestored: (userId) => markers.get(userId) === 'restored',
    olderPagesDone: () => olderPages,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispose() {
      if (recheck !== null) deps.timers.clearTimeout(recheck);
      recheck = null;
    },
  };
}
