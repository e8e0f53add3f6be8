// Typed product commands and ticket phrases, resolved to the system chat or
// ticket they open. The composer's command entry point calls these.
import { FOLLOW_UP_COMMANDS, typedCommandOf, type TypedCommand } from '../commands/typedCommands';
import type { Chat } from '../chats/types';
import { legacyTicketKind, type LegacyTicket } from './legacyTickets';
import { DOWNLOAD_FLOW, FEEDBACK_FLOW, INSTALL_FLOW, INVITE_FLOW } from './productFlows';

export const COMMAND_FLOWS: Readonly<Record<Exclude<TypedCommand, 'plugin'>, string>> = {
  invite: INVITE_FLOW,
  download: DOWNLOAD_FLOW,
  install: INSTALL_FLOW,
  feedback: FEEDBACK_FLOW,
};

export interface SystemCommandEffects {
  /** Opens (or re-opens) the flow's chat with the text that asked for it. */
  openFlow(kind: string, query: string): void;
  /** The plugin download, which needs no chat. */
  runPlugin(): void;
  openTicket(kind: LegacyTicket['kind'], text: string): void;
}

/** True when the text was a command and has been handled. */
export function dispatchNewCommand(text: string, effects: SystemCommandEffects): boolean {
  const ticket = legacyTicketKind(text);
  if (ticket) {
    effects.openTicket(ticket, text.trim());
    return true;
  }
  const command = typedCommandOf(text);
  if (!command) return false;
  if (command === 'plugin') effects.runPlugin();
  else effects.openFlow(COMMAND_FLOWS[command], text.trim());
  return true;
}

/** Inside an open chat only the download and install commands count. */
export function dispatchFollowUpCommand(_chat: Chat, text: string, effects: SystemCommandEffects): boolean {
  const command = typedCommandOf(text);
  if (!command || !FOLLOW_UP_COMMANDS.has(command)) return false;
  if (command === 'plugin') effects.runPlugin();
  else effects.openFlow(COMMAND_FLOWS[command], text.trim());
  return true;
}
