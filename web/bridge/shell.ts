// The page's side of the host's script interface. The host defines
// window.__PELKO__ at document start; every call here is an invoke of a
// command declared in the protocol, and host rejections arrive as plain texts.
import type { CommandArgs, CommandName, CommandResult } from './protocol';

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

/** The host's script interface; a call made without it rejects like a host refusal. */
export function getShell(): ShellInterface {
  const shell = typeof window === 'undefined' ? undefined : window.__PELKO__;
  if (shell) return shell;
  return {
    invoke: () => Promise.reject('The desktop host is not available'),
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
    eventId = await shell.invoke('plugin:event|listen', {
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
    await shell.invoke('plugin:event|unlisten', { event, eventId });
  };
}

export interface WindowHandle {
  setIgnoreCursorEvents(value: boolean): Promise<unknown>;
  show(): Promise<unknown>;
  hide(): Promise<unknown>;
  setFocus(): Promise<unknown>;
  isVisible(): Promise<boolean>;
  requestCriticalUserAttention(): Promise<unknown>;
}

export function currentWindow(shell: ShellInterface): WindowHandle {
  const label = shell.currentWindow.label;
  return {
    setIgnoreCursorEvents: (value) => shell.invoke('plugin:window|set_ignore_cursor_events', { label, value }),
    show: () => shell.invoke('plugin:window|show', { label }),
    hide: () => shell.invoke('plugin:window|hide', { label }),
    setFocus: () => shell.invoke('plugin:window|set_focus', { label }),
    isVisible: () => shell.invoke('plugin:window|is_visible', { label }),
    requestCriticalUserAttention: () =>
      shell.invoke('plugin:window|request_user_attention', { label, value: { type: 'Critical' } }),
  };
}

export const autostart = {
  isEnabled: (shell: ShellInterface) => shell.invoke('plugin:autostart|is_enabled', {}),
  enable: (shell: ShellInterface) => shell.invoke('plugin:autostart|enable', {}),
};
