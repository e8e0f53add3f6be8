// Shared by the host benchmarks: the real host started by WebKitWebDriver with
// its automation switch, in a throw-away home kept off the developer's own
// session bus and tray, and scripts run in its page.
import { join } from 'node:path';
import { makeHome, startHost } from '../e2e/lib/webkitHost.mjs';

export async function startDrivenHost(pelkoBinary) {
  const home = makeHome();
  home.env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${join(home.root, 'no-bus')}`;
  let host;
  try {
    // A fixed driver port (PELKO_BENCH_DRIVER_PORT) for machines where each
    // user keeps to a port range; otherwise any free one.
    host = await startHost(home, { binary: pelkoBinary, port: Number(process.env.PELKO_BENCH_DRIVER_PORT) || undefined, scriptTimeout: 600000 });
  } catch (error) {
    home.remove();
    throw error;
  }
  return {
    execute: (script) => host.execute(script),
    // The body of an async function; rejects with what the page threw.
    run: (body) => host.run(body),
    // Shows the bar by its hotkey, as a person would: a hidden window paints no frames.
    summon: () => host.summon(),
    // One key stroke (a character, or a WebDriver key code) to whatever has the focus.
    pressKey: (key) => host.pressKey(key),
    driverPid: host.driverPid,
    stop: async () => {
      await host.quit();
      home.remove();
    },
  };
}
