// The pinned chats, in pin order, with their listeners and the service copy.
import { movePin, pinEvictingOldest, pinsFromServer, togglePin } from '../../chats/pins';
import type { SendingContext } from '../steps/context';

export function createPinState(ctx: SendingContext) {
  const { deps } = ctx;
  let pins: string[] = [];
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };

  function setPins(next: string[]): void {
    pins = next;
    notify();
    if (deps.pins) deps.pins.persister.update(pins, deps.store.getChats(), deps.pins.context());
  }

  const controls = {
    getPins: () => pins,
    subscribePins(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    togglePin(chatId: string): void {
      const result = togglePin(pins, chatId);
      if (result.error) {
        deps.notifyError(ctx.t(deps.language.interfaceLanguage(), result.error));
        return;
      }
      setPins(result.pins);
    },
    pinKeepingFive: (chatId: string) => setPins(pinEvictingOldest(pins, chatId)),
    movePin: (draggedId: string, targetId: string) => setPins(movePin(pins, draggedId, targetId)),
    /** The service's pin keys: raw keys stay until the history has arrived. */
    adoptServerPins(keys: unknown, afterRestore: boolean): void {
      if (Array.isArray(keys)) deps.pins?.persister.setServerKeys(keys.filter((k): k is string => typeof k === 'string'));
      pins = pinsFromServer(keys, deps.store.getChats(), !afterRestore);
      notify();
    },
  };
  /** Drops a removed chat's pin. */
  const unpin = (chatId: string) => {
    if (pins.includes(chatId)) setPins(pins.filter((id) => id !== chatId));
  };
  return { controls, unpin };
}
