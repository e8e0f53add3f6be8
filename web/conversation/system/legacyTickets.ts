// Two typed phrases that open a ticket in its own panel instead of a chat.
// Tickets live in memory only: never cached, never restored.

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
  return PHRASES[text.trim().toLowerCase()] ?? null;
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

/** The in-memory ticket list of the page. */
export function createLegacyTickets() {
  let tickets: LegacyTicket[] = [];
  const listeners = new Set<() => void>();
  const put = (next: LegacyTicket[]) => {
    tickets = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    list: () => tickets,
    add: (ticket: LegacyTicket) => put([...tickets, ticket]),
    clear: () => put([]),
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
