import { useEffect, useLayoutEffect, useMemo } from 'react';
import { setTransport } from '../account/apiClient';
import { applyOverlayStyle } from '../bootstrap/pageStyle';
import { ToastHost } from '../bootstrap/notify';
import { CommandBar } from '../conversation/CommandBar';
import { bridgedFetch } from './bridgedFetch';
import { createDesktopBridge } from './desktopBridge';
import { startHostBindings } from './hostBindings';
import { getShell } from './shell';

// Every account service request leaves through the host's HTTP bridge and its
// cookie store, from the moment the application module is evaluated.
setTransport(bridgedFetch);

export function DesktopApp() {
  const shell = useMemo(() => getShell(), []);
  const desktopBridge = useMemo(() => createDesktopBridge(shell), [shell]);

  useLayoutEffect(() => applyOverlayStyle(document), []);
  useEffect(() => startHostBindings(shell, { window, document }), [shell]);

  return (
    <>
      <ToastHost />
      <CommandBar desktopMode desktopBridge={desktopBridge} />
    </>
  );
}
