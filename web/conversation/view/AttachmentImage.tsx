// Attachment images live behind the account service's session, which only the
// host's HTTP bridge carries: the webview itself cannot load them by address.
// Each is fetched once through the account client and shown from memory.
import { useEffect, useState, type ImgHTMLAttributes } from 'react';
import { apiBase } from '../../account/apiBase';
import { getBlob } from '../../account/apiClient';

interface Loaded {
  source: Promise<string>;
  holders: number;
  release: ReturnType<typeof setTimeout> | null;
}
const loaded = new Map<string, Loaded>();
/** How long bytes nobody shows stay in memory: scrolling back or reopening a chat reuses them. */
export const RELEASE_AFTER_MS = 30_000;

const behindSession = (url: string) => url.startsWith(`${apiBase}/`);

/**
 * An address the page can show for an attachment image, its own or the
 * fetched bytes' object URL, held until `release`; bytes no view holds are
 * let go a while later.
 */
export function holdAttachmentImage(url: string, load: (address: string) => Promise<Blob> = getBlob): { source: Promise<string>; release(): void } {
  if (!behindSession(url)) return { source: Promise.resolve(url), release: () => {} };
  let entry = loaded.get(url);
  if (!entry) {
    const source = load(url).then((blob) => URL.createObjectURL(blob));
    const created: Loaded = { source, holders: 0, release: null };
    // A failed load is tried again by the next view that shows the image.
    source.catch(() => {
      if (loaded.get(url) === created) loaded.delete(url);
    });
    loaded.set(url, created);
    entry = created;
  }
  const held = entry;
  held.holders += 1;
  if (held.release !== null) clearTimeout(held.release);
  held.release = null;
  let released = false;
  return {
    source: held.source,
    release() {
      if (released) return;
      released = true;
      held.holders -= 1;
      if (held.holders > 0) return;
      held.release = setTimeout(() => {
        if (held.holders > 0 || loaded.get(url) !== held) return;
        loaded.delete(url);
        held.source.then((objectUrl) => URL.revokeObjectURL(objectUrl), () => {});
      }, RELEASE_AFTER_MS);
    },
  };
}

export function AttachmentImage({ url, ...rest }: { url: string } & Omit<ImgHTMLAttributes<HTMLImageElement>, 'src'>) {
  const direct = !behindSession(url);
  const [shown, setShown] = useState<{ url: string; src: string } | null>(null);
  useEffect(() => {
    if (direct) return;
    let live = true;
    const image = holdAttachmentImage(url);
    image.source.then(
      (src) => live && setShown({ url, src }),
      (error: unknown) => {
        console.warn('[CommandInput] Failed to load attachment image:', error);
        if (live) setShown({ url, src: url });
      },
    );
    return () => {
      live = false;
      image.release();
    };
  }, [url, direct]);
  return <img {...rest} src={direct ? url : shown?.url === url ? shown.src : undefined} />;
}
