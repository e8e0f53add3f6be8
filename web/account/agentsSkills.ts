// Skills agents can invoke by a "/slug" token in their instruction, and the
// credits that invoking them adds to a request.

export interface Skill {
  id: number;
  slug: string;
  title: string;
  description: string;
  instruction: string | null;
  creditSurcharge: number | null;
  system: boolean;
  createdByCurrentUser: boolean;
  createdAt: string;
  category?: string;
  outputType?: string;
}

const BUILT_IN_BASE = { instruction: null, system: true, createdByCurrentUser: false, createdAt: '1970-01-01T00:00:00Z' };

export const BUILT_IN_SKILLS: readonly Skill[] = [
  {
    ...BUILT_IN_BASE,
    id: -1,
    slug: 'web-search',
    title: 'Web Search',
    description: 'Search the web for current information and cite relevant sources.',
    creditSurcharge: 2,
  },
  {
    ...BUILT_IN_BASE,
    id: -2,
    slug: 'talking-with-database',
    title: 'Talking with Database',
    description: 'Inspect database-backed data through approved internal database access patterns.',
    creditSurcharge: 3,
  },
  {
    ...BUILT_IN_BASE,
    id: -3,
    slug: 'create-yourname-md',
    title: 'Create yourname.md',
    description: 'Собери персональный .md-файл с инструкциями для AI-агента',
    category: 'Agent setup',
    outputType: 'markdown_file',
    creditSurcharge: 1,
  },
];

/** Skill records from the skills answer; entries without a slug are skipped. */
export function parseSkills(answer: unknown): Skill[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (entry): entry is Skill =>
      typeof entry === 'object' && entry !== null && typeof (entry as Skill).slug === 'string' && (entry as Skill).slug.trim() !== '',
  );
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** True when the text holds "/slug" standing on its own (no word character or hyphen around it). */
export function invokesSkill(text: string, slug: string): boolean {
  const clean = slug.trim();
  if (!clean) return false;
  return new RegExp(`(^|[^\\p{L}\\p{N}_-])/${escapeRegExp(clean)}(?![\\p{L}\\p{N}_-])`, 'iu').test(text);
}

/** Known skills by slug; a loaded skill wins over the built-in one with its slug. */
export function knownSkills(loaded: readonly Skill[]): Map<string, Skill> {
  const bySlug = new Map<string, Skill>();
  for (const skill of BUILT_IN_SKILLS) bySlug.set(skill.slug.trim().toLowerCase(), skill);
  for (const skill of loaded) bySlug.set(skill.slug.trim().toLowerCase(), skill);
  return bySlug;
}

/** Extra credits of a request whose instruction is `text`. */
export function skillSurcharge(text: string | null | undefined, loaded: readonly Skill[]): number {
  if (typeof text !== 'string' || text.trim() === '') return 0;
  let total = 0;
  for (const [slug, skill] of knownSkills(loaded)) {
    if (!invokesSkill(text, slug)) continue;
    const surcharge = skill.creditSurcharge;
    total += typeof surcharge === 'number' && Number.isFinite(surcharge) && surcharge > 0 ? Math.round(surcharge) : 1;
  }
  return total;
}
