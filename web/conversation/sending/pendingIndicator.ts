// The "Pelko-composer" block shown while an answer is awaited: each phase types
// itself out, the next begins a moment after, and the last one stays.

export const PENDING_TITLE = 'Pelko-composer';
export const TYPE_MS_PER_CHARACTER = 34;
export const PHASE_GAP_MS = 520;

export function pendingPhases(lastUserMessageHasAttachments: boolean): string[] {
  return lastUserMessageHasAttachments ? ['Thinking', 'Read files', 'Working'] : ['Thinking', 'Working'];
}

/** The visible phase line `elapsedMs` after the wait began, for already-translated phases. */
export function pendingPhaseLine(phases: readonly string[], elapsedMs: number): string {
  let start = 0;
  for (let i = 0; i < phases.length; i += 1) {
    const characters = Array.from(phases[i]);
    const typed = Math.floor(Math.max(0, elapsedMs - start) / TYPE_MS_PER_CHARACTER);
    const last = i === phases.length - 1;
    if (typed < characters.length || last) return characters.slice(0, Math.min(typed, characters.length)).join('');
    start += characters.length * TYPE_MS_PER_CHARACTER + PHASE_GAP_MS;
    if (elapsedMs < start) return phases[i];
  }
  return '';
}

/** What a pending chat's card shows instead of its summary. */
export function pendingCardText(chat: { status: string; roundtableAwaitingStart?: boolean }): 'dots' | 'Waiting' | null {
  if (chat.status !== 'pending') return null;
  return chat.roundtableAwaitingStart ? 'Waiting' : 'dots';
}
