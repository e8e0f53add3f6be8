import { describe, expect, it } from 'vitest';
import type { AgentEntry } from '../chats/types';
import { autoDefaultAgent, chooseAgentLocally, promptInstruction, routingDetails } from './autoRouting';

const agent = (agentId: number, name: string, fields: Partial<AgentEntry> = {}): AgentEntry => ({
  id: `1:${agentId}`,
  agentId,
  organizationId: 1,
  name,
  ...fields,
});

const writer = agent(1, 'Writer', { prompt: 'You write marketing copy and newsletters' });
const coder = agent(2, 'Helper', { prompt: 'You review code and fix bugs' });
const lawyer = agent(3, 'Counsel', { prompt: 'Contracts and legal questions', modelDescription: 'newsletters' });
const twin = agent(4, 'Writer twin', { prompt: 'You write marketing copy and newsletters' });
const fallback = agent(9, 'Default');

describe('local scorer', () => {
  it.each([
    ['the instruction with most long words wins', 'please write newsletters for marketing', [lawyer, writer], writer],
    ['a tie goes to the agent listed first', 'marketing newsletters', [writer, twin], writer],
    ['a keyword prefers the agent whose instruction has it', 'is this code ok', [writer, coder], coder],
    ['short words never count', 'fix the bug', [writer, coder, lawyer], fallback],
    ['no match goes to the fallback', 'what is the weather today', [writer, coder], fallback],
    ['name counts', 'ask counsel', [writer, lawyer], lawyer],
    ['Cyrillic tokens count', 'нужна архитектура', [writer, agent(5, 'Арх', { prompt: 'архитектура систем' })], agent(5, 'Арх', { prompt: 'архитектура систем' })],
  ])('%s', (_case, text, candidates, expected) => {
    expect(chooseAgentLocally(text, candidates, fallback, promptInstruction)).toEqual(expected);
  });

  it('without a fallback picks the first candidate, and with none, nothing', () => {
    expect(chooseAgentLocally('weather', [writer, coder], null, promptInstruction)).toBe(writer);
    expect(chooseAgentLocally('weather', [], null, promptInstruction)).toBeNull();
  });
});

describe('Auto default agent', () => {
  const root = agent(6, 'Root', { root: true, organizationId: 2, id: '2:6' });
  const master = agent(7, 'Master', { backendModel: 'gpt-x', organizationId: 2, id: '2:7' });
  it.each([
    [[writer, root, master], 2, 'gpt-x', master],
    [[writer, root, master], 2, 'other', root],
    [[writer, root], 5, 'Root', root],
    [[writer, root], 5, null, writer],
    [[], 1, null, null],
  ])('%#', (enabled, organization, masterModel, expected) => {
    expect(autoDefaultAgent(enabled as AgentEntry[], organization as number, masterModel as string | null)).toEqual(expected);
  });
});

describe('routing details', () => {
  const translate = (_l: string, key: string, values?: Record<string, unknown>) =>
    key.replace(/\{(\w+)\}/g, (_m, name: string) => String(values?.[name] ?? ''));
  it.each([
    [agent(1, 'Coder', { prompt: ' fixes code ', backendModel: 'gpt-5' }), 'en', 'Coder (gpt-5) was selected because this request matched the agent instruction best: fixes code'],
    [agent(1, 'Coder', { modelTitle: 'GPT', modelDescription: 'fast', modelDescriptionRu: 'быстрая' }), 'ru', 'Coder (GPT) was selected because this request matched the agent and model profile best: быстрая'],
    [agent(1, 'Coder', { modelDescriptionRu: 'быстрая' }), 'en', 'Coder was selected because this request matched the agent and model profile best: быстрая'],
    [null, 'en', 'the selected agent was selected because it was the most relevant enabled agent for this request'],
  ])('%#', (chosen, language, expected) => {
    expect(routingDetails(chosen, language, translate, promptInstruction)).toBe(expected);
  });
});
