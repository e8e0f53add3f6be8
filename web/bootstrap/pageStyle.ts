// The overlay window is transparent and always dark; the page must not paint a
// background of its own or scroll.

export function applyOverlayStyle(doc: Document): () => void {
  const { body, documentElement: html } = doc;
  const previous = {
    bodyBackground: body.style.background,
    bodyMargin: body.style.margin,
    bodyOverflow: body.style.overflow,
    htmlBackground: html.style.background,
    htmlOverflow: html.style.overflow,
  };
  body.classList.add('dark');
  body.style.background = 'transparent';
  body.style.margin = '0';
  body.style.overflow = 'hidden';
  html.style.background = 'transparent';
  html.style.overflow = 'hidden';
  return () => {
    body.classList.remove('dark');
    body.style.background = previous.bodyBackground;
    body.style.margin = previous.bodyMargin;
    body.style.overflow = previous.bodyOverflow;
    html.style.background = previous.htmlBackground;
    html.style.overflow = previous.htmlOverflow;
  };
}
