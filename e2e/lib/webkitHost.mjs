// The real desktop host started by WebKitWebDriver with its automation switch,
// in a throw-away home that can be kept across restarts, and a small W3C
// WebDriver client to act in its page as a person would: real clicks and key
// strokes, waits on the page's state, screenshots of the window.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Page script: the first element matching arguments[0] (whose text includes
// arguments[1], when given) once it is laid out, in the same place as at the
// previous poll, and the topmost element at its centre. Options of a closed
// select have no box of their own and are taken as they are.
const CLICKABLE = `
  const [selector, text] = arguments;
  const element = [...document.querySelectorAll(selector)].find((e) => text == null || e.textContent.includes(text));
  if (!element || element.tagName === 'OPTION') return element ?? null;
  const box = element.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return null;
  const x = box.left + box.width / 2;
  const y = box.top + box.height / 2;
  if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) {
    element.scrollIntoView({ block: 'center', inline: 'center' });
    return null;
  }
  const place = [box.left, box.top, box.width, box.height].join();
  const places = (window.__pelkoTestPlaces ??= new WeakMap());
  const settled = places.get(element) === place;
  places.set(element, place);
  const top = document.elementFromPoint(x, y);
  return settled && top && (top === element || element.contains(top)) ? element : null;
`;

export const hostBinary = process.env.PELKO_BIN || '';
/** Why the real-host tests cannot run here, or '' when they can. */
export const hostUnavailable = !hostBinary
  ? 'PELKO_BIN is not set'
  : !process.env.DISPLAY
    ? 'no display'
    : spawnSync('which', ['WebKitWebDriver']).status !== 0
      ? 'WebKitWebDriver is not installed'
      : '';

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

function childPids(pid) {
  const out = spawnSync('pgrep', ['-P', String(pid)], { encoding: 'utf8' }).stdout || '';
  return out.split('\n').filter(Boolean).map(Number);
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

/** A private HOME with its own XDG folders; survives host restarts until removed. */
export function makeHome({ firstStart = false } = {}) {
  const root = mkdtempSync(join(tmpdir(), 'pelko-e2e-host-'));
  for (const dir of ['config', 'data', 'cache']) mkdirSync(join(root, dir));
  // Hosts start hidden, as at every start after the welcoming first one.
  if (!firstStart) {
    const own = join(root, 'config', 'app.pelko.desktop', 'pelko');
    mkdirSync(own, { recursive: true });
    writeFileSync(join(own, 'welcomed'), '');
  }
  return {
    root,
    env: {
      HOME: root,
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CACHE_HOME: join(root, 'cache'),
    },
    // A web process of the host may still be writing its caches as it ends;
    // a temporary folder left behind is no test's failure.
    remove: () => {
      try {
        rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
      } catch (error) {
        console.warn(`could not remove ${root}: ${error.message}`);
      }
    },
  };
}

/** Polls `probe` until it answers something truthy; throws `what` after `timeout` ms. */
export async function waitUntil(probe, what, timeout = 15000) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      last = await probe();
      if (last) return last;
    } catch (error) {
      last = error;
    }
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what} (last: ${last instanceof Error ? last.message : JSON.stringify(last)})`);
    await sleep(100);
  }
}

/**
 * A WebKitWebDriver on a free loopback port. The port is free when chosen but
 * may be taken before the driver binds it, so a driver that never answers is
 * replaced by one on another port.
 */
async function startDriver(env, fixedPort) {
  for (let attempt = 1; ; attempt += 1) {
    const port = fixedPort || (await freePort());
    const driver = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    const errors = { text: '' };
    driver.stderr.on('data', (chunk) => (errors.text += chunk));
    const exited = new Promise((resolve) => driver.once('exit', () => resolve(false)));
    const base = `http://127.0.0.1:${port}`;
    const answering = waitUntil(() => fetch(`${base}/status`).then((res) => res.ok), 'WebKitWebDriver to answer', 10000).then(() => true);
    answering.catch(() => {});
    const up = await Promise.race([answering, exited]).catch(() => false);
    if (up) return { driver, base, errors };
    if (driver.exitCode === null) {
      driver.kill('SIGTERM');
      await exited;
    }
    if (fixedPort || attempt >= 3) throw new Error(`WebKitWebDriver did not start on port ${port}\n${errors.text}`);
  }
}

/**
 * Starts the host in `home` (from makeHome) and answers a driver for its page.
 * Ending it with quit() closes the page, which ends the host. `binary` is the
 * host to start (PELKO_BIN by default), `port` a fixed driver port, and
 * `scriptTimeout` how long a script in the page may run.
 */
export async function startHost(home, { binary = hostBinary, port, scriptTimeout = 60000 } = {}) {
  const { driver, base, errors } = await startDriver({ ...process.env, ...home.env }, port);
  let prefix = '';

  const call = async (method, path, body) => {
    const res = await fetch(base + path, {
      method,
      headers: body ? { 'content-type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const answer = await res.json();
    if (!res.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(answer.value ?? answer)}`);
    return answer.value;
  };
  const command = (method, path, body) => call(method, prefix + path, body);

  const stopDriver = async () => {
    if (driver.exitCode === null) {
      driver.kill('SIGTERM');
      await new Promise((resolve) => driver.once('exit', resolve));
    }
  };

  try {
    const session = await call('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation'] } } },
    });
    prefix = `/session/${session.sessionId}`;
    await command('POST', '/timeouts', { script: scriptTimeout });
  } catch (error) {
    await stopDriver();
    throw new Error(`${error.message}\n${errors.text}`);
  }

  const execute = (script, ...args) => command('POST', '/execute/sync', { script, args });
  const host = {
    execute,
    /** Runs the body of an async function in the page; rejects with what the page threw. */
    async run(body, ...args) {
      const script = `const done = arguments[arguments.length - 1];
        (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1)).then(
          (v) => done({ ok: true, value: v ?? null }),
          (e) => done({ ok: false, error: String(e && e.message ? e.message : e) }));`;
      const answer = await command('POST', '/execute/async', { script, args });
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
    invoke: (cmd, args = {}) => host.run('return await window.__PELKO__.invoke(args[0], args[1]);', cmd, args),
    /** Waits until the page-side expression (a function body) returns something truthy. */
    waitFor: (body, what, timeout, ...args) =>
      waitUntil(() => execute(body, ...args), what ?? body, timeout),
    /** The first element matching `selector` (optionally whose text includes `text`), waited for. */
    async element(selector, { text, timeout } = {}) {
      const found = await host.waitFor(
        `return [...document.querySelectorAll(arguments[0])].find((e) => arguments[1] == null || e.textContent.includes(arguments[1])) ?? null;`,
        `${selector}${text ? ` with "${text}"` : ''}`,
        timeout,
        selector,
        text ?? null,
      );
      return found[ELEMENT];
    },
    /**
     * A real click, a user gesture to the page, once the element is where a
     * person would click it: laid out, no longer moving, and not covered by
     * anything (a closing overlay, a toast) at its centre. A click the driver
     * still finds intercepted was not delivered, so it is aimed again.
     */
    async click(selector, { text, timeout = 15000 } = {}) {
      const what = `${selector}${text ? ` with "${text}"` : ''} to be clickable`;
      const deadline = Date.now() + timeout;
      for (;;) {
        const found = await host.waitFor(CLICKABLE, what, Math.max(deadline - Date.now(), 1000), selector, text ?? null);
        try {
          await host.clickElement(found);
          return;
        } catch (error) {
          if (!/click intercepted/.test(error.message) || Date.now() > deadline) throw error;
        }
      }
    },
    /** A real click on an element reference an execute call returned. */
    async clickElement(element) {
      await command('POST', `/element/${element[ELEMENT]}/click`, {});
    },
    /** A real click at a point of the page's viewport, in CSS pixels (also inside a frame). */
    async clickAt(x, y) {
      const pointer = {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y) },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      };
      await command('POST', '/actions', { actions: [pointer] });
      await command('DELETE', '/actions');
    },
    /** Real key strokes into the element; WebDriver's key codes (e.g. '\uE007' Enter) are allowed. */
    async type(selector, text, options) {
      const id = await host.element(selector, options);
      await command('POST', `/element/${id}/value`, { text });
    },
    /** One key stroke to whatever has the focus, as WebDriver's keyboard (e.g. '\uE00C' Escape). */
    async pressKey(key) {
      await host.actions([{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }]);
    },
    /** WebDriver input sources performed together, then released. */
    async actions(sources) {
      await command('POST', '/actions', { actions: sources });
      await command('DELETE', '/actions');
    },
    text: (selector) => execute('return document.querySelector(arguments[0])?.innerText ?? null;', selector),
    /** Waits until the page's visible text contains `text`. */
    waitForText: (text, timeout) =>
      host.waitFor('return document.body.innerText.includes(arguments[0]);', `the text "${text}"`, timeout, text),
    /** Presses keys on the X display, as the user's keyboard would (xdotool syntax). */
    pressKeys(keys) {
      const result = spawnSync('xdotool', ['key', '--clearmodifiers', keys]);
      if (result.status !== 0) throw new Error(`xdotool key ${keys} failed: ${result.stderr}`);
    },
    isVisible: () => host.invoke('plugin:window|is_visible', { label: 'main' }),
    /**
     * Opens the bar with the launcher hotkey and waits for the window to show.
     * The hotkey is bound a moment after the page loads, so it is pressed
     * again while the window stays hidden; not sooner than a slow start can
     * show it, as a second press would hide it again.
     */
    async summon(keys = 'ctrl+shift+space') {
      const deadline = Date.now() + 15000;
      for (;;) {
        host.pressKeys(keys);
        const shown = await waitUntil(() => host.isVisible(), 'the bar to show', 3000).catch(() => false);
        if (shown) return;
        if (Date.now() > deadline) throw new Error('timed out waiting for the bar to show');
      }
    },
    /**
     * Saves a PNG of the display as the window shows it. Read from the X
     * server: the driver's own snapshot can lag behind what is on screen. A
     * busy webview paints seldom, so it first waits for frames drawn after
     * the page's present state (or two seconds, for a window that shows none).
     */
    async screenshot(file) {
      await host
        .run('await new Promise((done) => { const late = setTimeout(done, 2000); const frame = (n) => requestAnimationFrame(() => (n ? frame(n - 1) : (clearTimeout(late), done()))); frame(2); });')
        .catch(() => {});
      const png = spawnSync('sh', ['-c', 'xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng'], { maxBuffer: 64 << 20 });
      if (png.status !== 0 || !png.stdout.length) throw new Error(`could not capture the display: ${png.stderr}`);
      writeFileSync(file, png.stdout);
    },
    /** The driver's process: the host and its WebKit processes are its descendants. */
    driverPid: driver.pid,
    /** Ends the session, which closes the page and so ends the host; makes sure it is gone. */
    async quit() {
      const hosts = childPids(driver.pid);
      await command('DELETE', '').catch(() => {});
      await waitUntil(() => hosts.every((pid) => !alive(pid)), 'the host to exit', 10000).catch(() => {
        for (const pid of hosts) if (alive(pid)) process.kill(pid, 'SIGKILL');
      });
      await stopDriver();
    },
  };

  try {
    await host.waitFor(
      "return document.readyState === 'complete' && location.href.startsWith('pelko://');",
      'the page to load',
      20000,
    );
  } catch (error) {
    await host.quit();
    throw error;
  }
  return host;
}
