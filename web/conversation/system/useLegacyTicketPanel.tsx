// The panel of an open legacy ticket: its title, the phrase the user typed and
// the static answer with its steps and button. It holds the panel slot the
// system chats use; a chat the view opens, or Escape, closes it.
import { ChevronDown } from 'lucide-react';
import { useEffect, useSyncExternalStore, type ReactNode } from 'react';
import { watchOpenedChat, type OpenedChatSource } from '../commands/openedChats';
import type { LegacyTickets } from './legacyTickets';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export interface LegacyTicketPanel {
  openChat: null;
  ticketOpen: boolean;
  lockedPlaceholder: null;
  /** Text sent while a ticket shows is not the ticket's: it goes on as a new message. */
  submit(text: string): 'none';
  panel: ReactNode;
  close(): void;
}

export function useLegacyTicketPanel({ tickets, openings, t }: { tickets: LegacyTickets; openings: OpenedChatSource; t: Translate }): LegacyTicketPanel {
  const ticket = useSyncExternalStore(tickets.subscribe, tickets.openTicket);
  useEffect(() => watchOpenedChat(openings, () => tickets.close()), [openings, tickets]);

  const panel = ticket ? (
    <div className="pelko-legacy-ticket flex flex-col gap-3 pt-3" data-ticket={ticket.kind}>
      <div className="flex items-center justify-between gap-2">
        <span className="text-[14px] font-semibold text-zinc-100">{ticket.title}</span>
        <button
          type="button"
          aria-label={t('Collapse')}
          data-tip={t('Collapse')}
          onClick={tickets.close}
          className="rounded-lg p-1.5 text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400"
        >
          <ChevronDown size={16} aria-hidden />
        </button>
      </div>
      <div data-role="user" className="self-end max-w-[85%] rounded-2xl bg-zinc-800 px-3 py-2 text-[14px] whitespace-pre-wrap text-zinc-100">
        {ticket.message}
      </div>
      <div data-role="assistant" className="flex flex-col gap-2 text-[14px] text-zinc-200">
        <p>{ticket.answer}</p>
        {ticket.steps.length > 0 && (
          <ol className="flex flex-col gap-1 text-zinc-300">
            {ticket.steps.map((step, index) => (
              <li key={index}>{`${index + 1}. ${step}`}</li>
            ))}
          </ol>
        )}
        {ticket.action &&
          (ticket.action.href ? (
            <a
              href={ticket.action.href}
              target="_blank"
              rel="noreferrer"
              className="self-start rounded-lg bg-blue-400 px-3 py-1.5 text-sm text-zinc-950"
            >
              {ticket.action.label}
            </a>
          ) : (
            // The bridge app is not offered yet: its button stays, and does nothing.
            <button type="button" className="self-start rounded-lg bg-blue-400 px-3 py-1.5 text-sm text-zinc-950">
              {ticket.action.label}
            </button>
          ))}
      </div>
    </div>
  ) : null;

  return {
    openChat: null,
    ticketOpen: ticket !== null,
    lockedPlaceholder: null,
    submit: () => 'none',
    panel,
    close: tickets.close,
  };
}
