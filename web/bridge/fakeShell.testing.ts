// A stand-in for the host's script interface, for tests: records every invoke
// and answers from per-command handlers.
import type { ShellInterface } from './shell';

export interface Invocation {
  cmd: string;
  args: Record<string, unknown>;
}

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeShell extends ShellInterface {
  invocations: Invocation[];
  handlers: Map<string, CommandHandler>;
  /** Delivers a host event to every page listener of that event. */
  emit(event: string, payload?: unknown): void;
  calls(cmd: string): Record<string, unknown>[];
}

export function createFakeShell(handlers: Record<string, CommandHandler> = {}): FakeShell {
  const callbacks = new Map<number, (payload: unknown) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextId = 1;
  const shell: FakeShell = {
    invocations: [],
    handlers: new Map(Object.entries(handlers)),
    currentWindow: { label: 'main' },
    async invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
      shell.invocations.push({ cmd, args });
      if (cmd === 'plugin:event|listen' && !shell.handlers.has(cmd)) {
        const id = nextId++;
        listeners.set(id, { event: String(args.event), handler: Number(args.handler) });
        return id as T;
      }
      const handler = shell.handlers.get(cmd);
      if (!handler) return undefined as T;
      return (await handler(args)) as T;
    },
    transformCallback(fn) {
      const id = nextId++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    unregisterListener(_event, eventId) {
      const entry = listeners.get(eventId);
      listeners.delete(eventId);
      if (entry) callbacks.delete(entry.handler);
    },
    emit(event, payload = null) {
      for (const [id, entry] of listeners) {
        if (entry.event === event) callbacks.get(entry.handler)?.({ event, id, payload });
      }
    },
    calls(cmd) {
      return shell.invocations.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
  };
  return shell;
}
