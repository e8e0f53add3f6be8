import { LazyMotion } from 'motion/react';
import { useEffect, useLayoutEffect, useMemo } from 'react';
import { setTransport } from '../account/apiClient';
import { loadModule } from '../bootstrap/moduleLoader';
import { applyOverlayStyle } from '../bootstrap/pageStyle';
import { ToastHost } from '../bootstrap/notify';
import { CommandBar } from '../conversation/CommandBar';
import { bridgedFetch } from '../bridge/bridgedFetch';
import { createDesktopBridge } from '../bridge/desktopBridge';
import { startHostBindings } from '../bridge/hostBindings';
import { getShell } from '../bridge/shell';

// Every account service request leaves through the host's HTTP bridge and its
// cookie store, from the moment the application module is evaluated.
setTransport(bridgedFetch);

// The animation engine follows the first paint; until it arrives the `m`
// components stay at their first frame. A failed load is left to LazyMotion.
async function loadMotionFeatures() {
  const features = await loadModule('motionFeatures', () => import('./motionFeatures'));
  if (!features) throw new Error('animation features did not load');
  return features.default;
}

export function DesktopApp() {
  const shell = useMemo(() => getShell(), []);
  const desktopBridge = useMemo(() => createDesktopBridge(shell), [shell]);

  useLayoutEffect(() => applyOverlayStyle(document), []);
  useEffect(() => startHostBindings(shell, window), [shell]);

  return (
    <>
      <ToastHost />
      {/* strict: a `motion` component here would bring the whole engine back into the first load. */}
      <LazyMotion features={loadMotionFeatures} strict>
        <CommandBar desktopMode desktopBridge={desktopBridge} />
      </LazyMotion>
    </>
  );
}
