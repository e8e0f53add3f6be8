import { createElement } from 'react';
import { describe, expect, it } from 'vitest';
import { messageText } from './messageText';

describe('messageText', () => {
  it.each([
    ['text', 'Saved', 'Saved'],
    ['number', 42, '42'],
    ['list', ['Copied', 3, 'items'], 'Copied 3 items'],
    ['nothing', null, ''],
    [
      'rich content',
      createElement('span', null, 'Shared ', createElement('b', null, 'Report'), '!'),
      'Shared Report!',
    ],
    ['list of rich pieces', [createElement('i', null, 'a'), false, 'b'], 'a b'],
  ])('%s', (_name, node, expected) => {
    expect(messageText(node)).toBe(expected);
  });
});
