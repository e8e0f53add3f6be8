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

export type RestoreReply = { id: number; chats: Chat[] } | { id: number; error: string } | { id: number; resend: true };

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
