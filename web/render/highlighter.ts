// Code colouring with the highlighter's common language set. Loaded only for
// answers that hold code.
import hljs from 'highlight.js/lib/common';
import 'highlight.js/styles/atom-one-dark.css';
import { BoundedCache } from './boundedCache';

const highlighted = new BoundedCache<string | null>(500);

/**
 * The code as highlighted HTML, or null when the language is unknown. The
 * highlighter escapes the code itself; its output holds only its own spans.
 */
export function highlightCode(code: string, language: string): string | null {
  const name = language.trim().toLowerCase();
  if (!name || !hljs.getLanguage(name)) return null;
  return highlighted.get(`${name}\n${code}`, () => {
    try {
      return hljs.highlight(code, { language: name, ignoreIllegals: true }).value;
    } catch {
      return null;
    }
  });
}
