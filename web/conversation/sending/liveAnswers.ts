// The answers being written right now, by chat: each asked agent has a slot
// whose text grows with every delta. Kept out of the chat store, which is
// persisted; the chat view draws them in place of the pending indicator.
// The view is told at most once a frame however many deltas arrive; a slot's
// first words are told at once, and as an answer grows long its redraws
// space out (a redraw costs more with every block), so that drawing a long
// answer while it streams costs about what drawing it once does.

export interface LiveSlot {
  /** Who is writing it: shown when a chat has more than one slot (a Roundtable). */
  label: string | null;
  text: string;
  /** The request writing it. */
  requestId: string | null;
}

type Listener = () => void;
/** Runs the flush after `delayMs`, or on the next frame when it is 0. */
type Schedule = (flush: () => void, delayMs: number) => void;

const EMPTY: readonly LiveSlot[] = Object.freeze([]);

const FIRST_WORDS_DELAY = -1;

const browserSchedule: Schedule = (flush, delayMs) => {
  if (delayMs === FIRST_WORDS_DELAY) queueMicrotask(flush);
  else if (delayMs > 0) setTimeout(() => browserSchedule(flush, 0), delayMs);
  else if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => flush());
  else setTimeout(flush, 16);
};

/** Characters of text per extra millisecond between redraws, and the longest wait. */
const CHARACTERS_PER_MS = 100;
const MAX_REDRAW_DELAY_MS = 250;

/** How long a redraw waits after the last: nothing for a short answer, up to a quarter second for a long one. */
export function redrawDelay(length: number): number {
  return Math.min(MAX_REDRAW_DELAY_MS, Math.floor(length / CHARACTERS_PER_MS));
}

export class LiveAnswers {
  private readonly chats = new Map<string, Map<string, LiveSlot>>();
  private readonly snapshots = new Map<string, readonly LiveSlot[]>();
  private readonly listeners = new Map<string, Set<Listener>>();
  private readonly dirty = new Set<string>();
  private flushScheduled = false;

  constructor(private readonly schedule: Schedule = browserSchedule) {}

  /** The slot's text so far. */
  write(chatId: string, slot: string, text: string, label: string | null = null, requestId: string | null = null): void {
    let slots = this.chats.get(chatId);
    if (!slots) this.chats.set(chatId, (slots = new Map()));
    const firstWords = !slots.get(slot)?.text && text !== '';
    slots.set(slot, { label, text, requestId });
    this.changed(chatId, firstWords ? FIRST_WORDS_DELAY : redrawDelay(text.length));
  }

  /** A slot's writer, for one request. */
  writer(chatId: string, slot: string, label: string | null = null, requestId: string | null = null): (text: string) => void {
    return (text) => this.write(chatId, slot, text, label, requestId);
  }

  /** What the chat's slots hold now, in the order they started. */
  slots(chatId: string): readonly LiveSlot[] {
    return this.snapshots.get(chatId) ?? EMPTY;
  }

  /** The slot, removed: the caller lands what it holds in the chat. */
  take(chatId: string, slot: string): LiveSlot | null {
    const taken = this.chats.get(chatId)?.get(slot) ?? null;
    this.drop(chatId, slot);
    return taken;
  }

  /** Every slot of the chat, removed. */
  takeAll(chatId: string): LiveSlot[] {
    const slots = [...(this.chats.get(chatId)?.values() ?? [])];
    if (this.chats.delete(chatId)) this.changed(chatId, 0);
    return slots;
  }

  drop(chatId: string, slot: string): void {
    const slots = this.chats.get(chatId);
    if (!slots?.delete(slot)) return;
    if (!slots.size) this.chats.delete(chatId);
    this.changed(chatId, 0);
  }

  subscribe(chatId: string, listener: Listener): () => void {
    let set = this.listeners.get(chatId);
    if (!set) this.listeners.set(chatId, (set = new Set()));
    set.add(listener);
    return () => {
      set.delete(listener);
      if (!set.size) this.listeners.delete(chatId);
    };
  }

  private changed(chatId: string, delayMs: number): void {
    this.dirty.add(chatId);
    if (this.flushScheduled && delayMs !== FIRST_WORDS_DELAY) return;
    this.flushScheduled = true;
    this.schedule(() => this.flush(), delayMs);
  }

  private flush(): void {
    if (!this.flushScheduled) return;
    this.flushScheduled = false;
    const chats = [...this.dirty];
    this.dirty.clear();
    for (const chatId of chats) {
      const slots = this.chats.get(chatId);
      if (slots) this.snapshots.set(chatId, [...slots.values()]);
      else this.snapshots.delete(chatId);
      this.listeners.get(chatId)?.forEach((listener) => listener());
    }
  }
}

/** The slot of a one-agent answer. */
export const ANSWER_SLOT = 'answer';

/** The page's one store of live answers. */
export const liveAnswers = new LiveAnswers();
