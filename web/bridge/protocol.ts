// The page's half of the page–host protocol: every command the page sends,
// its arguments and result, and the event names both sides use. The host keeps
// the same names on its side; the shell library, the desktop bridge, the test
// fakes and the end-to-end stand-in all read them from here.

type NoArgs = Record<string, never>;

interface WindowArgs {
  label: string;
}

interface RidArgs {
  rid: number;
}

export interface ClipboardImagePayload {
  data_url: string;
  width: number;
  height: number;
}

/** The request the HTTP bridge sends; the four bridge options pass through as given. */
export interface HttpClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  data: number[] | null;
  maxRedirections?: number;
  connectTimeout?: number;
  proxy?: unknown;
  danger?: unknown;
}

export interface HttpFetchSendAnswer {
  status: number;
  statusText?: string;
  url: string;
  headers: [string, string][] | Record<string, string>;
  /** The id of the response body, for fetch_read_body and fetch_cancel_body. */
  rid: number;
}

interface Signature<Args, Result> {
  args: Args;
  result: Result;
}

export interface CommandSignatures {
  get_desktop_shortcut: Signature<NoArgs, string>;
  set_desktop_shortcut: Signature<{ shortcut: string }, string>;
  read_clipboard_image: Signature<NoArgs, ClipboardImagePayload | null>;
  'plugin:window|set_ignore_cursor_events': Signature<WindowArgs & { value: boolean }, null>;
  'plugin:window|show': Signature<WindowArgs, null>;
  'plugin:window|hide': Signature<WindowArgs, null>;
  'plugin:window|set_focus': Signature<WindowArgs, null>;
  'plugin:window|is_visible': Signature<WindowArgs, boolean>;
  'plugin:window|request_user_attention': Signature<WindowArgs & { value: { type: 'Critical' } }, null>;
  'plugin:event|listen': Signature<{ event: string; target: { kind: 'Any' }; handler: number }, number>;
  'plugin:event|unlisten': Signature<{ event: string; eventId: number }, null>;
  'plugin:autostart|is_enabled': Signature<NoArgs, boolean>;
  'plugin:autostart|enable': Signature<NoArgs, null>;
  'plugin:http|fetch': Signature<{ clientConfig: HttpClientConfig }, number>;
  'plugin:http|fetch_send': Signature<RidArgs, HttpFetchSendAnswer>;
  /** Bytes whose last byte is the end flag (1 = ended). */
  'plugin:http|fetch_read_body': Signature<RidArgs, Uint8Array | number[]>;
  'plugin:http|fetch_cancel': Signature<RidArgs, null>;
  'plugin:http|fetch_cancel_body': Signature<RidArgs, null>;
}

export type CommandName = keyof CommandSignatures;
export type CommandArgs<C extends CommandName> = CommandSignatures[C]['args'];
export type CommandResult<C extends CommandName> = CommandSignatures[C]['result'];

type ArgNames<C extends CommandName> = readonly Extract<keyof CommandArgs<C>, string>[];

/**
 * Every command with the names of its arguments, for the fakes and stand-ins
 * that must refuse what the host would not know. The type keeps it complete.
 */
export const COMMAND_ARGUMENTS: { readonly [C in CommandName]: ArgNames<C> } = {
  get_desktop_shortcut: [],
  set_desktop_shortcut: ['shortcut'],
  read_clipboard_image: [],
  'plugin:window|set_ignore_cursor_events': ['label', 'value'],
  'plugin:window|show': ['label'],
  'plugin:window|hide': ['label'],
  'plugin:window|set_focus': ['label'],
  'plugin:window|is_visible': ['label'],
  'plugin:window|request_user_attention': ['label', 'value'],
  'plugin:event|listen': ['event', 'target', 'handler'],
  'plugin:event|unlisten': ['event', 'eventId'],
  'plugin:autostart|is_enabled': [],
  'plugin:autostart|enable': [],
  'plugin:http|fetch': ['clientConfig'],
  'plugin:http|fetch_send': ['rid'],
  'plugin:http|fetch_read_body': ['rid'],
  'plugin:http|fetch_cancel': ['rid'],
  'plugin:http|fetch_cancel_body': ['rid'],
};

function isCommandName(name: string): name is CommandName {
  return Object.prototype.hasOwnProperty.call(COMMAND_ARGUMENTS, name);
}

/**
 * Why an invocation does not match the declaration, or null when it does.
 * Arguments left undefined count as absent (optional bridge options).
 */
export function invocationMismatch(cmd: string, args: Record<string, unknown>): string | null {
  if (!isCommandName(cmd)) return `unknown command ${cmd}`;
  const declared: readonly string[] = COMMAND_ARGUMENTS[cmd];
  const given = Object.keys(args).filter((name) => args[name] !== undefined);
  const extra = given.filter((name) => !declared.includes(name));
  const missing = declared.filter((name) => !given.includes(name));
  if (extra.length === 0 && missing.length === 0) return null;
  return `${cmd}: ${[...missing.map((n) => `missing ${n}`), ...extra.map((n) => `unexpected ${n}`)].join(', ')}`;
}

/** Host events: sent on the event bus, and by the host as DOM events on the window. */
export const HOST_EVENTS = {
  openCommandBar: 'open-command-bar',
  openSettings: 'open-settings',
} as const;

type HostEventName = (typeof HOST_EVENTS)[keyof typeof HOST_EVENTS];
export const SUMMONS_EVENTS: readonly HostEventName[] = [HOST_EVENTS.openCommandBar, HOST_EVENTS.openSettings];

/** Page-wide DOM events that page code raises for the command bar and the clipboard history. */
export const PAGE_EVENTS = {
  toggleCommandBar: 'toggle-command-bar',
  openInstallGuide: 'open-install-guide',
  clipboardCopy: 'pelko:clipboard-copy',
} as const;

/** Stable kinds of HTTP bridge failures; the host sends one with its own text. */
export const HTTP_ERROR_KINDS = [
  'timeout',
  'connect',
  'dns',
  'tls',
  'scope',
  'cancelled',
  'too_many_redirects',
  'io',
] as const;

export type HttpErrorKind = (typeof HTTP_ERROR_KINDS)[number];

/** A refusal of an HTTP bridge command: {kind, message}; older hosts send a plain text. */
export interface HostRejection {
  kind?: string;
  message: string;
}
