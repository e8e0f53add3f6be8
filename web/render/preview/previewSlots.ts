// Page-wide registry of the previews that hold a live frame. Only a few
// frames may run at once so the command bar stays responsive.

export const PREVIEW_CAPACITY_EVENT = 'pelko-html-preview-capacity';

export const DESKTOP_SLOT_LIMIT = 6;
export const SMALL_SCREEN_SLOT_LIMIT = 2;

/** 2 on touch or narrow screens, else 6. */
export function slotLimitFor(coarsePointer: boolean, windowWidth: number): number {
  return coarsePointer || windowWidth < 768 ? SMALL_SCREEN_SLOT_LIMIT : DESKTOP_SLOT_LIMIT;
}

export const isLowPower = (limit: number) => limit <= 2;

export interface SlotRequest {
  wanting: boolean;
  holding: boolean;
  fullscreen: boolean;
  limit: number;
}

export interface SlotDecision {
  capacity: boolean;
  holding: boolean;
}

export interface SlotRegistry {
  ids(): readonly string[];
  evaluate(id: string, request: SlotRequest): SlotDecision;
  release(id: string): void;
}

export function createSlotRegistry(announce: () => void): SlotRegistry {
  let ids: string[] = [];
  const replace = (next: string[]) => {
    ids = next;
    announce();
  };
  const release = (id: string) => {
    if (ids.includes(id)) replace(ids.filter((found) => found !== id));
  };
  return {
    ids: () => ids,
    release,
    evaluate(id, { wanting, holding, fullscreen, limit }) {
      if (!wanting) {
        if (holding) release(id);
        return { capacity: true, holding: false };
      }
      if (holding) return { capacity: true, holding: true };
      const listed = ids.includes(id);
      if (!fullscreen && !listed && ids.length >= limit) return { capacity: false, holding: false };
      let next = ids.filter((found) => found !== id);
      // A full-screen preview always runs: the oldest frames make room.
      if (fullscreen) while (next.length >= limit && next.length > 0) next = next.slice(1);
      if (next.length < limit) {
        replace([...next, id]);
        return { capacity: true, holding: true };
      }
      if (next.length !== ids.length) replace(next);
      return { capacity: false, holding: false };
    },
  };
}

// Announced after the change has settled: a block that re-evaluates on the
// event must already see the decision it just received.
let announcing = false;
export const pageSlotRegistry: SlotRegistry = createSlotRegistry(() => {
  if (announcing || typeof window === 'undefined') return;
  announcing = true;
  queueMicrotask(() => {
    announcing = false;
    window.dispatchEvent(new Event(PREVIEW_CAPACITY_EVENT));
  });
});
