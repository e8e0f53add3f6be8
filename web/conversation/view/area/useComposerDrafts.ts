// The composer's texts, attachments, search state and the chat view state.
// They outlive the bar: taken from the engine, given back on every change.
import { useCallback, useEffect, useState } from 'react';
import type { Attachment } from '../../chats/types';
import { MAIN_DRAFT } from '../../composer/attachmentRules';
import type { ConversationEngine } from '../useConversationEngine';
import { initialViewState, type ChatViewState } from '../viewState';

type Setter<T> = (value: T | ((current: T) => T)) => void;

export interface ComposerDrafts {
  mainText: string;
  setMainText: Setter<string>;
  drafts: Record<string, string>;
  setDrafts: Setter<Record<string, string>>;
  draftAttachments: Record<string, Attachment[]>;
  setDraftAttachments: Setter<Record<string, Attachment[]>>;
  searchMode: boolean;
  setSearchMode: Setter<boolean>;
  searchText: string;
  setSearchText: Setter<string>;
  view: ChatViewState;
  setView: Setter<ChatViewState>;
  /** Empties a chat's draft (null: the main composer): its text and attachments, or the attachments only. */
  clearComposer(scope: string | null, parts: 'all' | 'attachments'): void;
}

export function useComposerDrafts(engine: ConversationEngine): ComposerDrafts {
  const [memory] = useState(() => engine.recall());
  const [mainText, setMainText] = useState(memory.mainText);
  const [drafts, setDrafts] = useState<Record<string, string>>(memory.drafts);
  const [draftAttachments, setDraftAttachments] = useState<Record<string, Attachment[]>>(memory.attachments);
  const [searchMode, setSearchMode] = useState(memory.searchMode);
  const [searchText, setSearchText] = useState(memory.searchText);
  const [view, setView] = useState<ChatViewState>(memory.view ?? initialViewState);
  useEffect(() => {
    engine.remember({ mainText, drafts, attachments: draftAttachments, searchMode, searchText, view });
  }, [engine, mainText, drafts, draftAttachments, searchMode, searchText, view]);

  const clearComposer = useCallback((scope: string | null, parts: 'all' | 'attachments') => {
    const key = scope ?? MAIN_DRAFT;
    if (parts === 'all') {
      if (scope === null) setMainText('');
      else setDrafts(({ [key]: _dropped, ...rest }) => rest);
    }
    setDraftAttachments(({ [key]: _dropped, ...rest }) => rest);
  }, []);

  return {
    mainText,
    setMainText,
    drafts,
    setDrafts,
    draftAttachments,
    setDraftAttachments,
    searchMode,
    setSearchMode,
    searchText,
    setSearchText,
    view,
    setView,
    clearComposer,
  };
}
