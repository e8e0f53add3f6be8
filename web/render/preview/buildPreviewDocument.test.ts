import { describe, expect, it } from 'vitest';
import { buildPreviewDocument, escapeAttribute, guardScript } from './buildPreviewDocument';
import { buildPreviewPolicy, previewOriginsFrom } from './previewPolicy';

const origins = previewOriginsFrom({
  previewScriptOrigin: 'https://cdn.utility.example/',
  previewStylesheetOrigin: 'https://fonts.css.example',
  previewFontOrigin: 'https://fonts.files.example',
});

describe('preview policy', () => {
  it('denies everything but the configured origins, inline code and images', () => {
    expect(buildPreviewPolicy(origins)).toBe(
      [
        "default-src 'none'",
        "script-src 'unsafe-inline' https://cdn.utility.example",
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
    expect(policy).toContain("script-src 'unsafe-inline'; style-src 'unsafe-inline'; font-src data:;");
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
      `<meta http-equiv="Content-Security-Policy" content="${escapeAttribute(buildPreviewPolicy(origins))}">`,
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
    expect(doc).toContain("content=\"default-src 'none'; script-src 'unsafe-inline' https://cdn.utility.example;");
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
