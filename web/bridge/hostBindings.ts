import { SUMMONS_EVENTS } from './protocol';
import { autostart, currentWindow, listen, type ShellInterface, type UnlistenFn } from './shell';

/**
 * What the desktop root starts on mount: autostart on first start, clicks
 * through the hidden window, and host summons turned into DOM events. None of
 * the three waits for another; each failure is only logged. Returns the stop
 * function for unmount.
 *
 * The host announces a summons once, on the event bus (held for a page that
 * is not listening yet); it becomes one DOM event on the window, where the
 * page's components hear it.
 *
 * The host alone shows and hides the window on a summons (it has already done
 * so when the event arrives); answering with a show of our own would race a
 * quick second hotkey press and re-show a window the host has just hidden.
 */
export function startHostBindings(shell: ShellInterface, target: EventTarget): () => void {
  const win = currentWindow(shell);
  let mounted = true;
  const unlisteners: UnlistenFn[] = [];

  const setPassThrough = (ignore: boolean) =>
    win.setIgnoreCursorEvents(ignore).catch((error) => {
      console.warn('[DesktopApp] Failed to update cursor behavior:', error);
    });

  void (async () => {
    try {
      if (!(await autostart.isEnabled(shell))) await autostart.enable(shell);
    } catch (error) {
      console.warn('[DesktopApp] Failed to enable autostart:', error);
    }
  })();

  const forward = (name: string) => {
    if (!mounted) return;
    target.dispatchEvent(new CustomEvent(name));
  };

  void (async () => {
    try {
      for (const name of SUMMONS_EVENTS) {
        const unlisten = await listen(shell, name, () => forward(name));
        if (!mounted) {
          void unlisten().catch(() => {});
          return;
        }
        unlisteners.push(unlisten);
      }
    } catch (error) {
      console.warn('[DesktopApp] Failed to bridge native events:', error);
    }
    // A window the host showed before anything here listened (the welcome of
    // a first start, a summons during start-up) opens the bar now.
    const visible = await win.isVisible().then(
      (answer) => answer === true,
      () => false,
    );
    await setPassThrough(!visible);
    if (visible) forward('open-command-bar');
  })();

  return () => {
    mounted = false;
    for (const unlisten of unlisteners.splice(0)) void unlisten().catch(() => {});
    void setPassThrough(false);
  };
}
