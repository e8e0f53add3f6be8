// A stand-in for the desktop host in Chromium: the page's script interface
// (window.__PELKO__) with a recording of every invoke, a window and autostart
// that keep state, and an HTTP bridge whose requests leave from node with a
// cookie jar of their own, as the host's do.
import { protocolForPage } from './protocol.mjs';

/**
 * Puts the stand-in host into a Playwright page before its scripts run;
 * `handle(cmd, args)` answers the HTTP bridge's commands.
 */
export async function installStandIn(page, handle, { autostartEnabled = true } = {}) {
  await page.exposeBinding('__pelkoHostHttp', (_source, cmd, args) => handle(cmd, args));
  await page.addInitScript(pageStandIn, {
    protocol: await protocolForPage(),
    autostartEnabled,
    shortcut: 'CommandOrControl+Shift+Space',
  });
}

/**
 * Runs in the page at document start (addInitScript). `protocol` is the web
 * client's own declaration (protocolForPage); anything it does not declare is
 * refused, and a handler here for a command it does not declare is reported in
 * setupErrors, so a rename on the page side cannot slip past the flows.
 */
export function pageStandIn({ protocol, autostartEnabled, shortcut }) {
  const invocations = [];
  const callbacks = new Map();
  const listeners = new Map();
  const state = { visible: false, ignoreCursorEvents: null, focused: false, autostartEnabled, hiddenByHost: false, quitRequested: false };
  const declared = protocol.commandArguments;
  const text = (template, value) => template.replace(/\{[^}]*\}/, value);
  let nextId = 1;

  /** The host's own hide: clicks pass through, and a late page show is ignored until the next summons. */
  function hostHide() {
    state.hiddenByHost = true;
    state.ignoreCursorEvents = true;
    state.visible = false;
    state.focused = false;
  }

  function hostShow() {
    state.hiddenByHost = false;
    state.ignoreCursorEvents = false;
    state.visible = true;
    state.focused = true;
  }

  const handlers = {
    'plugin:window|set_ignore_cursor_events': ({ value }) => {
      state.ignoreCursorEvents = value;
      return null;
    },
    'plugin:window|is_visible': () => state.visible,
    show_command_bar: () => {
      if (!state.hiddenByHost) hostShow();
      return null;
    },
    hide_command_bar: () => {
      hostHide();
      return null;
    },
    quit_app: () => {
      state.quitRequested = true;
      return null;
    },
    'plugin:autostart|is_enabled': () => state.autostartEnabled,
    'plugin:autostart|enable': () => {
      state.autostartEnabled = true;
      return null;
    },
    'plugin:event|listen': ({ event, handler }) => {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    'plugin:event|unlisten': ({ eventId }) => {
      listeners.delete(eventId);
      return null;
    },
    get_desktop_shortcut: () => shortcut,
    get_shortcut_bindings: () => [
      { shortcut, chosen: true, bound: true },
      ...['CommandOrControl+Shift+Space', 'CommandOrControl+Shift+K']
        .filter((fallback) => fallback !== shortcut)
        .map((fallback) => ({ shortcut: fallback, chosen: false, bound: true })),
    ],
    set_desktop_shortcut: ({ shortcut: text }) => text,
    read_clipboard_image: () => null,
  };

  const setupErrors = [];
  for (const cmd of Object.keys(handlers)) {
    if (!Object.hasOwn(declared, cmd)) setupErrors.push(`the stand-in answers undeclared ${cmd}`);
  }
  for (const cmd of Object.keys(declared)) {
    if (!cmd.startsWith('plugin:http|') && !Object.hasOwn(handlers, cmd)) {
      setupErrors.push(`the stand-in has no answer for ${cmd}`);
    }
  }

  /**
   * The refusal of a call the protocol does not declare: what the host
   * answers for an unknown command or a missing argument, and a refusal the
   * host would not give for an argument the page should not send.
   */
  function mismatch(cmd, args) {
    if (!Object.hasOwn(declared, cmd)) return { kind: 'not_allowed', message: text(protocol.messages.notAllowed, cmd) };
    const given = Object.keys(args).filter((name) => args[name] !== undefined);
    const missing = declared[cmd].find((name) => !given.includes(name));
    if (missing) {
      return { kind: 'bad_arguments', message: `invalid args \`${missing}\` for command \`${cmd}\`: missing required key` };
    }
    const extra = given.filter((name) => !declared[cmd].includes(name));
    if (extra.length) {
      return { kind: 'bad_arguments', message: `Command refused by the protocol: ${cmd}: ${extra.map((n) => `unexpected ${n}`).join(', ')}` };
    }
    return null;
  }

  async function handle(cmd, args) {
    const wrong = mismatch(cmd, args);
    if (wrong) throw wrong;
    if (cmd.startsWith('plugin:http|')) {
      const answer = await window.__pelkoHostHttp(cmd, args);
      if (!answer.ok) throw answer.error;
      return answer.value;
    }
    return handlers[cmd](args, cmd);
  }

  const api = {
    invoke(cmd, args = {}) {
      invocations.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      return handle(cmd, args ?? {});
    },
    transformCallback(fn, once = false) {
      const id = nextId++;
      callbacks.set(id, { fn, once });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    unregisterListener(event, eventId) {
      const entry = listeners.get(eventId);
      if (entry && entry.event === event) {
        listeners.delete(eventId);
        callbacks.delete(entry.handler);
      }
    },
    currentWindow: { label: 'main' },
  };
  Object.defineProperty(window, '__PELKO__', { value: Object.freeze(api) });

  /** What the host does on a summons: shows the window itself, then announces it once, as a host event. */
  function summon(event) {
    hostShow();
    for (const [id, entry] of listeners) {
      if (entry.event !== event) continue;
      const callback = callbacks.get(entry.handler);
      if (callback) {
        if (callback.once) callbacks.delete(entry.handler);
        callback.fn({ event, id, payload: null });
      }
    }
  }

  window.__pelkoTest = {
    invocations,
    state,
    setupErrors,
    listenedEvents: () => [...listeners.values()].map((entry) => entry.event),
    summon,
    /** A launcher hotkey press: hides a shown window, else summons the command bar. */
    hotkey() {
      if (state.visible) {
        hostHide();
      } else {
        summon(protocol.hostEvents.openCommandBar);
      }
    },
  };
}

const MAX_PIECE = 2 * 1024 * 1024;
const GATHER_MS = 5;

/**
 * A body reader that can tell what is ready now: `next` waits for a piece,
 * `ready` gives one only if it arrives within a few milliseconds (the host's
 * transfer loop gathers as long), keeping the read for the next call otherwise.
 */
function bodyReader(reader) {
  let pending = null;
  const take = () => {
    const read = pending ?? reader.read();
    pending = null;
    return read;
  };
  return {
    reader,
    next: take,
    async ready() {
      const read = take();
      read.catch(() => {});
      const now = await Promise.race([read, new Promise((resolve) => setTimeout(() => resolve(null), GATHER_MS))]);
      if (now === null) pending = read;
      return now;
    },
  };
}

/** A refusal in the host's form: a stable kind and our own text. */
const refusal = (kind, message) => ({ kind, message });

/** The host's failure for a failed node fetch, from the platform's error codes. */
function transferFailure(error, messages) {
  if (error?.name === 'AbortError') return refusal('cancelled', messages.cancelled);
  const code = error?.cause?.code ?? error?.code ?? '';
  if (code === 'ENOTFOUND' || code === 'EAI_AGAIN') return refusal('dns', messages.hostNotFound);
  if (code === 'ECONNREFUSED' || code === 'EHOSTUNREACH') return refusal('connect', messages.connectRefused);
  if (code === 'UND_ERR_CONNECT_TIMEOUT') return refusal('timeout', messages.connectTimedOut);
  if (code === 'ETIMEDOUT') return refusal('timeout', messages.timedOut);
  if (/CERT|SSL|TLS/.test(code)) return refusal('tls', messages.secureConnection);
  if (code === 'ECONNRESET') return refusal('io', messages.connectionLost);
  return refusal('io', messages.transferFailed);
}

/**
 * The node side of the HTTP bridge, limited to the given origins. `protocol`
 * is the web client's declaration; every command here must be declared there.
 */
export function createHttpBridge(allowedOrigins, protocol) {
  const messages = protocol.MESSAGES;
  const text = (template, value) => template.replace(/\{[^}]*\}/, value);
  const requests = new Map();
  const bodies = new Map();
  const cookies = new Map();
  const log = [];
  let nextRid = 1;

  function inScope(url) {
    try {
      return allowedOrigins.includes(new URL(url).origin);
    } catch {
      return false;
    }
  }

  function keepCookies(response) {
    for (const line of response.headers.getSetCookie?.() ?? []) {
      const [pair] = line.split(';');
      const at = pair.indexOf('=');
      if (at > 0) cookies.set(pair.slice(0, at).trim(), pair.slice(at + 1).trim());
    }
  }

  const commands = {
    fetch({ clientConfig }) {
      if (!inScope(clientConfig.url)) throw refusal('scope', text(messages.outOfScope, clientConfig.url));
      const rid = nextRid++;
      requests.set(rid, { config: clientConfig, controller: new AbortController() });
      return rid;
    },
    async fetch_send({ rid }) {
      const request = requests.get(rid);
      if (!request) throw refusal('not_found', `unknown request id ${rid}`);
      if (request.cancelled) {
        requests.delete(rid);
        throw refusal('cancelled', messages.cancelled);
      }
      const { config, controller } = request;
      const headers = new Headers(config.headers);
      if (cookies.size) headers.set('cookie', [...cookies].map(([k, v]) => `${k}=${v}`).join('; '));
      let response;
      try {
        response = await fetch(config.url, {
          method: config.method,
          headers,
          body: config.data ? Uint8Array.from(config.data) : undefined,
          redirect: 'manual',
          signal: controller.signal,
        });
      } catch (error) {
        requests.delete(rid);
        throw transferFailure(error, messages);
      }
      keepCookies(response);
      requests.delete(rid);
      log.push({ method: config.method, url: config.url, status: response.status });
      const bodyRid = nextRid++;
      if (response.body) bodies.set(bodyRid, bodyReader(response.body.getReader()));
      return {
        status: response.status,
        statusText: response.statusText,
        url: response.url || config.url,
        headers: [...response.headers],
        rid: bodyRid,
      };
    },
    async fetch_read_body({ rid }) {
      const body = bodies.get(rid);
      if (!body || body.ended) {
        bodies.delete(rid);
        return [1];
      }
      // Like the host: one answer carries every piece already at hand, so a
      // large body takes a few round trips, not one per network chunk.
      const pieces = [];
      let size = 0;
      let done = false;
      try {
        let result = await body.next();
        for (;;) {
          if (result.done) {
            done = true;
            break;
          }
          pieces.push(result.value);
          size += result.value.length;
          if (size >= MAX_PIECE) break;
          result = await body.ready();
          if (!result) break;
        }
      } catch (error) {
        bodies.delete(rid);
        throw transferFailure(error, messages);
      }
      // As in the host, the end comes alone in an answer of its own.
      if (done && size === 0) {
        bodies.delete(rid);
        return [1];
      }
      if (done) body.ended = true;
      // A plain array crosses the page binding; filled by hand, as Array.from
      // on a typed array of a megabyte takes a quarter of a second.
      const bytes = new Array(size + 1);
      let at = 0;
      for (const piece of pieces) {
        for (let i = 0; i < piece.length; i += 1) bytes[at + i] = piece[i];
        at += piece.length;
      }
      bytes[size] = 0;
      return bytes;
    },
    fetch_cancel({ rid }) {
      const request = requests.get(rid);
      if (!request) throw refusal('not_found', `unknown request id ${rid}`);
      // Like the host: a request not sent yet fails its send; one in flight stops now.
      request.cancelled = true;
      request.controller.abort();
      return null;
    },
    fetch_cancel_body({ rid }) {
      bodies.get(rid)?.reader.cancel().catch(() => {});
      bodies.delete(rid);
      return null;
    },
  };

  const declared = Object.keys(protocol.COMMAND_ARGUMENTS).filter((cmd) => cmd.startsWith('plugin:http|'));
  const answered = Object.keys(commands).map((name) => `plugin:http|${name}`);
  const drift = [
    ...answered.filter((cmd) => !declared.includes(cmd)).map((cmd) => `answers undeclared ${cmd}`),
    ...declared.filter((cmd) => !answered.includes(cmd)).map((cmd) => `has no answer for ${cmd}`),
  ];
  if (drift.length) throw new Error(`the HTTP bridge stand-in ${drift.join('; ')}`);

  return {
    log,
    /** The binding the page stand-in calls; answers {ok, value} or {ok: false, error}. */
    async handle(cmd, args) {
      const name = cmd.slice('plugin:http|'.length);
      const command = commands[name];
      try {
        if (!command) throw refusal('not_allowed', text(messages.notAllowed, cmd));
        return { ok: true, value: await command(args) };
      } catch (error) {
        const kinded = error && typeof error.kind === 'string';
        return { ok: false, error: kinded ? error : refusal('io', String(error?.message ?? error)) };
      }
    },
  };
}
