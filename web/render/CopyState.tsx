import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { copy } from '../bootstrap/copy';

export const COPIED_MARK_MS = 2000;

interface CopyState {
  copiedId: string | null;
  copyBlock: (blockId: string, text: string) => Promise<boolean>;
}

const CopyContext = createContext<CopyState>({ copiedId: null, copyBlock: async () => false });

/** One copy indicator per answer: a new copy moves it to the new block. */
export function CopyStateProvider({ children }: { children: ReactNode }) {
  const [copiedId, setCopiedId] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const copyBlock = useCallback(async (blockId: string, text: string) => {
    const ok = await copy(text);
    if (!ok) return false;
    setCopiedId(blockId);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopiedId((current) => (current === blockId ? null : current)), COPIED_MARK_MS);
    return true;
  }, []);

  const value = useMemo(() => ({ copiedId, copyBlock }), [copiedId, copyBlock]);
  return <CopyContext.Provider value={value}>{children}</CopyContext.Provider>;
}

export function useCopyState(): CopyState {
  return useContext(CopyContext);
}
