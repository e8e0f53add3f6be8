// TeX typesetting for answers. Loaded only for answers that hold maths.
import katex from 'katex';
import 'katex/dist/katex.min.css';
import { BoundedCache } from './boundedCache';

export type TypesetResult = { html: string } | { error: string };

const typeset = new BoundedCache<TypesetResult>(2000);

/**
 * Typesets a formula; a failure is retried leniently (unknown commands
 * ignored, errors drawn in place). Untrusted commands (links, classes, ids,
 * styles) stay off: the source is an answer.
 */
export function typesetMaths(tex: string, displayMode: boolean): TypesetResult {
  return typeset.get(`${displayMode ? 'display' : 'inline'}\n${tex}`, () => typesetAfresh(tex, displayMode));
}

function typesetAfresh(tex: string, displayMode: boolean): TypesetResult {
  const base = { displayMode, trust: false, output: 'htmlAndMathml' as const };
  try {
    return { html: katex.renderToString(tex, { ...base, throwOnError: true }) };
  } catch (error) {
    try {
      return { html: katex.renderToString(tex, { ...base, throwOnError: false, strict: 'ignore' }) };
    } catch {
      return { error: String(error) };
    }
  }
}
