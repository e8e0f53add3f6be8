// Two typed phrases that open a ticket in its own panel instead of a chat.
// Tickets live in memory only: never cached, never restored.
import { normalizeCommandText } from '../commands/typedCommands';

export interface LegacyTicket {
  id: string;
  kind: 'xcodeBridge' | 'subscribe';
  title: string;
  message: string;
  answer: string;
  steps: string[];
  /** The ticket's button; the bridge download does nothing. */
  action: { label: string; href: string | null } | null;
}

const PHRASES: Record<string, LegacyTicket['kind']> = {
  'install bridge app for xcode': 'xcodeBridge',
  'subscribe me': 'subscribe',
};

export function legacyTicketKind(text: string): LegacyTicket['kind'] | null {
  return PHRASES[normalizeCommandText(text)] ?? null;
}

export function buildLegacyTicket(
  kind: LegacyTicket['kind'],
  message: string,
  id: string,
  channelUrl: string,
  t: (phrase: string) => string,
): LegacyTicket {
  if (kind === 'xcodeBridge') {
    return {
      id,
      kind,
      title: t('Bridge app for Xcode'),
      message,
      answer: t('The bridge app lets the command bar read the active file and selection from Xcode through AppleScript.'),
      steps: [
        t('Download the bridge app archive.'),
        t('Move the app to the Applications folder.'),
        t('Grant it Accessibility permission in System Settings.'),
        t('Restart Xcode.'),
      ],
      action: { label: t('Download'), href: null },
    };
  }
  return {
    id,
    kind,
    title: t('Windows version'),
    message,
    answer: t('Join our Telegram channel and share your contact to hear when the Windows version is ready.'),
    steps: [],
    action: { label: t('Open Telegram channel'), href: channelUrl },
  };
}

/** The in-memory ticket list of the page, and the one ticket its panel shows. */
export function createLegacyTickets() {
  let tickets: LegacyTicket[] = [];
  let openId: string | null = null;
  const listeners = new Set<() => void>();
  const put = (next: LegacyTicket[], nextOpen: string | null) => {
    tickets = next;
    openId = nextOpen !== null && next.some((ticket) => ticket.id === nextOpen) ? nextOpen : null;
    for (const listener of [...listeners]) listener();
  };
  return {
    list: () => tickets,
    /** The ticket shown in the panel, or null. */
    openTicket: () => tickets.find((ticket) => ticket.id === openId) ?? null,
    add: (ticket: LegacyTicket) => put([...tickets, ticket], openId),
    /** Adds the ticket and shows it. */
    open: (ticket: LegacyTicket) => put([...tickets.filter((t) => t.id !== ticket.id), ticket], ticket.id),
    close: () => {
      if (openId !== null) put(tickets, null);
    },
    clear: () => put([], null),
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type LegacyTickets = ReturnType<typeof createLegacyTickets>;
