// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AgentManagementApi, OfferedProvider, OwnedProject } from '../../../account/agentManagementApi';
import { PelkoApiError } from '../../../account/apiError';
import ru from '../../../i18n/tables/ru.json';
import { AgentsSection } from './AgentsSection';

const LAB: OfferedProvider = {
  name: 'lab',
  offline: false,
  defaultModel: 'lab-large',
  models: [
    { id: 'lab-large', title: 'Lab Large' },
    { id: 'lab-small', title: 'Lab Small' },
  ],
};
const OFFLINE: OfferedProvider = { name: 'offline', offline: true, defaultModel: 'offline', models: [{ id: 'offline', title: 'Offline responder' }] };

function project(agents: OwnedProject['agents'] = []): OwnedProject {
  return { id: 7, name: 'My agents', agents };
}
const WRITER = { id: 3, organizationId: 7, name: 'Writer', prompt: 'Write well.', provider: 'lab', model: 'lab-large', isActive: true, root: true };

function fakeApi(projects: OwnedProject[], providers: OfferedProvider[] = [LAB, OFFLINE]) {
  let stored = projects;
  const api = {
    ownedProjects: vi.fn(async () => stored),
    providers: vi.fn(async () => providers),
    create: vi.fn(async () => {}),
    change: vi.fn(async () => {}),
    remove: vi.fn(async () => {}),
    /** What the next list read answers. */
    answerNext(next: OwnedProject[]) {
      stored = next;
    },
  } satisfies AgentManagementApi & { answerNext(next: OwnedProject[]): void };
  return api;
}

const english = (key: string, values?: Record<string, unknown>) =>
  key.replace(/\{(\w+)\}/g, (_, name: string) => String(values?.[name] ?? ''));

const serviceError = (status: number, error: Record<string, unknown>) =>
  new PelkoApiError({ status, body: JSON.stringify({ error }), path: 'http://service.test/api/pelko-api/agents' });

beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('Agents section', () => {
  it('creates an agent on the chosen provider and model, then refreshes the list and the bar', async () => {
    const api = fakeApi([project([WRITER])]);
    const onChanged = vi.fn();
    render(<AgentsSection api={api} onChanged={onChanged} t={english} />);
    await screen.findByText('Writer');
    expect(screen.getByText('lab · lab-large')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'New agent' }));
    const form = screen.getByRole('form', { name: 'New agent' });
    fireEvent.change(within(form).getByLabelText('Name'), { target: { value: 'Critic' } });
    fireEvent.change(within(form).getByLabelText('Instruction'), { target: { value: 'Find flaws.' } });
    fireEvent.change(within(form).getByLabelText('Model'), { target: { value: 'lab-small' } });
    api.answerNext([project([WRITER, { ...WRITER, id: 4, name: 'Critic', root: false }])]);
    fireEvent.click(within(form).getByRole('button', { name: 'Save agent' }));

    await screen.findByText('Critic');
    expect(api.create).toHaveBeenCalledWith(7, { name: 'Critic', prompt: 'Find flaws.', provider: 'lab', model: 'lab-small', isActive: true });
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('form')).toBeNull();
  });

  it('sends only the changed fields of an edit, and a new provider with its own model', async () => {
    const api = fakeApi([project([WRITER])]);
    render(<AgentsSection api={api} onChanged={() => {}} t={english} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Edit Writer' }));
    const form = screen.getByRole('form', { name: 'Edit agent' });
    expect((within(form).getByLabelText('Instruction') as HTMLTextAreaElement).value).toBe('Write well.');
    fireEvent.change(within(form).getByLabelText('Provider'), { target: { value: 'offline' } });
    fireEvent.click(within(form).getByLabelText('Enabled'));
    fireEvent.click(within(form).getByRole('button', { name: 'Save agent' }));
    await waitFor(() => expect(api.change).toHaveBeenCalledTimes(1));
    expect(api.change).toHaveBeenCalledWith(7, 3, { provider: 'offline', model: 'offline', isActive: false });
  });

  it('deletes only after the confirmation', async () => {
    const api = fakeApi([project([WRITER])]);
    render(<AgentsSection api={api} onChanged={() => {}} t={english} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Delete Writer' }));
    const confirm = screen.getByRole('group', { name: 'Delete agent' });
    expect(within(confirm).getByText('Delete Writer? This cannot be undone.')).toBeTruthy();
    fireEvent.click(within(confirm).getByRole('button', { name: 'Cancel' }));
    expect(api.remove).not.toHaveBeenCalled();

    fireEvent.click(screen.getByRole('button', { name: 'Delete Writer' }));
    api.answerNext([project([])]);
    fireEvent.click(within(screen.getByRole('group', { name: 'Delete agent' })).getByRole('button', { name: 'Delete' }));
    await screen.findByText('No agents yet.');
    expect(api.remove).toHaveBeenCalledWith(7, 3);
  });

  it.each([
    ['a refusal to someone not the owner', serviceError(403, { code: 'not_project_owner', type: 'permission_error', message: 'x' }), 'Only the project’s owner can manage its agents.'],
    ['an invalid name', serviceError(400, { code: 'invalid_request', type: 'invalid_request_error', message: 'x', details: { field: 'name' } }), 'Give the agent a name of at most 200 characters on one line.'],
    ['a server failure without a sentence', serviceError(500, {}), 'Could not save the agent. Please try again.'],
  ])('shows %s as one sentence, never the answer body', async (_, error, sentence) => {
    const api = fakeApi([project([WRITER])]);
    api.change.mockRejectedValueOnce(error);
    const onChanged = vi.fn();
    render(<AgentsSection api={api} onChanged={onChanged} t={english} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Edit Writer' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Renamed' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save agent' }));
    expect((await screen.findByRole('alert')).textContent).toBe(sentence);
    expect(document.body.textContent).not.toContain('{');
    // The form stays open with what was typed, and nothing was reported as changed.
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('Renamed');
    expect(onChanged).not.toHaveBeenCalled();
  });

  it.each([
    ['no provider at all', [] as OfferedProvider[], false],
    ['only the offline responder', [OFFLINE], true],
  ])('says that an administrator must add a provider when there is %s', async (_, providers, canCreate) => {
    render(<AgentsSection api={fakeApi([project([])], providers)} onChanged={() => {}} t={english} />);
    await screen.findByText(/Agents need a provider that an administrator adds with the admin command line\./);
    expect(screen.queryByRole('button', { name: 'New agent' }) !== null).toBe(canCreate);
  });

  it('draws its texts from the interface language table', async () => {
    const phrases = ru.commandInput.phrases as Record<string, string>;
    const russian = (key: string, values?: Record<string, unknown>) => english(phrases[key] ?? key, values);
    render(<AgentsSection api={fakeApi([project([WRITER])])} onChanged={() => {}} t={russian} />);
    await screen.findByText('Writer');
    expect(screen.getByRole('button', { name: phrases['New agent'] })).toBeTruthy();
    expect(screen.getByRole('region', { name: phrases.Agents })).toBeTruthy();
  });
});
