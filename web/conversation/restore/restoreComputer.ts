// Where the restore's grouping, collapsing and ordering run: in a worker when
// the page can start one, else on the main thread (tests, old webviews).
import { loadModule } from '../../bootstrap/moduleLoader';
import type { Chat } from '../chats/types';
import type { RestoreInput } from './restoreInput';
import type { RestoreJob, RestoreReply } from './restoreJobs';

export type RestoreComputer = (input: RestoreInput) => Promise<Chat[]>;

// The worker brings its own copy of the computation; the page loads one only
// when it has to do the work itself.
export const inlineRestoreComputer: RestoreComputer = async (input) => {
  const computation = await loadModule('restoreChats', () => import('./restoreChats'));
  if (!computation) throw new Error('The history could not be rebuilt.');
  return computation.restoreChats(input);
};

interface WorkerLike {
  postMessage(message: unknown): void;
  addEventListener(type: 'message' | 'error', listener: (event: MessageEvent | ErrorEvent) => void): void;
  terminate(): void;
}

/** One worker for the page life; a worker that fails falls back to inline work for good. */
export function createWorkerRestoreComputer(
  startWorker: () => WorkerLike = () =>
    new Worker(new URL('./restoreWorker.ts', import.meta.url), { type: 'module' }) as unknown as WorkerLike,
): RestoreComputer {
  let worker: WorkerLike | null = null;
  let broken = false;
  let nextId = 1;
  const waiting = new Map<number, { resolve(chats: Chat[]): void; reject(error: Error): void; input: RestoreInput; parts: Chat[] }>();
  // The conversations the worker holds from the last job: a later job that
  // starts with the same ones sends only what follows them.
  let held: RestoreInput['conversations'] = [];
  const jobFor = (id: number, input: RestoreInput): RestoreJob => {
    const all = input.conversations;
    const kept = held.length > 0 && held.length <= all.length && held.every((c, i) => all[i] === c) ? held.length : 0;
    held = all;
    return kept ? { id, input: { ...input, conversations: all.slice(kept) }, kept } : { id, input };
  };

  const fail = () => {
    broken = true;
    held = [];
    worker?.terminate();
    worker = null;
    // Work in flight is redone here rather than lost.
    for (const [id, job] of waiting) {
      waiting.delete(id);
      inlineRestoreComputer(job.input).then(job.resolve, job.reject);
    }
  };

  const ensure = (): WorkerLike | null => {
    if (broken) return null;
    if (worker) return worker;
    try {
      worker = startWorker();
    } catch {
      broken = true;
      return null;
    }
    worker.addEventListener('message', (event) => {
      const data = (event as MessageEvent).data as RestoreReply;
      const job = waiting.get(data.id);
      if (!job) return;
      if ('part' in data) {
        job.parts.push(...data.part);
        return;
      }
      if ('resend' in data) {
        held = [];
        job.parts = [];
        worker?.postMessage({ id: data.id, input: job.input } satisfies RestoreJob);
        held = job.input.conversations;
        return;
      }
      waiting.delete(data.id);
      if ('chats' in data) job.resolve(job.parts.length ? [...job.parts, ...data.chats] : data.chats);
      else job.reject(new Error(data.error || 'The history could not be rebuilt.'));
    });
    worker.addEventListener('error', fail);
    return worker;
  };

  return (input) => {
    const target = ensure();
    if (!target) return inlineRestoreComputer(input);
    return new Promise<Chat[]>((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, { resolve, reject, input, parts: [] });
      try {
        target.postMessage(jobFor(id, input));
      } catch {
        // Input that cannot be cloned is computed here instead.
        held = [];
        waiting.delete(id);
        inlineRestoreComputer(input).then(resolve, reject);
      }
    });
  };
}
