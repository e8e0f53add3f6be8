// A stand-in for the host's script interface, for tests: records every invoke,
// answers from per-command handlers, and refuses any command or argument list
// the protocol does not declare, as the host would: with {kind, message}.
import { invocationMismatch, type CommandArgs, type CommandName } from './protocol';
import type { ShellInterface } from './shell';

interface Invocation {
  cmd: string;
  args: Record<string, unknown>;
}

type CommandHandler<C extends CommandName = CommandName> = (args: CommandArgs<C>) => unknown;
export type CommandHandlers = { [C in CommandName]?: CommandHandler<C> };

export interface FakeShell extends ShellInterface {
  invocations: Invocation[];
  /** Delivers a host event to every page listener of that event. */
  emit(event: string, payload?: unknown): void;
  calls<C extends CommandName>(cmd: C): CommandArgs<C>[];
  commands(): string[];
}

export function createFakeShell(handlers: CommandHandlers = {}): FakeShell {
  const callbacks = new Map<number, (payload: unknown) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextId = 1;

  async function answer(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const mismatch = invocationMismatch(cmd, args);
    if (mismatch) throw { kind: 'not_allowed', message: `Command refused by the protocol: ${mismatch}` };
    const handler = handlers[cmd as CommandName] as ((args: unknown) => unknown) | undefined;
    if (handler) return handler(args);
    if (cmd === 'plugin:event|listen') {
      const id = nextId++;
      listeners.set(id, { event: String(args.event), handler: Number(args.handler) });
      return id;
    }
    return null;
  }

  const shell: FakeShell = {
    invocations: [],
    currentWindow: { label: 'main' },
    invoke(cmd, args) {
      const plain = (args ?? {}) as Record<string, unknown>;
      shell.invocations.push({ cmd, args: plain });
      return answer(cmd, plain) as never;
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
      return shell.invocations.filter((call) => call.cmd === cmd).map((call) => call.args as never);
    },
    commands() {
      return shell.invocations.map((call) => call.cmd);
    },
  };
  return shell;
}
