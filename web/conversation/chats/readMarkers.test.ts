import { describe, expect, it } from 'vitest';
import { memoryStorage } from './fakes.testing';
import { loadReadMarkers, markConversationRead, readMarkersKey, saveReadMarkers } from './readMarkers';

const NOW = '2026-01-01T00:00:00.000Z';

describe('read markers', () => {
  it('converts the older list of ids, stamping them now', () => {
    const storage = memoryStorage();
    storage.setItem(readMarkersKey('u1'), JSON.stringify([12, '13']));
    expect(loadReadMarkers(storage, 'u1', NOW)).toEqual({ '12': NOW, '13': NOW });
    expect(readMarkersKey('')).toBe('pelko:read-conversations:v1:guest');
  });

  it('keeps the newest 500 by time', () => {
    let markers = {};
    for (let i = 0; i < 510; i += 1) markers = markConversationRead(markers, i, new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString());
    const kept = Object.keys(markers).map(Number);
    expect(kept).toHaveLength(500);
    expect(Math.min(...kept)).toBe(10);
    const storage = memoryStorage();
    saveReadMarkers(storage, 'u1', markers);
    expect(Object.keys(loadReadMarkers(storage, 'u1', NOW))).toHaveLength(500);
  });

  it('reads an unreadable value as empty', () => {
    const storage = memoryStorage();
    storage.setItem(readMarkersKey('u1'), '{oops');
    expect(loadReadMarkers(storage, 'u1', NOW)).toEqual({});
  });
});
