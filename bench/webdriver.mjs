// Shared by the host benchmarks: the real host started by WebKitWebDriver with
// its automation switch, in a throw-away home, and scripts run in its page.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { sleep } from './lib.mjs';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function startDrivenHost(pelkoBinary) {
  const home = mkdtempSync(join(tmpdir(), 'pelko-bench-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_DATA_HOME: join(home, 'data'),
    // Keep the benchmark off the developer's own session bus and tray.
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, 'no-bus')}`,
  };
  // A fixed driver port (PELKO_BENCH_DRIVER_PORT) for machines where each
  // user keeps to a port range; otherwise any free one.
  const port = Number(process.env.PELKO_BENCH_DRIVER_PORT) || (await freePort());
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: 'ignore' });
  const base = `http://127.0.0.1:${port}`;
  const call = async (method, path, body) => {
    const res = await fetch(base + path, {
      method,
      headers: body ? { 'content-type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const answer = await res.json();
    if (!res.ok) throw new Error(`WebDriver ${path}: ${JSON.stringify(answer.value ?? answer)}`);
    return answer.value;
  };
  const stop = async () => {
    driver.kill('SIGTERM');
    await new Promise((r) => (driver.exitCode !== null ? r() : driver.once('exit', r)));
    rmSync(home, { recursive: true, force: true });
  };

  try {
    for (let i = 0; ; i++) {
      try { await call('GET', '/status'); break; } catch (e) {
        if (i > 100) throw e;
        await sleep(100);
      }
    }
    const session = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: pelkoBinary, args: ['--automation'] } } },
    });
    const prefix = `/session/${session.sessionId}`;
    await call('POST', `${prefix}/timeouts`, { script: 600000 });
    const execute = (script) => call('POST', `${prefix}/execute/sync`, { script, args: [] });
    // The body of an async function; rejects with what the page threw.
    const run = async (body) => {
      const script = `const done = arguments[arguments.length - 1];
        (async () => { ${body} })().then((v) => done({ ok: true, value: v ?? null }),
          (e) => done({ ok: false, error: String(e && e.message ? e.message : e) }));`;
      const answer = await call('POST', `${prefix}/execute/async`, { script, args: [] });
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    };
    for (let i = 0; ; i++) {
      const [state, href] = await execute('return [document.readyState, location.href];');
      if (state === 'complete' && href.startsWith('pelko://')) break;
      if (i > 300) throw new Error(`the page did not load: ${href}`);
      await sleep(100);
    }
    const shown = () => run("return await window.__PELKO__.invoke('plugin:window|is_visible', { label: 'main' });");
    return {
      execute,
      run,
      // Shows the bar by its hotkey, as a person would: a hidden window paints
      // no frames. The hotkey is bound a moment after the page loads, so it is
      // pressed again until the window shows.
      summon: async () => {
        for (let presses = 0; !(await shown()); presses++) {
          if (presses > 20) throw new Error('the bar did not open');
          const press = spawnSync('xdotool', ['key', '--clearmodifiers', 'ctrl+shift+space']);
          if (press.status !== 0) throw new Error(`xdotool failed: ${press.stderr}`);
          for (let polls = 0; polls < 20 && !(await shown()); polls++) await sleep(50);
        }
      },
      // One key stroke (a character, or a WebDriver key code) to whatever has the focus.
      pressKey: (key) =>
        call('POST', `${prefix}/actions`, {
          actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
        }),
      // The driver started the host: the host and its WebKit processes are its descendants.
      driverPid: driver.pid,
      stop: async () => {
        await call('DELETE', prefix).catch(() => {});
        await stop();
      },
    };
  } catch (e) {
    await stop();
    throw e;
  }
}
