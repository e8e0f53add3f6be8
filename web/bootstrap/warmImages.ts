// Images the command bar shows at once; the shell document preloads them too.
export const COMMAND_BAR_IMAGES = [
  './icons/pelko-logo-cyber-purple.svg',
  './icons/pelko-icon-auto-orchestra-conductor.svg',
  './icons/pelko-icon-revizovev.svg',
  './icons/gigachat.svg',
] as const;

export function warmImageCache(doc: Document, images: readonly string[] = COMMAND_BAR_IMAGES): void {
  const preloaded = new Set(
    Array.from(doc.head.querySelectorAll<HTMLLinkElement>('link[rel="preload"]'), (link) => link.href),
  );
  for (const src of images) {
    const href = new URL(src, doc.baseURI).href;
    if (!preloaded.has(href)) {
      const link = doc.createElement('link');
      link.rel = 'preload';
      link.as = 'image';
      link.href = src;
      doc.head.appendChild(link);
      preloaded.add(href);
    }
    const image = new Image();
    image.src = src;
    image.decode?.().catch(() => {});
  }
}
