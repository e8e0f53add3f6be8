// The page's side of the host's script interface. The host defines
// window.__PELKO__ at document start; every call here is an invoke of a
// command declared in the protocol. The host rejects with {kind, message};
// `call` turns that into a HostError carrying the kind.
import {
  FAILURE_KINDS,
  MESSAGES,
  type CommandArgs,
  type CommandName,
  type CommandResult,
  type FailureKind,
  type HostRejection,
} from './protocol';

export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface ShellInterface {
  invoke<C extends CommandName>(cmd: C, args: CommandArgs<C>): Promise<CommandResult<C>>;
  transformCallback(fn: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  unregisterListener(event: string, eventId: number): void;
  currentWindow: { label: string };
}

declare global {
  interface Window {
    __PELKO__?: ShellInterface;
  }
}

/** A host command that failed: the host's stable kind with its text as the message. */
export class HostError extends Error {
  readonly kind: FailureKind;

  constructor(kind: FailureKind, message: string) {
    super(message);
    this.name = 'HostError';
    this.kind = kind;
  }
}

const KNOWN_KINDS: ReadonlySet<string> = new Set(FAILURE_KINDS);

/** The host's {kind, message}, or null when the value is something else. */
export function asRejection(reason: unknown): HostRejection | null {
  if (!reason || typeof reason !== 'object' || reason instanceof Error) return null;
  const { kind, message } = reason as Partial<Record<keyof HostRejection, unknown>>;
  if (typeof kind !== 'string' || kind === '') return null;
  // A kind this page does not know yet counts as "io".
  const stable = (KNOWN_KINDS.has(kind) ? kind : 'io') as FailureKind;
  return { kind: stable, message: typeof message === 'string' && message ? message : stable };
}

/** Turns a host rejection into a HostError; other errors pass through. */
export function toHostError(reason: unknown): unknown {
  const rejection = asRejection(reason);
  if (rejection) return new HostError(rejection.kind, rejection.message);
  if (typeof reason === 'string') return new HostError('unavailable', reason);
  return reason;
}

/** Invokes a command; a rejection arrives as a HostError with the host's kind. */
export function call<C extends CommandName>(
  shell: ShellInterface,
  cmd: C,
  args: CommandArgs<C>,
): Promise<CommandResult<C>> {
  return shell.invoke(cmd, args).catch((reason: unknown) => {
    throw toHostError(reason);
  });
}

/** The host's script interface; a call made without it rejects like the host's absence. */
export function getShell(): ShellInterface {
  const shell = typeof window === 'undefined' ? undefined : window.__PELKO__;
  if (shell) return shell;
  const absent: HostRejection = { kind: 'unavailable', message: MESSAGES.hostUnavailable };
  return {
    invoke: () => Promise.reject(absent),
    transformCallback: () => 0,
    unregisterCallback: () => {},
    unregisterListener: () => {},
    currentWindow: { label: 'main' },
  };
}

export type UnlistenFn = () => Promise<void>;

/** Listens to a host event; resolves with the function that stops listening. */
export async function listen(
  shell: ShellInterface,
  event: string,
  handler: (event: HostEvent) => void,
): Promise<UnlistenFn> {
  const handlerId = shell.transformCallback((payload) => handler(payload as HostEvent));
  let eventId: number;
  try {
    eventId = await call(shell, 'plugin:event|listen', {
      event,
      target: { kind: 'Any' },
      handler: handlerId,
    });
  } catch (error) {
    shell.unregisterCallback(handlerId);
    throw error;
  }
  return async () => {
    shell.unregisterListener(event, eventId);
    await call(shell, 'plugin:event|unlisten', { event, eventId });
  };
}

/** What the page may do with its own window; showing and hiding belong to the host. */
export interface WindowHandle {
  setIgnoreCursorEvents(value: boolean): Promise<unknown>;
  isVisible(): Promise<boolean>;
}

export function currentWindow(shell: ShellInterface): WindowHandle {
  const label = shell.currentWindow.label;
  return {
    setIgnoreCursorEvents: (value) => call(shell, 'plugin:window|set_ignore_cursor_events', { label, value }),
    isVisible: () => call(shell, 'plugin:window|is_visible', { label }),
  };
}

export const autostart = {
  isEnabled: (shell: ShellInterface) => call(shell, 'plugin:autostart|is_enabled', {}),
  enable: (shell: ShellInterface) => call(shell, 'plugin:autostart|enable', {}),
};
