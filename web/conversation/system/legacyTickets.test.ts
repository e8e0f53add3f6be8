import { describe, expect, it } from 'vitest';
import { buildLegacyTicket, createLegacyTickets, legacyTicketKind } from './legacyTickets';

const t = (phrase: string) => `«${phrase}»`;

describe('legacy ticket phrases', () => {
  it.each([
    ['install bridge app for xcode', 'xcodeBridge'],
    ['Install Bridge App for Xcode', 'xcodeBridge'],
    ['  install  bridge app\nfor xcode ', 'xcodeBridge'],
    ['subscribe me', 'subscribe'],
    ['SUBSCRIBE ME', 'subscribe'],
    ['subscribe\u200B me', 'subscribe'],
    ['subscribe me please', null],
    ['please subscribe me', null],
    ['install bridge app', null],
    ['send-feedback', null],
    ['', null],
  ])('%j → %s', (text, kind) => {
    expect(legacyTicketKind(text)).toBe(kind);
  });
});

describe('the tickets they open', () => {
  it('the Xcode ticket has four steps and a download button that goes nowhere', () => {
    const ticket = buildLegacyTicket('xcodeBridge', 'install bridge app for xcode', 'ticket-1', 'https://channel.example', t);
    expect(ticket.steps).toHaveLength(4);
    expect(ticket.steps.every((step) => step.startsWith('«'))).toBe(true);
    expect(ticket.action).toEqual({ label: '«Download»', href: null });
    expect(ticket.message).toBe('install bridge app for xcode');
  });

  it('the subscribe ticket links to the configured channel', () => {
    const ticket = buildLegacyTicket('subscribe', 'subscribe me', 'ticket-2', 'https://channel.example', t);
    expect(ticket.steps).toEqual([]);
    expect(ticket.action?.href).toBe('https://channel.example');
    expect(ticket.title).toBe('«Windows version»');
  });

  it('the list shows one ticket at a time; closing keeps the entries, clearing drops them', () => {
    const tickets = createLegacyTickets();
    let told = 0;
    tickets.subscribe(() => (told += 1));
    const first = buildLegacyTicket('subscribe', 'subscribe me', 'a', '', t);
    const second = buildLegacyTicket('xcodeBridge', 'install bridge app for xcode', 'b', '', t);
    tickets.open(first);
    tickets.open(second);
    expect(tickets.openTicket()?.id).toBe('b');
    expect(tickets.list().map((ticket) => ticket.id)).toEqual(['a', 'b']);
    tickets.close();
    expect(tickets.openTicket()).toBeNull();
    expect(tickets.list()).toHaveLength(2);
    const before = told;
    tickets.close();
    expect(told).toBe(before);
    tickets.open(first);
    tickets.clear();
    expect(tickets.openTicket()).toBeNull();
    expect(tickets.list()).toEqual([]);
  });
});
