// Whether a copied text is a link, and what the link item shows.

const SCHEME = /^[A-Za-z][A-Za-z0-9+.-]*:\/\//;
const WWW = /^www\./i;
const LOCALHOST = /^localhost(?::\d+)?(?:\/.*)?$/i;

export interface DetectedLink {
  url: string;
  /** The host name without a leading "www.". */
  title: string;
}

function looksLikeAddress(text: string): boolean {
  return SCHEME.test(text) || WWW.test(text) || text.includes('.') || LOCALHOST.test(text);
}

/** The link a cleaned copied text stands for, or null when it is plain text. */
export function detectLink(text: string): DetectedLink | null {
  if (!text || /\s/.test(text) || !looksLikeAddress(text)) return null;
  let parsed: URL;
  try {
    parsed = new URL(/^http/i.test(text) ? text : `https://${text}`);
  } catch {
    return null;
  }
  if (!parsed.hostname.includes('.')) return null;
  return { url: parsed.href, title: parsed.hostname.replace(WWW, '') };
}
