// @vitest-environment jsdom
// The Agents section inside the Settings dialog: shown to a signed-in user,
// loaded on demand, speaking to the service through the account client, and
// reading the bar's configuration again after a change.
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport } from '../../../account/apiClient';
import { CLOSED_SETTINGS } from '../../../account/settingsDialogState';
import { createAccountRuntime } from '../accountRuntime';
import { SettingsDialog } from '../SettingsDialog';

const OWNED = [
  { organizationId: 7, organizationName: 'My agents', agents: [{ id: 3, name: 'Writer', provider: 'offline', model: 'offline', isActive: true, root: true }] },
];
const PROVIDERS = { providers: [{ name: 'offline', offline: true, defaultModel: 'offline', models: [{ id: 'offline', title: 'Offline' }] }] };

let requests: { method: string; path: string; body: string | null }[];

beforeEach(() => {
  requests = [];
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  setTransport(async (input, init) => {
    const url = new URL(input);
    requests.push({ method: init?.method ?? 'GET', path: url.pathname + url.search, body: (init?.body as string) ?? null });
    const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
    if (url.pathname.endsWith('/owned-agents')) return json(OWNED);
    if (url.pathname.endsWith('/agent-providers')) return json(PROVIDERS);
    if (init?.method === 'POST') return json({ id: 4 }, 201);
    return json({});
  });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function openDialog(signedIn: boolean) {
  const runtime = createAccountRuntime();
  const reload = vi.spyOn(runtime.controller, 'reload').mockResolvedValue(undefined);
  runtime.store.update({ signedIn, settings: { ...CLOSED_SETTINGS, open: true } });
  render(<SettingsDialog runtime={runtime} shortcut="Cmd+Shift+Space" onShortcutChange={() => {}} />);
  return { reload };
}

describe('Settings dialog agents', () => {
  it('lists the own agents and reloads the bar configuration after creating one', async () => {
    const { reload } = openDialog(true);
    const section = await screen.findByRole('region', { name: 'Agents' });
    await within(section).findByText('Writer');
    // No real provider: the section says who adds one, and still offers the offline responder.
    expect(within(section).getByText(/an administrator adds with the admin command line/)).toBeTruthy();

    fireEvent.click(within(section).getByRole('button', { name: 'New agent' }));
    fireEvent.change(within(section).getByLabelText('Name'), { target: { value: 'Critic' } });
    fireEvent.click(within(section).getByRole('button', { name: 'Save agent' }));
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    const post = requests.find((r) => r.method === 'POST');
    expect(post?.path).toBe('/api/pelko-api/agents?organizationId=7');
    expect(JSON.parse(post!.body!)).toMatchObject({ name: 'Critic', provider: 'offline', model: 'offline', isActive: true });
  });

  it('has no Agents section for a guest', async () => {
    openDialog(false);
    await screen.findByRole('dialog', { name: 'Settings' });
    expect(screen.queryByRole('region', { name: 'Agents' })).toBeNull();
    expect(requests.filter((r) => r.path.includes('agent'))).toEqual([]);
  });
});
