// When the user last read each conversation, per account; only the newest 500
// markers are kept.
import type { StorageLike } from './effects';

export const READ_MARKER_LIMIT = 500;

export function readMarkersKey(userId: string): string {
  return `pelko:read-conversations:v1:${userId.trim() || 'guest'}`;
}

export type ReadMarkers = Record<string, string>;

/** The stored map; the older list of ids is stamped with `nowIso`; unreadable values give an empty map. */
export function loadReadMarkers(storage: StorageLike, userId: string, nowIso: string): ReadMarkers {
  let parsed: unknown;
  try {
    parsed = JSON.parse(storage.getItem(readMarkersKey(userId)) ?? 'null');
  } catch {
    return {};
  }
  const markers: ReadMarkers = {};
  if (Array.isArray(parsed)) {
    for (const id of parsed) {
      if (typeof id === 'string' || typeof id === 'number') markers[String(id)] = nowIso;
    }
  } else if (parsed && typeof parsed === 'object') {
    for (const [id, time] of Object.entries(parsed)) {
      if (typeof time === 'string') markers[id] = time;
    }
  }
  return capReadMarkers(markers);
}

export function capReadMarkers(markers: ReadMarkers, limit = READ_MARKER_LIMIT): ReadMarkers {
  const entries = Object.entries(markers);
  if (entries.length <= limit) return markers;
  const time = (iso: string) => Date.parse(iso) || 0;
  entries.sort((a, b) => time(b[1]) - time(a[1]));
  return Object.fromEntries(entries.slice(0, limit));
}

export function markConversationRead(markers: ReadMarkers, conversationId: number | string, nowIso: string): ReadMarkers {
  return capReadMarkers({ ...markers, [String(conversationId)]: nowIso });
}

export function saveReadMarkers(storage: StorageLike, userId: string, markers: ReadMarkers): void {
  try {
    storage.setItem(readMarkersKey(userId), JSON.stringify(markers));
  } catch {
    // The markers stay in memory; the service's own read state still holds.
  }
}

/** Records read markers for the signed-in account, loading its map on first use. */
export function createReadMarkerRecorder(options: {
  storage: StorageLike;
  userId: () => string;
  now: () => number;
}): { mark(conversationId: number | string): void; markers(): ReadMarkers } {
  let loaded: { userId: string; markers: ReadMarkers } | null = null;
  const current = () => {
    const userId = options.userId();
    if (!loaded || loaded.userId !== userId) {
      loaded = { userId, markers: loadReadMarkers(options.storage, userId, new Date(options.now()).toISOString()) };
    }
    return loaded;
  };
  return {
    mark(conversationId) {
      const state = current();
      state.markers = markConversationRead(state.markers, conversationId, new Date(options.now()).toISOString());
      saveReadMarkers(options.storage, state.userId, state.markers);
    },
    markers: () => current().markers,
  };
}
