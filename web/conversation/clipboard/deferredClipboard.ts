// The clipboard history is not needed for the bar's first paint, so its code
// loads afterwards. Until it has arrived, what the page tells it (copies, the
// signed-in user, the account's list) waits in order and is handed over then,
// so nothing copied in the first moments is lost.
import type { ClipboardController } from './clipboardController';
import type { ClipboardStripSlot } from './ClipboardStripSlot';

export interface LoadedClipboard {
  controller: ClipboardController;
  Strip: typeof ClipboardStripSlot;
}

type ClipboardCall = (controller: ClipboardController) => void;

export interface DeferredClipboard {
  /** Runs `call` on the controller now, or when it has loaded. */
  run(call: ClipboardCall): void;
  /** The loaded history, or null while its code is still on the way. */
  current(): LoadedClipboard | null;
  subscribe(listener: () => void): () => void;
  attach(loaded: LoadedClipboard): void;
  dispose(): void;
}

export function createDeferredClipboard(): DeferredClipboard {
  let loaded: LoadedClipboard | null = null;
  let waiting: ClipboardCall[] = [];
  let disposed = false;
  const listeners = new Set<() => void>();
  return {
    run(call) {
      if (disposed) return;
      if (loaded) call(loaded.controller);
      else waiting.push(call);
    },
    current: () => loaded,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    attach(next) {
      if (disposed || loaded) {
        if (next.controller !== loaded?.controller) next.controller.dispose();
        return;
      }
      loaded = next;
      const calls = waiting;
      waiting = [];
      for (const call of calls) call(next.controller);
      for (const listener of listeners) listener();
    },
    dispose() {
      disposed = true;
      waiting = [];
      loaded?.controller.dispose();
    },
  };
}
