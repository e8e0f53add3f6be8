// Agents and providers an administrator changes while Pelko runs reach the
// bar when the user comes back to it: the configuration is read again when
// the bar shows or the window takes the focus, at most once per interval and
// never twice at a time.

export const CONFIGURATION_REFRESH_MS = 15_000;

export interface ConfigurationRefresh {
  /** Reads the configuration again unless a read is running or one ended less than an interval ago. */
  request(): Promise<void>;
}

export function createConfigurationRefresh(
  reload: () => Promise<void>,
  now: () => number = Date.now,
  intervalMs = CONFIGURATION_REFRESH_MS,
): ConfigurationRefresh {
  let running: Promise<void> | null = null;
  // The start-up load has just read it.
  let lastEnded = now();
  return {
    request() {
      if (running) return running;
      if (now() - lastEnded < intervalMs) return Promise.resolve();
      running = reload()
        .catch(() => undefined)
        .finally(() => {
          running = null;
          lastEnded = now();
        });
      return running;
    },
  };
}
