import { createHash } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { buildPreviewDocument, escapeAttribute, guardScript } from './buildPreviewDocument';
import { LOOP_GUARD_BASE_NAME } from './previewLoopGuard';
import { buildPreviewPolicy, previewOriginsFrom } from './previewPolicy';
import { sha256Source } from './sha256';

const origins = previewOriginsFrom({
  previewScriptOrigin: 'https://cdn.utility.example/',
  previewStylesheetOrigin: 'https://fonts.css.example',
  previewFontOrigin: 'https://fonts.files.example',
});

const hashOf = (text: string) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;

/** The policy of a built document, as the browser reads it from the meta element. */
const policyOf = (doc: string) =>
  (doc.match(/http-equiv="Content-Security-Policy" content="([^"]*)"/)?.[1] ?? '')
    .replace(/&quot;/g, '"')
    .replace(/&lt;/g, '<')
    .replace(/&gt;/g, '>')
    .replace(/&amp;/g, '&');
const scriptSourcesOf = (doc: string) => policyOf(doc).split('; ').find((directive) => directive.startsWith('script-src ')) ?? '';
const guardTextOf = (doc: string) => doc.slice(doc.indexOf('<script>') + '<script>'.length, doc.indexOf('</script>'));

describe('preview policy', () => {
  it.each(['', 'a', 'while (x) {}', 'x'.repeat(55), 'x'.repeat(56), 'x'.repeat(64), 'é — 漢字 😀'.repeat(30)])(
    'hashes code as the browser does: %j',
    (text) => {
      expect(sha256Source(text)).toBe(hashOf(text));
    },
  );

  it('runs only the listed scripts and handlers, by their hashes, and the utility-CSS origin', () => {
    expect(buildPreviewPolicy(origins, { scripts: ['a()', 'b()'], handlers: ['c()', 'a()'] }).split('; ')[1]).toBe(
      `script-src ${hashOf('a()')} ${hashOf('b()')} 'unsafe-hashes' ${hashOf('c()')} 'report-sample' https://cdn.utility.example`,
    );
    expect(buildPreviewPolicy(origins, { scripts: ['a()'], handlers: [] }).split('; ')[1]).toBe(
      `script-src ${hashOf('a()')} 'report-sample' https://cdn.utility.example`,
    );
  });

  it('denies everything but the configured origins, listed code and images', () => {
    expect(buildPreviewPolicy(origins)).toBe(
      [
        "default-src 'none'",
        'script-src https://cdn.utility.example',
        "style-src 'unsafe-inline' https://fonts.css.example",
        'font-src https://fonts.files.example data:',
        'img-src https: data: blob:',
        "connect-src 'none'",
        "frame-src 'none'",
        "object-src 'none'",
        "base-uri 'none'",
        "form-action 'none'",
        "navigate-to 'none'",
      ].join('; '),
    );
  });

  it('leaves out an origin whose setting is not a secure bare origin', () => {
    const policy = buildPreviewPolicy(
      previewOriginsFrom({ previewScriptOrigin: "https://x.example; script-src *", previewStylesheetOrigin: '', previewFontOrigin: 'http://f.example' }),
    );
    expect(policy).toContain("script-src 'none'; style-src 'unsafe-inline'; font-src data:;");
  });
});

describe('code a preview document runs', () => {
  const NAME = LOOP_GUARD_BASE_NAME;
  const html = [
    '<button onclick="while (true) {}">spin</button>',
    `<a href="#top" onclick='return confirm("go")'>top</a>`,
    '<script>for (;;) {}</script>',
    '<script>let n = 0; while (n < 3) n++;</script>',
    '<div onmouseover="broken(">x</div>',
  ].join('\n');
  const doc = buildPreviewDocument(html, 'p', { origins });
  const sources = scriptSourcesOf(doc);

  it('allows the guard and each checked script and handler by hash, and no inline code or eval besides', () => {
    for (const code of [
      guardTextOf(doc),
      `let n = 0; while (n < 3) {${NAME}();n++;}`,
      `while (true) {${NAME}();}`,
      'return confirm("go")',
      // The sanitizer's stand-in for a likely endless loop runs in its place.
      'console.error("Inline script blocked: likely infinite loop.");',
    ]) {
      expect(sources).toContain(hashOf(code));
    }
    expect(sources).toContain("'unsafe-hashes'");
    expect(sources).not.toMatch(/'unsafe-inline'|'unsafe-eval'|'nonce-|'strict-dynamic'/);
    expect(sources).not.toContain(hashOf('while (true) {}'));
    expect(sources).not.toContain(hashOf('broken('));
    expect(sources.endsWith(' https://cdn.utility.example')).toBe(true);
  });

  it('puts the checked handler into the markup, quoted for its attribute', () => {
    expect(doc).toContain(`<button onclick="while (true) {${NAME}();}">spin</button>`);
    expect(doc).toContain(`<a href="#top" onclick='return confirm("go")'>top</a>`);
    expect(doc).toContain('<div onmouseover="broken(">x</div>');
  });

  it('is the same document for the same HTML, so a frame is rebuilt only when the code changes', () => {
    expect(buildPreviewDocument(html, 'p', { origins })).toBe(doc);
  });
});

describe('preview document', () => {
  const html = '<h1 id="t">Hi</h1><script src="https://evil.example/x.js"></script>';
  const doc = buildPreviewDocument(html, 'html-preview-code-1-2', { origins });

  it('puts policy, styles and guard before the sanitized HTML, and the scroll guard last', () => {
    const order = [
      '<!doctype html>',
      '<html>',
      '<head>',
      '<meta charset="utf-8">',
      '<meta name="viewport" content="width=device-width, initial-scale=1">',
      `<meta http-equiv="Content-Security-Policy" content="${escapeAttribute(buildPreviewPolicy(origins, { scripts: [guardTextOf(doc)], handlers: [] }))}">`,
      '<style>',
      '<script>(',
      '</head>',
      '<body>',
      '<h1 id="t">Hi</h1><!-- blocked external script: https://evil.example/x.js -->',
      '<style id="pelko-html-preview-scroll-guard">',
      '</body>',
      '</html>',
    ];
    const positions = order.map((part) => doc.indexOf(part));
    expect(positions.every((at) => at >= 0)).toBe(true);
    expect(positions).toEqual([...positions].sort((a, b) => a - b));
    expect(doc.startsWith('<!doctype html>')).toBe(true);
  });

  it('escapes the policy for its attribute', () => {
    expect(escapeAttribute(`a&b"c<d>e`)).toBe('a&amp;b&quot;c&lt;d&gt;e');
    expect(doc).toContain(`content="default-src 'none'; script-src ${hashOf(guardTextOf(doc))} 'report-sample' https://cdn.utility.example;`);
  });

  it('forces the scroll rules with the important flag', () => {
    const guardStyle = doc.slice(doc.indexOf('<style id="pelko-html-preview-scroll-guard">'));
    for (const rule of ['min-height:100% !important', 'height:auto !important', 'overflow-x:hidden !important', 'overflow-y:auto !important', 'touch-action:pan-x pan-y !important', 'overscroll-behavior:contain !important']) {
      expect(guardStyle).toContain(rule);
    }
  });

  it('hands the guard its settings without letting them close the script', () => {
    const script = guardScript({
      previewId: '</script><script>alert(1)</script>',
      sourceTag: 'pelko-html-preview',
      monitorHeartbeat: false,
      loopGuardName: '__pelkoLoopGuard',
      loopBudgetMs: 500,
    });
    expect(script).not.toMatch(/<\/script/i);
    expect(script).toContain('"monitorHeartbeat":false');
    expect(buildPreviewDocument('', 'p')).toContain('"monitorHeartbeat":true');
  });
});
