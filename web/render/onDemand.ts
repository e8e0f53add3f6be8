// Synchronous access to on-demand modules once they have loaded, so a redraw
// of an already rendered message never falls back to its placeholder.
import { startTransition, useEffect, useState } from 'react';
import { loadModule } from '../bootstrap/moduleLoader';

export interface OnDemandModule<T> {
  name: string;
  importer: () => Promise<T>;
}

type Outcome = { state: 'ready'; module: unknown } | { state: 'failed' };
const outcomes = new Map<string, Outcome>();
const waiting = new Map<string, Promise<void>>();

function request(module: OnDemandModule<unknown>): Promise<void> {
  const running = waiting.get(module.name);
  if (running) return running;
  const pending = loadModule(module.name, module.importer).then(
    (loaded) => {
      // An undefined module means the page is recovering by reloading itself.
      outcomes.set(module.name, loaded === undefined ? { state: 'failed' } : { state: 'ready', module: loaded });
    },
    (error: unknown) => {
      console.error(`[Pelko] Failed to load the ${module.name} module:`, error);
      outcomes.set(module.name, { state: 'failed' });
    },
  ).finally(() => waiting.delete(module.name));
  waiting.set(module.name, pending);
  return pending;
}

export function loadedModule<T>(module: OnDemandModule<T>): T | undefined {
  const outcome = outcomes.get(module.name);
  return outcome?.state === 'ready' ? (outcome.module as T) : undefined;
}

/** Starts loading the modules ahead of their use; nothing redraws when they arrive. */
export function preloadModules(modules: readonly OnDemandModule<unknown>[]): void {
  void loadModules(modules);
}

/** Resolves once every module has settled (loaded or failed). */
export function loadModules(modules: readonly OnDemandModule<unknown>[]): Promise<void> {
  return Promise.all(modules.map((module) => (outcomes.has(module.name) ? undefined : request(module)))).then(() => undefined);
}

/** Whether every module has settled (loaded or failed); starts the missing loads. */
export function useOnDemandModules(modules: readonly OnDemandModule<unknown>[], urgent = false): boolean {
  const missing = modules.filter((module) => !outcomes.has(module.name));
  const [, setRevision] = useState(0);
  const key = missing.map((module) => module.name).join('|');
  useEffect(() => {
    if (!key) return undefined;
    let live = true;
    Promise.all(missing.map(request)).then(() => {
      // Many answers may wait for the same module: they redraw in slices.
      if (!live) return;
      if (urgent) setRevision((n) => n + 1);
      else startTransition(() => setRevision((n) => n + 1));
    });
    return () => {
      live = false;
    };
    // The names identify the modules.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key, urgent]);
  return missing.length === 0;
}

/** The module once it has loaded (undefined before, or after a failed load); starts the load and draws again when it lands. */
export function useOnDemandModule<T>(module: OnDemandModule<T>): T | undefined {
  useOnDemandModules([module], true);
  return loadedModule(module);
}
