// The page's half of the page–host protocol. Commands, their arguments and
// results, events and failure kinds are declared in protocol/commands.json and
// generated into protocol.generated.ts, which the host's header comes from
// too; the shell library, the desktop bridge, the test fakes and the
// end-to-end stand-in all read them from here.
import { COMMAND_ARGUMENTS, type CommandSignatures, type FailureKind } from './protocol.generated';

export {
  COMMAND_ARGUMENTS,
  FAILURE_KINDS,
  HOST_COMMANDS,
  HOST_EVENTS,
  MESSAGES,
  SUMMONS_EVENTS,
  type ClipboardImagePayload,
  type CommandSignatures,
  type FailureKind,
  type HttpClientConfig,
  type HttpFetchSendAnswer,
  type ShortcutBinding,
} from './protocol.generated';

export type CommandName = keyof CommandSignatures;
export type CommandArgs<C extends CommandName> = CommandSignatures[C]['args'];
export type CommandResult<C extends CommandName> = CommandSignatures[C]['result'];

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

/** Page-wide DOM events that page code raises for the command bar and the clipboard history. */
export const PAGE_EVENTS = {
  toggleCommandBar: 'toggle-command-bar',
  openInstallGuide: 'open-install-guide',
  clipboardCopy: 'pelko:clipboard-copy',
} as const;

/** Kinds an HTTP bridge failure may carry; any failure kind of the protocol. */
export type HttpErrorKind = FailureKind;

/** How the host rejects a command: a stable kind and our own text. */
export interface HostRejection {
  kind: FailureKind;
  message: string;
}
