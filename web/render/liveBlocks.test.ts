import { describe, expect, it } from 'vitest';
import { liveBlocks } from './liveBlocks';

describe('an answer being written, in blocks', () => {
  it.each([
    ['paragraphs', 'One.\n\nTwo.\n\n\nThree', ['One.', 'Two.', 'Three']],
    ['a code fence with blank lines', 'Look:\n\n```js\na();\n\nb();\n```\n\nDone', ['Look:', '```js\na();\n\nb();\n```', 'Done']],
    ['an unclosed fence', 'Look:\n\n```\na();\n\n', ['Look:', '```\na();']],
    ['display maths with blank lines', '$$\na\n\nb\n$$\n\nafter', ['$$\na\n\nb\n$$', 'after']],
    ['an indented continuation of a list item', '1. Step\n\n    more of it\n\n2. Next', ['1. Step\n\n    more of it', '2. Next']],
    ['a trailing blank line', 'One.\n\n', ['One.']],
  ])('splits %s', (_name, text, blocks) => {
    expect(liveBlocks(text)).toEqual(blocks);
  });

  it('leaves every finished block unchanged as the text grows', () => {
    const answer = 'Intro.\n\n- a\n- b\n\n```py\nx = 1\n\ny = 2\n```\n\nEnd of it.';
    let finished: string[] = [];
    for (let end = 1; end <= answer.length; end += 1) {
      const blocks = liveBlocks(answer.slice(0, end));
      const done = blocks.slice(0, -1);
      expect(done.slice(0, finished.length)).toEqual(finished);
      finished = done;
    }
  });
});
