import { autostart, currentWindow, listen, type ShellInterface, type UnlistenFn } from './shell';

export const HOST_EVENTS = ['open-command-bar', 'open-settings'] as const;

export interface EventTargets {
  window: EventTarget;
  document: EventTarget;
}

/**
 * What the desktop root starts on mount: autostart on first start, clicks
 * through the hidden window, and host summons turned into DOM events. None of
 * the three waits for another; each failure is only logged. Returns the stop
 * function for unmount.
 */
export function startHostBindings(shell: ShellInterface, targets: EventTargets): () => void {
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

  void (async () => {
    const visible = await win.isVisible().then(
      (answer) => answer === true,
      () => false,
    );
    await setPassThrough(!visible);
  })();

  const summon = (name: string) => {
    if (!mounted) return;
    void setPassThrough(false);
    void (async () => {
      await win.setIgnoreCursorEvents(false);
      await win.show();
      await win.setFocus();
    })().catch((error) => console.warn('[DesktopApp] Failed to show launcher window:', error));
    targets.window.dispatchEvent(new CustomEvent(name));
    targets.document.dispatchEvent(new CustomEvent(name));
  };

  void (async () => {
    try {
      for (const name of HOST_EVENTS) {
        const unlisten = await listen(shell, name, () => summon(name));
        if (!mounted) {
          void unlisten().catch(() => {});
          return;
        }
        unlisteners.push(unlisten);
      }
    } catch (error) {
      console.warn('[DesktopApp] Failed to bridge native events:', error);
    }
  })();

  return () => {
    mounted = false;
    for (const unlisten of unlisteners.splice(0)) void unlisten().catch(() => {});
    void setPassThrough(false);
  };
}
