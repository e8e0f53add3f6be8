import { describe, expect, it } from 'vitest';
import { mergeTables } from './merge';

const english = {
  paywall: { title: 'Reply limit reached', open: 'Open' },
  commandInput: {
    placeholders: { default: ['Ask anything...', 'Type command...'], search: 'Search...' },
    phrases: { Copy: 'Copy', Cancel: 'Cancel' },
  },
};

describe('mergeTables', () => {
  it('recurses into objects and falls back to English for missing and null values', () => {
    const merged = mergeTables(english, {
      paywall: { title: 'Límite alcanzado', open: null },
      commandInput: { phrases: { Copy: 'Copiar' } },
    });
    expect(merged).toEqual({
      paywall: { title: 'Límite alcanzado', open: 'Open' },
      commandInput: {
        placeholders: { default: ['Ask anything...', 'Type command...'], search: 'Search...' },
        phrases: { Copy: 'Copiar', Cancel: 'Cancel' },
      },
    });
  });

  it('takes lists whole instead of merging them item by item', () => {
    const merged = mergeTables(english, { commandInput: { placeholders: { default: ['Pregunta...'] } } });
    expect((merged.commandInput as any).placeholders.default).toEqual(['Pregunta...']);
  });

  it('keeps keys only the language has, and takes a non-object value over an English object', () => {
    const merged = mergeTables(english, { extra: { a: 'b' }, paywall: 'flat' });
    expect(merged.extra).toEqual({ a: 'b' });
    expect(merged.paywall).toBe('flat');
  });

  it('keeps an empty string (lookup treats it as missing) and leaves both inputs untouched', () => {
    const language = { commandInput: { phrases: { Copy: '' } } };
    const before = JSON.stringify({ english, language });
    const merged = mergeTables(english, language);
    expect((merged.commandInput as any).phrases.Copy).toBe('');
    expect(JSON.stringify({ english, language })).toBe(before);
  });

  it('treats a document that is not an object as empty and keeps "__proto__" a plain key', () => {
    expect(mergeTables(english, null)).toEqual(english);
    const merged = mergeTables(english, JSON.parse('{"__proto__": {"polluted": "yes"}}'));
    expect(Object.hasOwn(merged, '__proto__')).toBe(true);
    expect(({} as any).polluted).toBeUndefined();
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
  });
});
