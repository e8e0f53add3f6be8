import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { config } from '../config';
import { recoverFromPreloadError, type RecoveryStorage } from '../bootstrap/bundleRecovery';
import { loadModule, PRELOAD_ERROR_EVENT } from '../bootstrap/moduleLoader';
import '../bootstrap/styles.css';
// Styles of the application module, taken into the shell's stylesheet so the
// first load fetches a single one.
import '../conversation/strip/strip.css';
import '../render/render.css';
import { isRetiredHost } from '../bootstrap/retiredDomain';

function sessionStorageOrNull(): RecoveryStorage | null {
  try {
    return window.sessionStorage;
  } catch {
    return null;
  }
}

window.addEventListener(PRELOAD_ERROR_EVENT, (event) => {
  recoverFromPreloadError(event as Event & { payload?: unknown }, {
    now: Date.now,
    storage: sessionStorageOrNull(),
    location: window.location,
  });
});

const root = createRoot(document.getElementById('root')!);

if (isRetiredHost(window.location.hostname, config.retiredDomain)) {
  window.location.replace(config.productWebsite);
} else {
  loadModule('DesktopApp', () => import('./DesktopApp')).then(
    (app) => {
      if (app) root.render(createElement(app.DesktopApp));
    },
    (error) => console.error('[Pelko] Failed to load the application:', error),
  );
}
