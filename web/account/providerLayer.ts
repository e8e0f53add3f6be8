// The providers' own buttons sit in a layer exactly over the form's buttons,
// almost invisible: the user sees our button and clicks theirs.

export const PROVIDER_BUTTON_HEIGHT = 44;

/** Forces every frame and box inside the layer to fill it, nearly transparent. */
export function cloakProviderElements(layer: HTMLElement, selector = 'iframe, div'): boolean {
  const elements = layer.querySelectorAll<HTMLElement>(selector);
  for (const element of elements) {
    const style = element.style;
    style.setProperty('width', '100%', 'important');
    style.setProperty('height', `${PROVIDER_BUTTON_HEIGHT}px`, 'important');
    style.setProperty('margin', '0', 'important');
    style.setProperty('opacity', '0.01', 'important');
    style.setProperty('background', 'transparent', 'important');
  }
  return layer.querySelector('iframe') !== null;
}

export interface CloakScheduler {
  requestFrame(run: () => void): unknown;
  setTimer(run: () => void, delayMs: number): unknown;
}

/**
 * Keeps the layer cloaked: now (unless `initialDelayMs` asks to wait), on the
 * next frame, after 300 ms and after every change inside it. Reports whether
 * a provider frame is in place. Returns the stop function.
 */
export function keepCloaked(
  layer: HTMLElement,
  onFrame: (present: boolean) => void,
  scheduler: CloakScheduler,
  { selector, initialDelayMs }: { selector?: string; initialDelayMs?: number } = {},
): () => void {
  let stopped = false;
  const apply = () => {
    if (!stopped) onFrame(cloakProviderElements(layer, selector));
  };
  if (initialDelayMs === undefined) {
    apply();
    scheduler.requestFrame(apply);
  }
  scheduler.setTimer(apply, initialDelayMs ?? 300);
  const observer = typeof MutationObserver === 'undefined' ? null : new MutationObserver(apply);
  observer?.observe(layer, { childList: true, subtree: true, attributes: true, attributeFilter: ['style', 'src'] });
  return () => {
    stopped = true;
    observer?.disconnect();
  };
}
