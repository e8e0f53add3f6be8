import { describe, expect, it, vi } from 'vitest';
import { createAgentManagementApi, parseOwnedProjects, parseProviders } from './agentManagementApi';

describe('agent management answers', () => {
  it('keeps usable providers, each offering at least its own model', () => {
    expect(
      parseProviders({
        providers: [
          { name: 'lab', offline: false, defaultModel: 'big', models: [{ id: 'small', title: ' Small ' }, { title: 'no id' }] },
          { name: 'offline', offline: true, defaultModel: 'offline', models: [{ id: 'offline', title: '' }] },
          { name: '', defaultModel: 'x' },
          { name: 'no model' },
          'junk',
        ],
      }),
    ).toEqual([
      { name: 'lab', offline: false, defaultModel: 'big', models: [{ id: 'big', title: 'big' }, { id: 'small', title: 'Small' }] },
      { name: 'offline', offline: true, defaultModel: 'offline', models: [{ id: 'offline', title: 'offline' }] },
    ]);
    expect(parseProviders(null)).toEqual([]);
    expect(parseProviders([{ name: 'lab' }])).toEqual([]);
  });

  it('reads owned projects, dropping entries without ids and naming the nameless', () => {
    expect(
      parseOwnedProjects([
        { organizationId: 7, organizationName: '', agents: [{ id: 3, name: ' ', model: 'm', provider: 'p', isActive: false, root: true }, { id: 'x' }] },
        { organizationId: 'seven', agents: [] },
      ]),
    ).toEqual([
      {
        id: 7,
        name: 'Project 7',
        agents: [{ id: 3, organizationId: 7, name: 'Agent #3', prompt: null, provider: 'p', model: 'm', isActive: false, root: true }],
      },
    ]);
  });

  it('addresses each route with the project as a query field', async () => {
    const request = vi.fn(async () => null);
    const api = createAgentManagementApi(request, 'http://s.test/api/pelko-api');
    await api.create(7, { name: 'A', prompt: '', provider: 'lab', model: 'big', isActive: true });
    await api.change(7, 3, { isActive: false });
    await api.remove(7, 3);
    expect(request.mock.calls).toEqual([
      ['http://s.test/api/pelko-api/agents?organizationId=7', { method: 'POST', body: '{"name":"A","prompt":"","provider":"lab","model":"big","isActive":true}' }],
      ['http://s.test/api/pelko-api/agents/3?organizationId=7', { method: 'PATCH', body: '{"isActive":false}' }],
      ['http://s.test/api/pelko-api/agents/3?organizationId=7', { method: 'DELETE' }],
    ]);
  });
});
