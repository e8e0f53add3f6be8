// The worker's side of the restore: each job names the conversations of the
// run that the worker already holds, so the page posts only the new history
// page rather than every earlier page again (copying them across is work on
// the page's main thread).
import type { Chat } from '../chats/types';
import type { RestoreInput } from './restoreInput';

export interface RestoreJob {
  id: number;
  input: RestoreInput;
  /** The conversations of the previous job that precede `input.conversations`; absent: none. */
  kept?: number;
}

export type RestoreReply =
  | { id: number; chats: Chat[] }
  | { id: number; error: string }
  | { id: number; resend: true }
  /** Some chats of a reply still to come; the reply's own `chats` follow them. */
  | { id: number; part: Chat[] };

/** Chats per message: reading a message back is one task on the page, kept short. */
export const CHATS_PER_MESSAGE = 4;

/** A reply as the messages that carry it: its chats in parts, the last one the reply itself. */
export function replyMessages(reply: RestoreReply): RestoreReply[] {
  if (!('chats' in reply) || reply.chats.length <= CHATS_PER_MESSAGE) return [reply];
  const messages: RestoreReply[] = [];
  const last = reply.chats.length - ((reply.chats.length - 1) % CHATS_PER_MESSAGE) - 1;
  for (let at = 0; at < last; at += CHATS_PER_MESSAGE) messages.push({ id: reply.id, part: reply.chats.slice(at, at + CHATS_PER_MESSAGE) });
  messages.push({ id: reply.id, chats: reply.chats.slice(last) });
  return messages;
}

/** Answers jobs in order; a job whose earlier conversations the handler no longer holds asks to be sent whole. */
export function createRestoreJobHandler(compute: (input: RestoreInput) => Chat[]): (job: RestoreJob) => RestoreReply {
  let held: RestoreInput['conversations'] = [];
  return ({ id, input, kept = 0 }) => {
    if (kept > held.length) {
      held = [];
      return { id, resend: true };
    }
    const conversations = kept ? [...held.slice(0, kept), ...input.conversations] : input.conversations;
    held = conversations;
    try {
      return { id, chats: compute({ ...input, conversations }) };
    } catch (error) {
      return { id, error: error instanceof Error ? error.message : String(error) };
    }
  };
}
