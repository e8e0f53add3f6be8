// A stand-in for the desktop host in Chromium: the page's script interface
// (window.__PELKO__) with a recording of every invoke, a window and autostart
// that keep state, and an HTTP bridge whose requests leave from node with a
// cookie jar of their own, as the host's do.

/** Runs in the page at document start (addInitScript). */
export function pageStandIn({ autostartEnabled, shortcut }) {
  const invocations = [];
  const callbacks = new Map();
  const listeners = new Map();
  const state = { visible: false, ignoreCursorEvents: null, focused: false, autostartEnabled };
  let nextId = 1;

  const refuse = (cmd) => Promise.reject(`Command ${cmd} not allowed by ACL`);

  async function handle(cmd, args) {
    if (cmd.startsWith('plugin:http|')) {
      const answer = await window.__pelkoHostHttp(cmd, args);
      if (!answer.ok) throw answer.error;
      return answer.value;
    }
    switch (cmd) {
      case 'plugin:window|set_ignore_cursor_events':
        state.ignoreCursorEvents = args.value;
        return null;
      case 'plugin:window|show':
        state.visible = true;
        return null;
      case 'plugin:window|hide':
        state.visible = false;
        state.focused = false;
        return null;
      case 'plugin:window|set_focus':
        state.focused = true;
        return null;
      case 'plugin:window|is_visible':
        return state.visible;
      case 'plugin:autostart|is_enabled':
        return state.autostartEnabled;
      case 'plugin:autostart|enable':
        state.autostartEnabled = true;
        return null;
      case 'plugin:event|listen': {
        const id = nextId++;
        listeners.set(id, { event: args.event, handler: args.handler });
        return id;
      }
      case 'plugin:event|unlisten':
        listeners.delete(args.eventId);
        return null;
      case 'get_desktop_shortcut':
        return shortcut;
      case 'set_desktop_shortcut':
        return args.shortcut;
      case 'read_clipboard_image':
        return null;
      default:
        return refuse(cmd);
    }
  }

  const api = {
    invoke(cmd, args = {}) {
      invocations.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      return handle(cmd, args);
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

  window.__pelkoTest = {
    invocations,
    state,
    listenedEvents: () => [...listeners.values()].map((entry) => entry.event),
    /** What the host does on a hotkey press while hidden: show, DOM event, host event. */
    summon(event) {
      state.visible = true;
      window.dispatchEvent(new CustomEvent(event));
      for (const [id, entry] of listeners) {
        if (entry.event !== event) continue;
        const callback = callbacks.get(entry.handler);
        if (callback) {
          if (callback.once) callbacks.delete(entry.handler);
          callback.fn({ event, id, payload: null });
        }
      }
    },
  };
}

/** The node side of the HTTP bridge, limited to the given origins. */
export function createHttpBridge(allowedOrigins) {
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
      if (!inScope(clientConfig.url)) throw `url not allowed on the configured scope: ${clientConfig.url}`;
      const rid = nextRid++;
      requests.set(rid, { config: clientConfig, controller: new AbortController() });
      return rid;
    },
    async fetch_send({ rid }) {
      const request = requests.get(rid);
      if (!request) throw 'unknown request';
      const { config, controller } = request;
      const headers = new Headers(config.headers);
      if (cookies.size) headers.set('cookie', [...cookies].map(([k, v]) => `${k}=${v}`).join('; '));
      const response = await fetch(config.url, {
        method: config.method,
        headers,
        body: config.data ? Uint8Array.from(config.data) : undefined,
        redirect: 'manual',
        signal: controller.signal,
      });
      keepCookies(response);
      requests.delete(rid);
      log.push({ method: config.method, url: config.url, status: response.status });
      const bodyRid = nextRid++;
      if (response.body) bodies.set(bodyRid, response.body.getReader());
      return {
        status: response.status,
        statusText: response.statusText,
        url: response.url || config.url,
        headers: [...response.headers],
        rid: bodyRid,
      };
    },
    async fetch_read_body({ rid }) {
      const reader = bodies.get(rid);
      if (!reader) return [1];
      const { done, value } = await reader.read();
      if (done) {
        bodies.delete(rid);
        return [1];
      }
      return [...value, 0];
    },
    fetch_cancel({ rid }) {
      requests.get(rid)?.controller.abort();
      requests.delete(rid);
      return null;
    },
    fetch_cancel_body({ rid }) {
      bodies.get(rid)?.cancel().catch(() => {});
      bodies.delete(rid);
      return null;
    },
  };

  return {
    log,
    /** The binding the page stand-in calls; answers {ok, value} or {ok: false, error}. */
    async handle(cmd, args) {
      const name = cmd.slice('plugin:http|'.length);
      const command = commands[name];
      try {
        if (!command) throw `Command ${cmd} not allowed by ACL`;
        return { ok: true, value: await command(args) };
      } catch (error) {
        return { ok: false, error: typeof error === 'string' ? error : String(error?.message ?? error) };
      }
    },
  };
}
