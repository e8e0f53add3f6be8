// Makes every loop of a preview's inline scripts call the runtime guard's
// deadline check on each pass. Where frames share the page's process, a
// preview stuck in a loop would freeze the page with it and no heartbeat
// watchdog could ever run; the check ends such a loop from inside instead.
import { parse, type Node, type Options } from 'acorn';
import { parse as parseHtml, type DefaultTreeAdapterTypes } from 'parse5';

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
 * null when it does not parse.
 */
export function guardScriptLoops(
  source: string,
  guardName: string,
  sourceType: Options['sourceType'] = 'script',
  asHandler = false,
): string | null {
  let program: Node;
  try {
    // A handler attribute's code is a function body: it may return.
    program = parse(source, { ecmaVersion: 'latest', sourceType, allowHashBang: !asHandler, allowReturnOutsideFunction: asHandler });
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

type HtmlNode = DefaultTreeAdapterTypes.Node;
type HtmlElement = DefaultTreeAdapterTypes.Element;

const SVG_NAMESPACE = 'http://www.w3.org/2000/svg';

/** How a script element's text runs: as a classic script, a module, data the browser reads itself, or not at all. */
function scriptKind(element: HtmlElement): Options['sourceType'] | 'data' | null {
  const has = (name: string) => element.attrs.some((found) => found.name === name);
  if (has('src')) return null;
  const type = (element.attrs.find((found) => found.name === 'type')?.value ?? '').trim().toLowerCase();
  if (type === 'module') return 'module';
  if (type === 'importmap') return 'data';
  return CLASSIC_TYPES.has(type) ? 'script' : null;
}

const isElement = (node: HtmlNode): node is HtmlElement => 'tagName' in node;

/** Every element in document order, template contents included, without recursion. */
function* elementsOf(root: HtmlNode): Generator<HtmlElement> {
  const pending: HtmlNode[] = [root];
  while (pending.length > 0) {
    const node = pending.pop() as HtmlNode;
    if (isElement(node)) yield node;
    const children: HtmlNode[] = [];
    if ('childNodes' in node) children.push(...node.childNodes);
    if (isElement(node) && node.tagName === 'template' && 'content' in node) children.push((node as DefaultTreeAdapterTypes.Template).content);
    for (let i = children.length - 1; i >= 0; i--) pending.push(children[i]);
  }
}

const textOf = (element: HtmlElement) =>
  element.childNodes.map((child) => ('value' in child && child.nodeName === '#text' ? child.value : '')).join('');

// Text inside an SVG script is read with its character references decoded.
const escapeForeignText = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;');
const escapeAttributeValue = (text: string) => text.replace(/&/g, '&amp;').replace(/"/g, '&quot;');

/**
 * What runs in place of a script that does not parse: it raises the syntax
 * error the browser would have, so the preview reports it as usual. The
 * script itself never runs, since nothing checked its loops.
 */
function syntaxErrorScript(text: string, sourceType: Options['sourceType']): string {
  let message = 'Invalid or unexpected token';
  try {
    parse(text, { ecmaVersion: 'latest', sourceType, allowHashBang: true });
  } catch (error) {
    if (error instanceof SyntaxError) message = error.message;
  }
  return `throw new SyntaxError(${JSON.stringify(message).replace(/</g, '\\u003c')});`;
}

export interface GuardedCode {
  /** The HTML with the loops of its inline scripts and event-handler attributes checked. */
  html: string;
  /** The text of every inline script as the browser will read it, once checked. */
  scripts: string[];
  /** The value of every event-handler attribute as the browser will read it, once checked. */
  handlers: string[];
}

// Parsed as the content of the frame document's body, as the browser will read it there.
const BODY_CONTEXT = '<!doctype html><html><head></head><body>';

/**
 * Checks the loops of every inline script and of every event-handler
 * attribute, and lists the code as the browser will see it so that the
 * frame's policy can allow exactly that code and nothing made later. The
 * HTML is read with a parser that follows the browser's own rules, so that
 * no text the browser runs as a script is mistaken for anything else. A
 * script that does not parse is replaced by one raising its syntax error; a
 * handler that does not parse is left as it is and not listed, so the policy
 * refuses it.
 */
export function guardDocumentCode(html: string, guardName: string): GuardedCode {
  const document = parseHtml(BODY_CONTEXT + html, { sourceCodeLocationInfo: true });
  const edits: { from: number; to: number; text: string }[] = [];
  const scripts: string[] = [];
  const handlers: string[] = [];
  const shift = BODY_CONTEXT.length;
  for (const element of elementsOf(document)) {
    const location = element.sourceCodeLocation;
    for (const { name, value } of element.attrs) {
      if (!name.startsWith('on')) continue;
      const guarded = guardScriptLoops(value, guardName, 'script', true);
      if (guarded === null) continue;
      if (guarded === value) {
        handlers.push(value);
        continue;
      }
      // Attributes a second html or body tag adds to the document's own have no place here to rewrite; unlisted, they never run.
      const at = location?.attrs?.[name];
      if (!at || at.startOffset < shift) continue;
      handlers.push(guarded);
      edits.push({ from: at.startOffset - shift, to: at.endOffset - shift, text: `${name}="${escapeAttributeValue(guarded)}"` });
    }
    if (element.tagName !== 'script' || !location?.startTag || location.startOffset < shift) continue;
    const kind = scriptKind(element);
    if (!kind) continue;
    const text = textOf(element);
    // An empty script runs nothing and is never checked against the policy.
    if (text === '') continue;
    const guarded = kind === 'data' ? text : (guardScriptLoops(text, guardName, kind) ?? syntaxErrorScript(text, kind));
    scripts.push(guarded);
    if (guarded === text) continue;
    const from = location.startTag.endOffset - shift;
    const to = (location.endTag?.startOffset ?? location.endOffset) - shift;
    edits.push({ from, to, text: element.namespaceURI === SVG_NAMESPACE ? escapeForeignText(guarded) : guarded });
  }
  edits.sort((a, b) => a.from - b.from);
  let out = '';
  let from = 0;
  for (const edit of edits) {
    out += html.slice(from, edit.from) + edit.text;
    from = edit.to;
  }
  return { html: out + html.slice(from), scripts, handlers };
}

/** The HTML with the loops of its inline scripts and event-handler attributes checked. */
export function guardInlineScriptLoops(html: string, guardName: string): string {
  return guardDocumentCode(html, guardName).html;
}
