import { describe, expect, it } from 'vitest';
import { BUILT_IN_SKILLS, invokesSkill, parseSkills, skillSurcharge, type Skill } from './agentsSkills';

const loaded = (slug: string, creditSurcharge: number | null, id = 100): Skill => ({
  id,
  slug,
  title: slug,
  description: '',
  instruction: null,
  creditSurcharge,
  system: false,
  createdByCurrentUser: true,
  createdAt: '2025-01-01T00:00:00Z',
});

describe('skill surcharge', () => {
  it.each([
    ['blank text', '   ', [], 0],
    ['no token', 'search the web', [], 0],
    ['web search once even when named twice', 'use /web-search and /WEB-SEARCH again', [], 2],
    ['token followed by letters', 'use /web-searching', [], 0],
    ['token followed by a hyphen', 'use /web-search-pro', [], 0],
    ['letter before the slash', 'a/web-search', [], 0],
    ['underscore before the slash', '_/web-search', [], 0],
    ['punctuation around the token', '(/web-search).', [], 2],
    ['two built-ins', '/web-search then /talking-with-database', [], 5],
    ['loaded skill without surcharge counts 1', 'run /summarize', [loaded('summarize', null)], 1],
    ['loaded skill with a zero surcharge counts 1', 'run /summarize', [loaded('summarize', 0)], 1],
    ['surcharge to the nearest integer', 'run /summarize', [loaded(' Summarize ', 2.6)], 3],
    ['loaded skill wins over the built-in slug', '/web-search', [loaded('web-search', 7)], 7],
    ['unknown slug', '/unknown-skill', [], 0],
  ])('%s', (_name, text, skills, expected) => {
    expect(skillSurcharge(text, skills)).toBe(expected);
  });

  it('knows the three built-ins and matches Cyrillic letters as letters', () => {
    expect(BUILT_IN_SKILLS.map((s) => [s.id, s.slug, s.creditSurcharge])).toEqual([
      [-1, 'web-search', 2],
      [-2, 'talking-with-database', 3],
      [-3, 'create-yourname-md', 1],
    ]);
    expect(invokesSkill('я/web-search', 'web-search')).toBe(false);
    expect(invokesSkill('/create-yourname-mdж', 'create-yourname-md')).toBe(false);
  });

  it('reads skill lists leniently', () => {
    expect(parseSkills([loaded('a', 1), { slug: '' }, null, 'x'])).toHaveLength(1);
    expect(parseSkills({ skills: [] })).toEqual([]);
  });
});
