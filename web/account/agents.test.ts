import { describe, expect, it } from 'vitest';
import { buildAgentEntries, providerFromModel } from './agents';
import { effectiveInstruction, enabledAgents, isAgentAvailable, selectorFromCode } from './configurationSelectors';

describe('provider from a model identifier', () => {
  it.each([
    ['GPT-5.2', 'openai'],
    [' o3-mini', 'openai'],
    ['o4', 'openai'],
    ['claude-opus', 'anthropic'],
    ['gemini-3', 'google'],
    ['deepseek-r1', 'deepseek'],
    ['grok-4', 'xai'],
    ['qwen3', 'alibaba'],
    ['kimi-k2', 'moonshot'],
    ['moonshot-v1', 'moonshot'],
    ['mistral-large', 'mistral'],
    ['command-r', 'cohere'],
    ['command', null],
    ['yandexgpt', 'yandex'],
    ['Llama 3 70b', 'meta'],
    ['accounts/meta-llama/x', 'meta'],
    ['GigaChat 2 Max', 'sber'],
    ['o2', null],
    ['', null],
  ])('%j → %s', (model, provider) => {
    expect(providerFromModel(model)).toBe(provider);
  });
});

describe('available agents and instructions', () => {
  const agents = buildAgentEntries(
    [
      {
        organizationId: 1,
        organizationName: 'One',
        agents: [
          { id: 1, name: 'A', isActive: true, prompt: '  Be brief.  ' },
          { id: 2, name: 'B', isActive: true, prompt: '   ' },
        ],
      },
      { organizationId: 2, organizationName: 'Two', agents: [{ id: 3, name: 'C', isActive: true }] },
    ],
    [],
  );
  const byId = (id: string) => agents.find((a) => a.id === id)!;

  it('honours the per-agent switch and the project list, an empty list offering nobody', () => {
    const states = { '1:1': { enabled: true, instruction: '' }, '1:2': { enabled: false, instruction: '' } };
    expect(enabledAgents(agents, states, {}).map((a) => a.id)).toEqual(['1:1', '2:3']);
    expect(enabledAgents(agents, {}, { 1: { enabledAgentIds: [] } }).map((a) => a.id)).toEqual(['2:3']);
    expect(isAgentAvailable(byId('2:3'), {}, { 2: { enabledAgentIds: [3] } })).toBe(true);
    expect(isAgentAvailable({ ...byId('2:3'), is_available: false }, {}, {})).toBe(false);
  });

  it('uses the edited instruction, else the prompt, else none', () => {
    expect(effectiveInstruction(byId('1:1'), { '1:1': { enabled: true, instruction: ' Edited ' } })).toBe('Edited');
    expect(effectiveInstruction(byId('1:1'), { '1:1': { enabled: true, instruction: '  ' } })).toBe('Be brief.');
    expect(effectiveInstruction(byId('1:2'), {})).toBeNull();
  });

  it('decodes the stored selector codes', () => {
    expect(selectorFromCode(-1, agents, false).id).toBe('auto');
    expect(selectorFromCode(-2, agents, true).id).toBe('all');
    expect(selectorFromCode(3, agents, true).id).toBe('2:3');
    expect(selectorFromCode(99, agents, true).id).toBe('auto');
    expect(selectorFromCode('3', agents, false).id).toBe('all');
  });
});
