// Typed product commands: recognised before a message is sent. Opening the
// product chats they name belongs to the system chats, which register their
// opener here; until one is registered the command says so in the console.

export type TypedCommand = 'invite' | 'download' | 'plugin' | 'install' | 'feedback';

const ZERO_WIDTH = /[\u200B-\u200D\u2060\uFEFF]/g;

export function normalizeCommandText(text: string): string {
  return text.replace(ZERO_WIDTH, '').replace(/\s+/g, ' ').trim().toLowerCase();
}

const PHRASES: ReadonlyArray<[string, TypedCommand]> = [
  ['invite to pelko', 'invite'],
  ['Download MacOS app', 'download'],
  ['Download Pelko plugin', 'plugin'],
  ['Install to my phone', 'install'],
  ['Install to my phone Home screen', 'install'],
  ['Install to my iPhone', 'install'],
  ['Install to my iPhone Home screen', 'install'],
  ['send-feedback', 'feedback'],
];

const BY_TEXT = new Map(PHRASES.map(([phrase, command]) => [normalizeCommandText(phrase), command]));

export function typedCommandOf(text: string): TypedCommand | null {
  return BY_TEXT.get(normalizeCommandText(text)) ?? null;
}

/** Commands also recognised in an open chat's follow-up. */
export const FOLLOW_UP_COMMANDS: ReadonlySet<TypedCommand> = new Set(['download', 'plugin', 'install']);

export const PLUGIN_FILE = 'pelko-codex-plugin.zip';
export const PLUGIN_ADDRESS = './downloads/pelko-codex-plugin.zip';

export type ChatCommand = Exclude<TypedCommand, 'plugin'>;

/** What a chat opened by a command shows as its question when the typed text is not at hand. */
export const COMMAND_QUERIES: Readonly<Record<ChatCommand, string>> = {
  invite: 'invite-to-pelko',
  download: 'Download MacOS app',
  install: 'Install to my phone',
  feedback: 'send-feedback',
};

export type CommandOpener = (command: ChatCommand, query: string) => void;

let opener: CommandOpener | null = null;

/** The system chats register how their flows open; returns the removal. */
export function registerCommandOpener(next: CommandOpener): () => void {
  opener = next;
  return () => {
    if (opener === next) opener = null;
  };
}

/** Opens the product chat of a command through the registered opener. */
export function openCommandChat(command: ChatCommand, query?: string): void {
  if (opener) opener(command, query?.trim() || COMMAND_QUERIES[command]);
  else console.info(`[CommandInput] The "${command}" command has no chat to open yet.`);
}

/** Runs a recognised command. The plugin download needs no chat. */
export function runTypedCommand(
  command: TypedCommand,
  effects: { download(address: string, fileName: string): void; notifySuccess(text: string): void; t(phrase: string): string },
  typedText?: string,
): void {
  if (command === 'plugin') {
    effects.download(PLUGIN_ADDRESS, PLUGIN_FILE);
    effects.notifySuccess(effects.t('Downloading pelko-codex-plugin.zip...'));
    return;
  }
  openCommandChat(command, typedText);
}
