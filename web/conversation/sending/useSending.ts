import { useSyncExternalStore } from 'react';
import type { SendingController } from './sendingController';

/** The pinned chat ids, in pin order. */
export function usePins(controller: SendingController): readonly string[] {
  return useSyncExternalStore(controller.subscribePins, controller.getPins, controller.getPins);
}
