import { useSyncExternalStore } from 'react';
import type { ClipboardStripSlotProps } from './ClipboardStripSlot';
import type { DeferredClipboard } from './deferredClipboard';

export interface DeferredClipboardStripProps extends Omit<ClipboardStripSlotProps, 'clipboard'> {
  clipboard: DeferredClipboard;
}

/** The strip, once the clipboard history's code has loaded. */
export function DeferredClipboardStrip({ clipboard, ...rest }: DeferredClipboardStripProps) {
  const loaded = useSyncExternalStore(clipboard.subscribe, clipboard.current, clipboard.current);
  return loaded ? <loaded.Strip clipboard={loaded.controller} {...rest} /> : null;
}
