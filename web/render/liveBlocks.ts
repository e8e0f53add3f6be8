// An answer still being written, cut into its top-level blocks: every block
// but the last is finished and never changes again, so only the last one has
// to be parsed anew as the text grows.

const FENCE = /^ {0,3}(`{3,}|~{3,})/;
const MATHS_FENCE = /^ {0,3}\$\$\s*$/;
// After a blank line, an indented line still belongs to the list item above.
const CONTINUATION = /^[ \t]/;

/** The blocks of the text, split at blank lines outside code fences, display maths and list items. */
export function liveBlocks(text: string): string[] {
  const blocks: string[] = [];
  let current: string[] = [];
  let blank = false;
  let fence: string | null = null;
  let maths = false;
  for (const line of text.split('\n')) {
    if (!fence && !maths && !line.trim()) {
      blank = current.length > 0;
      if (blank) current.push(line);
      continue;
    }
    if (blank && !CONTINUATION.test(line)) {
      blocks.push(current.join('\n').trimEnd());
      current = [];
    }
    blank = false;
    if (fence) {
      if (line.trim().startsWith(fence)) fence = null;
    } else if (maths) {
      if (MATHS_FENCE.test(line)) maths = false;
    } else {
      const opened = FENCE.exec(line);
      if (opened) fence = opened[1];
      else if (MATHS_FENCE.test(line)) maths = true;
    }
    current.push(line);
  }
  if (current.length) blocks.push(current.join('\n').trimEnd());
  return blocks;
}
