// Attachment images live behind the account service's session, which only the
// host's HTTP bridge carries: the webview itself cannot load them by address.
// Each is fetched once through the account client and shown from memory.
import { useEffect, useState, type ImgHTMLAttributes } from 'react';
import { apiBase } from '../../account/apiBase';
import { getBlob } from '../../account/apiClient';

const loaded = new Map<string, Promise<string>>();

const behindSession = (url: string) => url.startsWith(`${apiBase}/`);

/** An address the page can show for an attachment image: its own, or the fetched bytes' object URL. */
export function attachmentImageSource(url: string, load: (address: string) => Promise<Blob> = getBlob): Promise<string> {
  if (!behindSession(url)) return Promise.resolve(url);
  let pending = loaded.get(url);
  if (!pending) {
    pending = load(url).then((blob) => URL.createObjectURL(blob));
    // A failed load is tried again by the next view that shows the image.
    pending.catch(() => loaded.delete(url));
    loaded.set(url, pending);
  }
  return pending;
}

export function AttachmentImage({ url, ...rest }: { url: string } & Omit<ImgHTMLAttributes<HTMLImageElement>, 'src'>) {
  const direct = !behindSession(url);
  const [shown, setShown] = useState<{ url: string; src: string } | null>(null);
  useEffect(() => {
    if (direct) return;
    let live = true;
    attachmentImageSource(url).then(
      (src) => live && setShown({ url, src }),
      (error: unknown) => {
        console.warn('[CommandInput] Failed to load attachment image:', error);
        if (live) setShown({ url, src: url });
      },
    );
    return () => {
      live = false;
    };
  }, [url, direct]);
  return <img {...rest} src={direct ? url : shown?.url === url ? shown.src : undefined} />;
}
