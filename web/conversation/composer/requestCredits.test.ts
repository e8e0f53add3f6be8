import { describe, expect, it } from 'vitest';
import { fillPlaceholders } from '../../i18n/translate';
import type { Chat } from '../chats/types';
import {
  agentRequestWeight,
  chatRequestCredits,
  contextColour,
  contextLabel,
  contextPercent,
  creditCountText,
  requestCreditsText,
  tokenCountText,
  weightByModelName,
  type WeightedAgent,
} from './requestCredits';

const t = (phrase: string, values?: Record<string, unknown>) => fillPlaceholders(phrase, values);
const noInstruction = { catalog: [], skills: [], instructionOf: () => null };

describe('weights and credit texts', () => {
  it.each([
    ['', 1],
    ['gpt-4o-mini', 1],
    ['GPT-4o', 3],
    ['o1-mini', 5],
    ['o1', 10],
    ['o1-preview', 10],
    ['o1-mini-2024', 5],
    ['gpt-4o-2024-08-06', 3],
    ['gpt-4o-mini-tts', 1],
    ['gpt-4.1-nano', 1],
    ['gpt-4.1', 3],
    ['gpt-4-turbo', 3],
    ['deepseek-reasoner', 3],
    ['my-reasoner-v2', 3],
    ['yandexgpt-lite', 1],
    ['claude-sonnet', 1],
  ])('model %j weighs %i', (name, weight) => {
    expect(weightByModelName(name)).toBe(weight);
  });

  it.each([
    [1, 'ru', '1 кредит'],
    [2, 'ru', '2 кредита'],
    [4, 'ru', '4 кредита'],
    [5, 'ru', '5 кредитов'],
    [11, 'ru', '11 кредитов'],
    [12, 'ru', '12 кредитов'],
    [21, 'ru', '21 кредит'],
    [22, 'ru', '22 кредита'],
    [111, 'ru', '111 кредитов'],
    [1, 'en', '1 credit'],
    [3, 'en', '3 credits'],
  ])('%i in %s reads %j', (count, language, text) => {
    expect(creditCountText(count, language, t)).toBe(text);
  });

  it('writes the request credits line', () => {
    expect(requestCreditsText(3, 'en', t)).toBe('Request credits: 3 credits');
    expect(requestCreditsText(null, 'en', t)).toBe('Request credits: calculating...');
    expect(requestCreditsText(2, 'ru', t)).toBe('Стоимость запроса: 2 кредита');
    expect(requestCreditsText(null, 'ru', t)).toBe('Стоимость запроса: расчет...');
  });

  it('takes the agent own weight, else the catalog, else the model name, plus skills', () => {
    const agent = { id: '1:1', agentId: 1, organizationId: 1, name: 'A', backendModel: 'o1' } as WeightedAgent;
    expect(agentRequestWeight(agent, noInstruction)).toBe(10);
    expect(agentRequestWeight({ ...agent, ownInteractionWeight: 4 }, noInstruction)).toBe(4);
    const catalog = [{ id: 'o1', title: 'o1', interactionWeight: 7 }] as never;
    expect(agentRequestWeight(agent, { ...noInstruction, catalog })).toBe(7);
    const skills = [{ slug: 'research', creditSurcharge: 2 }, { slug: 'free', creditSurcharge: null }] as never;
    expect(agentRequestWeight(agent, { catalog: [], skills, instructionOf: () => 'Use /research and /free' })).toBe(13);
  });
});

describe('request credits of a chat', () => {
  const writer = { id: '1:1', agentId: 1, organizationId: 1, name: 'Writer', backendModel: 'gpt-4o' } as WeightedAgent;
  const thinker = { id: '1:2', agentId: 2, organizationId: 1, name: 'Thinker', backendModel: 'o1' } as WeightedAgent;
  const input = { ...noInstruction, agents: [writer, thinker], masterModelId: 'o1' };
  const chat = (fields: Partial<Chat>): Chat =>
    ({ id: 'c', chatId: 'c', status: 'ready', targetType: 'agent', model: writer, organizationId: 1, messages: [], ...fields }) as Chat;

  it('sums the charges after the last user message', () => {
    const messages = [
      { role: 'user', text: 'a', timestamp: '' },
      { role: 'assistant', text: 'b', timestamp: '', creditsCharged: 9 },
      { role: 'user', text: 'c', timestamp: '' },
      { role: 'assistant', text: 'd', timestamp: '', creditsCharged: 2 },
    ] as Chat['messages'];
    expect(chatRequestCredits(chat({ messages }), input)).toBe(2);
  });

  it('estimates from the agent of the last answer before anything was charged', () => {
    const messages = [
      { role: 'user', text: 'a', timestamp: '' },
      { role: 'assistant', text: 'b', timestamp: '', backendAgentId: 2 },
      { role: 'user', text: 'c', timestamp: '' },
    ] as Chat['messages'];
    expect(chatRequestCredits(chat({ messages, model: { id: 'auto', name: 'Auto' }, targetType: 'auto' }), input)).toBe(10);
    expect(chatRequestCredits(chat({ messages: [] }), input)).toBe(3);
    expect(chatRequestCredits(chat({ model: { id: 'auto', name: 'Auto' }, targetType: 'auto' }), input)).toBeNull();
  });

  it('estimates a Roundtable as its participants plus the master', () => {
    const roundtable = chat({ targetType: 'all', model: { id: 'all', name: 'Consensus' }, roundtableSelectedAgentIds: ['1:1'] });
    expect(chatRequestCredits(roundtable, input)).toBe(3 + 10);
    expect(chatRequestCredits(roundtable, { ...input, masterModelId: null })).toBe(3 + 3);
  });
});

describe('the context ring', () => {
  it.each([
    [{ usagePercent: 42 }, 42],
    [{ usageRatio: 0.256 }, 26],
    [{ usagePercent: 140 }, 100],
    [{ usageRatio: -1 }, 0],
    [{}, 0],
  ])('%j fills %i%%', (record, percent) => {
    expect(contextPercent(record)).toBe(percent);
  });

  it('colours by urgency', () => {
    expect(contextColour({ emergency: true, compactionRecommended: true })).toBe('#fb7185');
    expect(contextColour({ compactionRecommended: true })).toBe('#f59e0b');
    expect(contextColour({})).toBe('#6B83F6');
  });

  it.each([
    [undefined, '0'],
    [999, '999'],
    [1000, '1K'],
    [12_345, '12.3K'],
    [128_000, '128K'],
    [1_000_000, '1M'],
    [1_250_000, '1.3M'],
  ])('%s tokens read %j', (count, text) => {
    expect(tokenCountText(count)).toBe(text);
  });

  it('labels usage with the credits', () => {
    expect(contextLabel({ usagePercent: 5, usedTokens: 6400, maxContextTokens: 128000 }, 'Request credits: 1 credit', t)).toBe(
      'Context window: 5% used (6.4K / 128K). Request credits: 1 credit',
    );
    expect(contextLabel(null, 'Request credits: calculating...', t)).toBe(
      'Context window: loading.... Request credits: calculating...',
    );
  });
});
