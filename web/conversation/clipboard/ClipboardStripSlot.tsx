import { useCallback, useSyncExternalStore } from 'react';
import type { ClipboardController } from './clipboardController';
import { ClipboardStrip } from './ClipboardStrip';

export interface ClipboardStripSlotProps {
  clipboard: ClipboardController;
  /** The composer's memory: search mode and its text. */
  composer: { subscribeMemory(listener: () => void): () => void; recall(): { searchMode: boolean; searchText: string } };
  t: (phrase: string) => string;
}

/** The strip, filtered by the composer's search while search mode is on. */
export function ClipboardStripSlot({ clipboard, composer, t }: ClipboardStripSlotProps) {
  const readQuery = useCallback(() => {
    const memory = composer.recall();
    return memory.searchMode ? memory.searchText : null;
  }, [composer]);
  const searchQuery = useSyncExternalStore(composer.subscribeMemory, readQuery, readQuery);
  return <ClipboardStrip clipboard={clipboard} searchQuery={searchQuery} t={t} />;
}
