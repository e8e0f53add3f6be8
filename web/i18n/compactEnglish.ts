// A phrase lookup falls back to the key itself, and nearly every English
// phrase is its own key: the shipped English table leaves those out, which
// keeps a third of the first load's application code off the wire. The JSON
// file stays whole, as translators read it.

interface EnglishDocument {
  commandInput?: { phrases?: Record<string, unknown> };
}

/** The document without the phrases whose text is their key; the input is not changed. */
export function withoutEchoedPhrases<T>(document: T): T {
  const phrases = (document as EnglishDocument)?.commandInput?.phrases;
  if (!phrases || typeof phrases !== 'object') return document;
  const kept = Object.fromEntries(Object.entries(phrases).filter(([key, text]) => text !== key));
  const commandInput = (document as EnglishDocument).commandInput!;
  return { ...document, commandInput: { ...commandInput, phrases: kept } };
}
