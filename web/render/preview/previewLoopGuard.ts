// Makes every loop of a preview's inline scripts call the runtime guard's
// deadline check on each pass. Where frames share the page's process, a
// preview stuck in a loop would freeze the page with it and no heartbeat
// watchdog could ever run; the check ends such a loop from inside instead.
import { parse, type Node, type Options } from 'acorn';
import { attribute, SCRIPT_ELEMENT } from './sanitizePreviewHtml';

export const LOOP_GUARD_BASE_NAME = '__pelkoLoopGuard';

const LOOP_TYPES = new Set(['ForStatement', 'ForInStatement', 'ForOfStatement', 'WhileStatement', 'DoWhileStatement']);

// The script types a browser runs as classic scripts; "module" runs as a module.
const CLASSIC_TYPES = new Set([
  '',
  'text/javascript',
  'application/javascript',
  'application/ecmascript',
  'application/x-ecmascript',
  'application/x-javascript',
  'text/ecmascript',
  'text/javascript1.0',
  'text/javascript1.1',
  'text/javascript1.2',
  'text/javascript1.3',
  'text/javascript1.4',
  'text/javascript1.5',
  'text/jscript',
  'text/livescript',
  'text/x-ecmascript',
  'text/x-javascript',
]);

/** A name for the check that no text of the document uses, so no script can shadow or replace it by name. */
export function loopGuardNameFor(html: string): string {
  let name = LOOP_GUARD_BASE_NAME;
  while (html.includes(name)) name += '_';
  return name;
}

interface Insertion {
  at: number;
  text: string;
  closing: boolean;
  order: number;
}

const isNode = (value: unknown): value is Node =>
  typeof value === 'object' && value !== null && typeof (value as Node).type === 'string';

/** Every node in source order, without recursion: deep expressions must not overflow the stack. */
function* nodesOf(root: Node): Generator<Node> {
  const pending: Node[] = [root];
  while (pending.length > 0) {
    const node = pending.pop() as Node;
    yield node;
    const children: Node[] = [];
    for (const value of Object.values(node)) {
      if (Array.isArray(value)) for (const item of value) if (isNode(item)) children.push(item);
      if (isNode(value)) children.push(value);
    }
    for (let i = children.length - 1; i >= 0; i--) pending.push(children[i]);
  }
}

/**
 * The script with a call of the check at the start of every loop body, or
 * null when it does not parse (the browser then reports its syntax error).
 */
export function guardScriptLoops(source: string, guardName: string, sourceType: Options['sourceType'] = 'script'): string | null {
  let program: Node;
  try {
    program = parse(source, { ecmaVersion: 'latest', sourceType, allowHashBang: true });
  } catch {
    return null;
  }
  const call = `${guardName}();`;
  const insertions: Insertion[] = [];
  let order = 0;
  for (const node of nodesOf(program)) {
    if (!LOOP_TYPES.has(node.type)) continue;
    order += 1;
    const body = (node as Node & { body: Node }).body;
    if (body.type === 'BlockStatement') {
      insertions.push({ at: body.start + 1, text: call, closing: false, order });
    } else {
      // A single statement (even an empty one) becomes a block.
      insertions.push({ at: body.start, text: `{${call}`, closing: false, order });
      insertions.push({ at: body.end, text: '}', closing: true, order });
    }
  }
  if (insertions.length === 0) return source;
  // At one place: blocks close before others open, outer loops open first and close last.
  insertions.sort(
    (a, b) =>
      a.at - b.at ||
      Number(b.closing) - Number(a.closing) ||
      (a.closing ? b.order - a.order : a.order - b.order),
  );
  let out = '';
  let from = 0;
  for (const insertion of insertions) {
    out += source.slice(from, insertion.at) + insertion.text;
    from = insertion.at;
  }
  return out + source.slice(from);
}

function scriptKind(attributes: string): Options['sourceType'] | null {
  if (attribute(attributes, 'src')) return null;
  const type = (attribute(attributes, 'type')?.value ?? '').trim().toLowerCase();
  if (type === 'module') return 'module';
  return CLASSIC_TYPES.has(type) ? 'script' : null;
}

/** The HTML with the loops of its inline scripts checked; other scripts and scripts that do not parse stay as they are. */
export function guardInlineScriptLoops(html: string, guardName: string): string {
  return html.replace(SCRIPT_ELEMENT, (whole: string, attributes: string, body: string) => {
    const kind = scriptKind(attributes);
    if (!kind || body.trim() === '') return whole;
    const guarded = guardScriptLoops(body, guardName, kind);
    if (guarded === null || guarded === body) return whole;
    const bodyAt = '<script'.length + attributes.length + 1;
    return whole.slice(0, bodyAt) + guarded + whole.slice(bodyAt + body.length);
  });
}
