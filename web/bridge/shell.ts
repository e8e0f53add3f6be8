// The page's side of the host's script interface. The host defines
// window.__PELKO__ at document start; every call here is an invoke of a named
// command, and host rejections arrive as plain texts.

export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface ShellInterface {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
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
  const missing = () => Promise.reject('The desktop host is not available');
  return {
    invoke: missing,
    transformCallback: () => 0,
    unregisterCallback: () => {},
    unregisterListener: () => {},
    currentWindow: { label: 'main' },
  };
}

export type UnlistenFn = () => Promise<void>;

/** Listens to a host event; resolves with the function that stops listening. */
export async function listen<T>(
  shell: ShellInterface,
  event: string,
  handler: (event: HostEvent<T>) => void,
): Promise<UnlistenFn> {
  const handlerId = shell.transformCallback((payload) => handler(payload as HostEvent<T>));
  let eventId: number;
  try {
    eventId = await shell.invoke<number>('plugin:event|listen', {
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
  label: string;
  setIgnoreCursorEvents(value: boolean): Promise<void>;
  show(): Promise<void>;
  hide(): Promise<void>;
  setFocus(): Promise<void>;
  isVisible(): Promise<boolean>;
  requestCriticalUserAttention(): Promise<void>;
}

export function currentWindow(shell: ShellInterface): WindowHandle {
  const label = shell.currentWindow.label;
  const call = (op: string, extra: Record<string, unknown> = {}) =>
    shell.invoke<void>(`plugin:window|${op}`, { label, ...extra });
  return {
    label,
    setIgnoreCursorEvents: (value) => call('set_ignore_cursor_events', { value }),
    show: () => call('show'),
    hide: () => call('hide'),
    setFocus: () => call('set_focus'),
    isVisible: () => shell.invoke<boolean>('plugin:window|is_visible', { label }),
    requestCriticalUserAttention: () =>
      call('request_user_attention', { value: { type: 'Critical' } }),
  };
}

export const autostart = {
  isEnabled: (shell: ShellInterface) => shell.invoke<boolean>('plugin:autostart|is_enabled', {}),
  enable: (shell: ShellInterface) => shell.invoke<void>('plugin:autostart|enable', {}),
};
