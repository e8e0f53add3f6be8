// Loads an identity provider's script once per page, on demand. A failed load
// removes its element and is forgotten, so a later form can try again.

export interface ScriptRequest {
  id: string;
  src: string;
  /** True when the script's interface is already on the page. */
  isReady?: () => boolean;
}

const LOADED_MARK = 'data-pelko-loaded';
const inflight = new WeakMap<Document, Map<string, Promise<void>>>();

function waitFor(element: HTMLScriptElement): Promise<void> {
  return new Promise((resolve, reject) => {
    element.addEventListener('load', () => resolve(), { once: true });
    element.addEventListener('error', () => reject(new Error(`Failed to load ${element.src}`)), { once: true });
  });
}

export function loadScriptOnce(doc: Document, { id, src, isReady }: ScriptRequest): Promise<void> {
  if (isReady?.()) return Promise.resolve();
  let perDoc = inflight.get(doc);
  if (!perDoc) inflight.set(doc, (perDoc = new Map()));
  const running = perDoc.get(id);
  if (running) return running;

  let element = doc.getElementById(id) as HTMLScriptElement | null;
  if (element?.getAttribute(LOADED_MARK) === 'true') return Promise.resolve();
  if (!element) {
    element = doc.createElement('script');
    element.id = id;
    element.src = src;
    element.async = true;
    element.defer = true;
    doc.head.appendChild(element);
  }
  const script = element;
  const pending = waitFor(script).then(
    () => {
      script.setAttribute(LOADED_MARK, 'true');
    },
    (error: unknown) => {
      script.remove();
      perDoc.delete(id);
      throw error;
    },
  );
  perDoc.set(id, pending);
  return pending;
}
