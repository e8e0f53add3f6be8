// Code colouring with the highlighter's common language set. Loaded only for
// answers that hold code.
import hljs from 'highlight.js/lib/common';
import 'highlight.js/styles/atom-one-dark.css';

/**
 * The code as highlighted HTML, or null when the language is unknown. The
 * highlighter escapes the code itself; its output holds only its own spans.
 */
export function highlightCode(code: string, language: string): string | null {
  const name = language.trim().toLowerCase();
  if (!name || !hljs.getLanguage(name)) return null;
  try {
    return hljs.highlight(code, { language: name, ignoreIllegals: true }).value;
  } catch {
    return null;
  }
}
