import { describe, expect, it } from 'vitest';
import { LOOP_BLOCKED_SCRIPT, sanitizePreviewHtml } from './sanitizePreviewHtml';
import { isOnOrigin, previewOriginsFrom, secureOrigin } from './previewPolicy';

const origins = previewOriginsFrom({
  previewScriptOrigin: 'https://cdn.utility.example',
  previewStylesheetOrigin: 'https://fonts.css.example',
  previewFontOrigin: 'https://fonts.files.example',
});
const clean = (html: string) => sanitizePreviewHtml(html, origins);
const blockedScript = (address: string) => `<!-- blocked external script: ${address} -->`;

describe('script elements', () => {
  it.each([
    ['the allowed origin with a path', '<script src="https://cdn.utility.example/lib.js"></script>'],
    ['the allowed origin with a query', "<script src='https://cdn.utility.example?plugins=forms'></script>"],
    ['the allowed origin alone, padded and in capitals', '<SCRIPT src=" HTTPS://CDN.UTILITY.EXAMPLE "></SCRIPT>'],
  ])('keeps %s', (_name, html) => {
    expect(clean(html)).toBe(html);
  });

  it.each([
    ['another origin', '<script src="https://evil.example/x.js"></script>', 'https://evil.example/x.js'],
    ['a look-alike host', '<script src="https://cdn.utility.example.evil.example/x.js"></script>', 'https://cdn.utility.example.evil.example/x.js'],
    ['credentials before a foreign host', '<script src="https://cdn.utility.example@evil.example/x.js"></script>', 'https://cdn.utility.example@evil.example/x.js'],
    ['a port on the allowed host', '<script src="https://cdn.utility.example:8443/x.js"></script>', 'https://cdn.utility.example:8443/x.js'],
    ['plain http', '<script src="http://cdn.utility.example/x.js"></script>', 'http://cdn.utility.example/x.js'],
    ['a scheme-relative address', "<script src='//cdn.utility.example/x.js'></script>", '//cdn.utility.example/x.js'],
    ['a script never closed', '<script src="https://evil.example/x.js">', 'https://evil.example/x.js'],
    ['a ">" inside the address', '<script src="https://evil.example/?a>b"></script>', 'https://evil.example/?a&#62;b'],
  ])('blocks %s', (_name, html, shown) => {
    expect(clean(html)).toBe(blockedScript(shown));
  });

  it('escapes an address so it cannot end the comment', () => {
    const out = clean('<script src="https://evil.example/--><img src=x onerror=alert(1)>"></script>');
    expect(out).toBe(blockedScript('https://evil.example/--&#62;&#60;img src=x onerror=alert(1)&#62;'));
  });

  it('reads the src attribute, not a look-alike attribute or text inside another value', () => {
    expect(clean('<script data-src="https://evil.example/x.js">ok()</script>')).toBe('<script data-src="https://evil.example/x.js">ok()</script>');
    expect(clean(`<script data-x='src="https://cdn.utility.example/"' src="https://evil.example/x.js"></script>`)).toBe(
      blockedScript('https://evil.example/x.js'),
    );
  });

  it('leaves an unquoted address to the frame policy', () => {
    const html = '<script src=https://evil.example/x.js></script>';
    expect(clean(html)).toBe(html);
  });

  it.each([
    ['while (true)', '<script>while (true) {}</script>'],
    ['while(1)', '<script type="module">let i = 0; while(1){ i++ }</script>'],
    ['for (;;)', '<script>for ( ; ; ) { draw() }</script>'],
  ])('replaces an inline script with %s', (_name, html) => {
    expect(clean(html)).toBe(LOOP_BLOCKED_SCRIPT);
  });

  it('keeps other inline scripts and the text around them', () => {
    const html = '<p>a</p><script>for (let i = 0; i < 3; i++) go(i)</script><p>b</p>';
    expect(clean(html)).toBe(html);
  });
});

describe('other elements', () => {
  it.each([
    ['a foreign stylesheet', '<link rel="stylesheet" href="https://evil.example/a.css">', '<!-- blocked external stylesheet: https://evil.example/a.css -->'],
    ['a look-alike stylesheet origin', "<link rel='stylesheet' href='https://fonts.css.example.evil.example/a.css'>", '<!-- blocked external stylesheet: https://fonts.css.example.evil.example/a.css -->'],
    ['an iframe with content', '<iframe src="https://evil.example"><p>x</p></iframe>', '<!-- blocked iframe -->'],
    ['an iframe never closed', '<IFRAME srcdoc="<script>x()</script>">', '<!-- blocked iframe -->'],
    ['a form with its fields', '<form action="https://evil.example"><input name=a><button>Go</button></form>', '<!-- blocked unsafe element -->'],
    ['an object', '<object data="x.swf"><param name=a></object>', '<!-- blocked unsafe element -->'],
    ['an embed', '<embed src="x.swf">', '<!-- blocked unsafe element -->'],
    ['a base element', '<base href="https://evil.example/">', '<!-- blocked unsafe element -->'],
    ['a meta refresh', '<meta http-equiv="Refresh" content="0; url=https://evil.example">', '<!-- blocked refresh -->'],
    ['an unquoted meta refresh', '<meta http-equiv=refresh content=0>', '<!-- blocked refresh -->'],
  ])('blocks %s', (_name, html, expected) => {
    expect(clean(html)).toBe(expected);
  });

  it('keeps an allowed stylesheet and other meta elements', () => {
    const html = '<link rel="stylesheet" href="https://fonts.css.example/css2?family=Inter"><meta name="viewport" content="width=device-width">';
    expect(clean(html)).toBe(html);
  });

  it('blocks a nested frame without leaving a working inner one', () => {
    const out = clean('<iframe><iframe src="https://evil.example"></iframe></iframe><p>after</p>');
    expect(out).not.toMatch(/<iframe/i);
    expect(out).toContain('<p>after</p>');
  });

  it('removes targets aimed at the top or parent window without joining text into a new tag', () => {
    expect(clean(`<a href="#a" target="_top">x</a><a href="#b" target='_PARENT'>y</a><a target="_blank">z</a>`)).toBe(
      '<a href="#a" >x</a><a href="#b" >y</a><a target="_blank">z</a>',
    );
    expect(clean('<ifra target="_top"me src="https://evil.example">')).not.toMatch(/<iframe/i);
  });
});

describe('allowed origins', () => {
  it.each([
    ['https://cdn.utility.example', 'https://cdn.utility.example'],
    ['https://cdn.utility.example/', 'https://cdn.utility.example'],
    ['https://cdn.utility.example:8443', 'https://cdn.utility.example:8443'],
    ['http://cdn.utility.example', ''],
    ['https://cdn.utility.example/path', ''],
    ["https://cdn.utility.example 'unsafe-eval'", ''],
    ['not an address', ''],
  ])('setting %j gives the origin %j', (setting, origin) => {
    expect(secureOrigin(setting)).toBe(origin);
  });

  it('an empty origin allows nothing', () => {
    expect(isOnOrigin('https://cdn.utility.example/x.js', '')).toBe(false);
    const none = previewOriginsFrom({ previewScriptOrigin: '', previewStylesheetOrigin: '', previewFontOrigin: '' });
    expect(sanitizePreviewHtml('<script src="https://cdn.utility.example/x.js"></script>', none)).toBe(
      blockedScript('https://cdn.utility.example/x.js'),
    );
  });
});
