import { runInNewContext } from 'node:vm';
import { describe, expect, it } from 'vitest';
import { buildPreviewDocument } from './buildPreviewDocument';
import { guardDocumentCode, guardInlineScriptLoops, guardScriptLoops, LOOP_GUARD_BASE_NAME, loopGuardNameFor } from './previewLoopGuard';

const NAME = LOOP_GUARD_BASE_NAME;

/** Runs a script with a check that counts passes and, past a limit, throws on every call; the script sets `result`. */
function run(source: string, limit = Infinity) {
  let passes = 0;
  const check = () => {
    passes += 1;
    if (passes > limit) throw new Error('deadline');
  };
  const result = runInNewContext(`(() => {\nlet result;\n${source}\nreturn result;\n})()`, { [NAME]: check }) as unknown;
  return { result, passes };
}

const guarded = (source: string) => {
  const out = guardScriptLoops(source, NAME);
  if (out === null) throw new Error(`did not parse: ${source}`);
  return out;
};

describe('loops of a script', () => {
  it.each([
    [
      'labelled loops with continue and break',
      `const out = [];
       outer: for (let i = 0; i < 3; i++) { for (let j = 0; j < 3; j++) { if (j === 1) continue outer; if (i === 2) break outer; out.push(i + '' + j); } }
       result = out.join(',');`,
      '00,10',
      8,
    ],
    ['a single-statement while ended by a line break', 'let n = 0\nwhile (n < 4) n++\nresult = n', 4, 4],
    ['a do-while without braces', 'let n = 0; do n += 2; while (n < 6)\nresult = n', 6, 3],
    ['for-in holding a for-of, both without braces', "const out = []; for (const k in { a: 1, b: 2 }) for (const v of [1, 2]) out.push(k + v); result = out.join()", 'a1,a2,b1,b2', 6],
    ['an empty body', 'var i; for (i = 0; i < 4; i++); result = i', 4, 4],
    [
      'loops inside nested functions, methods and generators',
      `const count = () => { let n = 0; while (n < 2) { n++; } return n; };
       class Sum { of(list) { let s = 0; for (const x of list) s += x; return s; } }
       function* twice() { let i = 0; do { yield i; } while (++i < 2); }
       result = [count(), new Sum().of([1, 2, 3]), [...twice()].join('')].join(' ');`,
      '2 6 01',
      7,
    ],
    ['a loop in a template expression and one in a default value', 'const f = (n = (() => { let i = 0; while (i < 2) i++; return i; })()) => `${(() => { let s = ""; for (const c of "ab") s += c; return s; })()}${n}`; result = f()', 'ab2', 4],
  ])('%s: same result, one check per pass', (_name, source, result, passes) => {
    expect(run(source).result).toEqual(result);
    expect(run(guarded(source))).toEqual({ result, passes });
  });

  it.each([
    ['a while', 'let go = true; while (go) {}'],
    ['a for without parts', 'for (;;);'],
    ['a do-while', 'do {} while (1)'],
    ['a for-of over an endless generator', 'function* all() { for (let i = 0; ; i++) yield i; } for (const x of all()) {}'],
    ['an outer loop that catches the error of its inner one', 'let go = true; while (go) { try { for (;;) {} } catch (error) {} }'],
    ['a loop in a callback', '[1].forEach(() => { let n = 1; while (n > 0) n++; });'],
  ])('an endless loop ends at the check: %s', (_name, source) => {
    expect(() => run(guarded(source), 1000)).toThrow('deadline');
  });

  it('leaves a script that does not parse, and one without loops, as they are', () => {
    expect(guardScriptLoops('while (go {', NAME)).toBeNull();
    expect(guardScriptLoops('const a = 1; f(a);', NAME)).toBe('const a = 1; f(a);');
  });
});

describe('inline scripts of a document', () => {
  it.each([
    ['a classic script', '<p>a</p><script>while (n < 3) n++;</script>', `<p>a</p><script>while (n < 3) {${NAME}();n++;}</script>`],
    ['a JavaScript type in capitals', '<script type="TEXT/JavaScript">for (;;) {}</script>', `<script type="TEXT/JavaScript">for (;;) {${NAME}();}</script>`],
    ['a module with imports', "<script type=module>import x from './x.js'; for (const a of x) {}</script>", `<script type=module>import x from './x.js'; for (const a of x) {${NAME}();}</script>`],
    ['a script that does not parse, in place of which its syntax error is raised', '<script>while (go {</script>', '<script>throw new SyntaxError("Unexpected token (1:10)");</script>'],
    ['a data block', '<script type="application/json">{"for": [1]}</script>', '<script type="application/json">{"for": [1]}</script>'],
    ['a template', '<script type="text/template">while (x) {}</script>', '<script type="text/template">while (x) {}</script>'],
    ['a script with an address', '<script src="https://cdn.utility.example/x.js">while (x) {}</script>', '<script src="https://cdn.utility.example/x.js">while (x) {}</script>'],
  ])('%s', (_name, html, expected) => {
    expect(guardInlineScriptLoops(html, NAME)).toBe(expected);
  });

  it('picks a check name that no text of the document uses', () => {
    expect(loopGuardNameFor('<p>x</p>')).toBe(NAME);
    expect(loopGuardNameFor(`<script>var ${NAME} = () => {}; var ${NAME}_ = 1;</script>`)).toBe(`${NAME}__`);
  });

  it('the frame document checks the loops of the sanitized HTML with the name the guard defines', () => {
    const doc = buildPreviewDocument(`<script>var ${NAME}; let n = 0; while (n >= 0) n++;</script>`, 'p');
    expect(doc).toContain(`while (n >= 0) {${NAME}_();n++;}`);
    expect(doc).toContain(`"loopGuardName":"${NAME}_"`);
  });
});

describe('code the browser will run from a document', () => {
  const check = `${NAME}();`;
  it.each([
    [
      'a handler attribute with an endless loop, its references decoded and its value quoted again',
      `<button onclick='if (a &lt; b) { while (go) {} } say("hi")'>x</button>`,
      `<button onclick="if (a < b) { while (go) {${check}} } say(&quot;hi&quot;)">x</button>`,
      [],
      [`if (a < b) { while (go) {${check}} } say("hi")`],
    ],
    ['a handler that returns, kept as it is', '<a href="#" onclick="return false">x</a>', '<a href="#" onclick="return false">x</a>', [], ['return false']],
    ['a handler that does not parse, left out', '<p onclick="go(">x</p>', '<p onclick="go(">x</p>', [], []],
    [
      'a second body tag lends the body its handler: listed when it needs no check, left out when it would',
      '<body onload="init()"><p>x</p><body onresize="for (;;) {}">',
      '<body onload="init()"><p>x</p><body onresize="for (;;) {}">',
      [],
      ['init()'],
    ],
    [
      'script-like text in a comment, a text area and a string is no script',
      '<!-- <script>while (a) {}</script> --><textarea><script>while (b) {}</script></textarea><script>var s = "<p onclick=\\"while (c) {}\\">";</script>',
      '<!-- <script>while (a) {}</script> --><textarea><script>while (b) {}</script></textarea><script>var s = "<p onclick=\\"while (c) {}\\">";</script>',
      ['var s = "<p onclick=\\"while (c) {}\\">";'],
      [],
    ],
    [
      'a script whose end tag hides inside an escaped comment runs to the next one',
      '<script><!--<script></script>\nwhile (d) {}</script>',
      `<script><!--<script></script>\nwhile (d) {${check}}</script>`,
      [`<!--<script></script>\nwhile (d) {${check}}`],
      [],
    ],
    [
      'a script of a template, one of an SVG image with references, and line breaks as the browser reads them',
      '<template><script>while (e) {}</script></template><svg><script>if (1 &lt; 2) while (f) {}</script></svg><script>g();\r\nh();</script>',
      `<template><script>while (e) {${check}}</script></template><svg><script>if (1 &lt; 2) while (f) {${check}}</script></svg><script>g();\r\nh();</script>`,
      [`while (e) {${check}}`, `if (1 < 2) while (f) {${check}}`, 'g();\nh();'],
      [],
    ],
    [
      'an import map is listed as it is, data blocks and scripts with an address not at all',
      '<script type="importmap">{"imports": {}}</script><script type="application/json">{"for": 1}</script><script src="https://cdn.utility.example/x.js"></script><script> </script><script></script>',
      '<script type="importmap">{"imports": {}}</script><script type="application/json">{"for": 1}</script><script src="https://cdn.utility.example/x.js"></script><script> </script><script></script>',
      ['{"imports": {}}', ' '],
      [],
    ],
  ])('%s', (_name, html, expected, scripts, handlers) => {
    expect(guardDocumentCode(html, NAME)).toEqual({ html: expected, scripts, handlers });
  });

  it('an endless loop in a handler ends at the check', () => {
    const [handler] = guardDocumentCode('<button onclick="var n = 1; while (n > 0) n++; return n">x</button>', NAME).handlers;
    expect(() => run(`result = (function () {${handler}})()`, 1000)).toThrow('deadline');
  });
});
