// The script that runs first inside a preview frame. It is written as a
// function so that it is type-checked, and put into the frame document as
// its source text: it must not use anything from outside its own body.

export interface PreviewGuardSettings {
  previewId: string;
  sourceTag: string;
  monitorHeartbeat: boolean;
  /** The global name of the check that every loop of the preview's inline scripts calls on each pass. */
  loopGuardName: string;
  /** How long one task may keep looping before its loops throw and the preview is reported stopped. */
  loopBudgetMs: number;
}

type Callback = (...args: unknown[]) => void;

export function previewRuntimeGuard(settings: PreviewGuardSettings): void {
  const w = window as unknown as Record<string, unknown> & Window & typeof globalThis;
  const nativeSetTimeout = w.setTimeout.bind(w);
  const nativeSetInterval = w.setInterval.bind(w);
  const nativeRequestFrame = w.requestAnimationFrame.bind(w);
  const nativeCancelFrame = w.cancelAnimationFrame.bind(w);
  const now = () => w.performance.now();
  const startedAt = now();
  const runtimeMs = () => Math.round(now() - startedAt);

  const post = (type: string, payload?: Record<string, unknown>) => {
    try {
      w.parent.postMessage({ source: settings.sourceTag, previewId: settings.previewId, type, payload: payload ?? {} }, '*');
    } catch {
      // A payload that cannot be cloned is dropped, never thrown into the page.
    }
  };

  const toText = (value: unknown): string => {
    if (value instanceof Error) return value.stack || value.message || String(value);
    if (typeof value === 'string') return value;
    if (value === undefined) return 'undefined';
    if (value === null) return 'null';
    try {
      const json = JSON.stringify(value);
      if (typeof json === 'string') return json;
    } catch {
      // Cyclic or otherwise unserialisable: its string form below.
    }
    try {
      return String(value);
    } catch {
      return Object.prototype.toString.call(value);
    }
  };

  // Loop deadline. Loops throw once a task has run longer than the budget,
  // and keep throwing: a loop that catches the error is left by its outer
  // loop's check, and the page stops the frame on the time-out message.
  const loopStopped = new Error(`Preview script ran longer than ${settings.loopBudgetMs} ms and was stopped.`);
  let loopTripped = false;
  let runStartedAt = -1;
  let lastReadAt = 0;
  let passes = 0;
  let stride = 1;
  // A message to itself arrives only once the current task (and its microtasks) ended.
  const runEnded = new MessageChannel();
  const startRun = () => {
    runStartedAt = -1;
    passes = 0;
    stride = 1;
  };
  runEnded.port1.onmessage = startRun;
  // A timer's callback always begins a task of its own, and nothing else can
  // call it: the run restarts there too. Where frames share the page's
  // process, the message above can come hundreds of milliseconds late and
  // would otherwise add the time of tasks in between to the next run.
  const ownTask = (handler: unknown) =>
    typeof handler === 'function'
      ? function (this: unknown, ...args: unknown[]) {
          startRun();
          return (handler as Callback).apply(this, args);
        }
      : handler;
  const checkLoop = () => {
    if (loopTripped) throw loopStopped;
    passes += 1;
    if (runStartedAt >= 0 && passes < stride) return;
    passes = 0;
    const at = now();
    if (runStartedAt < 0) {
      runStartedAt = at;
      lastReadAt = at;
      runEnded.port2.postMessage(0);
      return;
    }
    // The clock costs far more than a light pass: while passes are light it
    // is read only every few dozen of them, after a heavy one at every pass.
    stride = at - lastReadAt < 1 ? Math.min(stride * 2, 64) : 1;
    lastReadAt = at;
    if (at - runStartedAt <= settings.loopBudgetMs) return;
    loopTripped = true;
    post('runtime-timeout', { message: loopStopped.message, detail: '', stack: '' });
    throw loopStopped;
  };
  try {
    Object.defineProperty(w, settings.loopGuardName, { value: checkLoop, writable: false, configurable: false, enumerable: false });
  } catch {
    // Without it the guarded loops throw a reference error; the watchdog remains.
  }

  // Console relay.
  const consoleObject = w.console as unknown as Record<string, Callback>;
  for (const level of ['log', 'warn', 'error']) {
    const original = typeof consoleObject[level] === 'function' ? consoleObject[level].bind(w.console) : () => {};
    consoleObject[level] = (...args: unknown[]) => {
      post('console', { level, args: args.slice(0, 8).map(toText), createdAt: Date.now() });
      original(...args);
    };
  }

  // Error relay: the same error at most once every 2000 ms.
  const lastPosted = new Map<string, number>();
  const reportError = (message: string, detail: string, stack: string) => {
    const key = `${message}\u0000${detail}\u0000${stack}`;
    const at = now();
    const previous = lastPosted.get(key);
    if (previous !== undefined && at - previous < 2000) return;
    lastPosted.set(key, at);
    post('runtime-error', { message, detail, stack });
  };
  // Not in the capture phase: a stylesheet or script that fails to load is no runtime error.
  w.addEventListener('error', (event: ErrorEvent) => {
    if (event.error === loopStopped) return;
    const place = [event.filename, event.lineno, event.colno].filter((part) => part !== undefined && part !== '' && part !== 0);
    const error = event.error as { stack?: unknown } | undefined;
    reportError(event.message || 'Runtime error', place.join(':'), error && typeof error.stack === 'string' ? error.stack : '');
  });
  w.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    if (event.reason === loopStopped) return;
    const reason = event.reason as { stack?: unknown } | undefined;
    reportError('Unhandled promise rejection', toText(event.reason), reason && typeof reason.stack === 'string' ? reason.stack : '');
  });

  // Code the document did not carry (a script or handler made while the
  // preview runs, text given to eval or a timer) escapes the loop checks, so
  // the frame's policy refuses it; say so as a note, not as an error.
  w.document.addEventListener('securitypolicyviolation', (event: SecurityPolicyViolationEvent) => {
    if (!/^script-src/.test(event.effectiveDirective || event.violatedDirective || '')) return;
    const sample = event.sample ? `: ${event.sample}` : '';
    if (event.blockedURI === 'eval' || event.blockedURI === 'wasm-eval') {
      w.console.warn(`Code made from text (eval, new Function, a timer given a string) does not run inside HTML Preview${sample}`);
    } else if (event.blockedURI === 'inline' || event.blockedURI === '') {
      w.console.warn(`A script added while the preview runs does not run inside HTML Preview${sample}`);
    }
  });

  // Blocked facilities.
  const networkOff = 'Network access is disabled inside HTML Preview';
  const replace = (target: object, name: string, value: unknown) => {
    try {
      Object.defineProperty(target, name, { value, configurable: true, writable: true });
    } catch {
      // Some engines refuse; the sandbox still holds.
    }
  };
  replace(w, 'alert', () => {
    w.console.warn('alert() is blocked inside HTML Preview');
  });
  replace(w, 'prompt', () => {
    w.console.warn('prompt() is blocked inside HTML Preview');
    return null;
  });
  replace(w, 'confirm', () => {
    w.console.warn('confirm() is blocked inside HTML Preview');
    return false;
  });
  replace(w, 'open', () => {
    w.console.warn('window.open() is blocked inside HTML Preview');
    return null;
  });
  replace(w, 'fetch', () => {
    w.console.warn('fetch() is blocked inside HTML Preview');
    return Promise.reject(new TypeError(networkOff));
  });
  replace(w, 'XMLHttpRequest', function XMLHttpRequest() {
    throw new Error(networkOff);
  });
  for (const picker of ['showOpenFilePicker', 'showSaveFilePicker', 'showDirectoryPicker']) {
    try {
      delete w[picker];
    } catch {
      // Not deletable here; replaced below.
    }
    if (picker in w) replace(w, picker, undefined);
  }
  for (const name of ['localStorage', 'sessionStorage', 'indexedDB']) {
    const refuse = () => {
      throw new Error(`${name} is disabled inside HTML Preview`);
    };
    try {
      Object.defineProperty(w, name, { get: refuse, set: refuse, configurable: true });
    } catch {
      // The sandbox's opaque origin refuses storage anyway.
    }
  }
  for (const name of ['clipboard', 'serviceWorker']) {
    try {
      Object.defineProperty(w.navigator, name, { get: () => undefined, configurable: true });
    } catch {
      // Left as the sandbox makes it.
    }
  }

  // Navigation: links never leave the document; fragments still scroll.
  w.document.addEventListener(
    'click',
    (event: MouseEvent) => {
      const target = event.target as Element | null;
      const link = target && typeof target.closest === 'function' ? target.closest('a[href], area[href]') : null;
      if (!link) return;
      const address = (link.getAttribute('href') ?? '').trim();
      if (address === '' || address.startsWith('#')) return;
      event.preventDefault();
      w.console.warn(`Navigation blocked: ${address}`);
    },
    true,
  );

  w.document.addEventListener(
    'keydown',
    (event: KeyboardEvent) => {
      if (event.key === 'Escape') post('escape-key');
    },
    true,
  );

  // Timers: 256 one-shot and 64 repeating ones over the frame's life, repeats no faster than every 120 ms.
  let oneShotTimers = 0;
  let repeatingTimers = 0;
  replace(w, 'setTimeout', (handler: Callback, delay?: number, ...args: unknown[]) => {
    if (oneShotTimers >= 256) {
      reportError('Too many timers in preview.', '', '');
      return 0;
    }
    oneShotTimers += 1;
    // Text is passed on as it is: the frame's policy refuses it.
    return nativeSetTimeout(ownTask(handler) as Callback, Math.max(0, Number(delay) || 0), ...args);
  });
  replace(w, 'setInterval', (handler: Callback, delay?: number, ...args: unknown[]) => {
    if (repeatingTimers >= 64) {
      reportError('Too many intervals in preview.', '', '');
      return 0;
    }
    repeatingTimers += 1;
    return nativeSetInterval(ownTask(handler) as Callback, Math.max(120, Number(delay) || 0), ...args);
  });

  // Animation frames: about one every 33 ms.
  w.__pelkoLastPreviewFrame = 0;
  replace(w, 'requestAnimationFrame', (callback: FrameRequestCallback) => {
    const last = Number(w.__pelkoLastPreviewFrame) || 0;
    return nativeRequestFrame((frameTime: number) => {
      nativeSetTimeout(() => {
        const current = now();
        w.__pelkoLastPreviewFrame = current;
        startRun();
        callback(current);
      }, Math.max(0, 33 - (frameTime - last)));
    });
  });
  replace(w, 'cancelAnimationFrame', (handle: number) => nativeCancelFrame(handle));

  // Scrolling stays inside the frame.
  const applyScrollFix = () => {
    for (const element of [w.document.documentElement, w.document.body]) {
      if (!element) continue;
      const style = element.style;
      style.setProperty('height', 'auto', 'important');
      style.setProperty('min-height', '100%', 'important');
      style.setProperty('overflow-x', 'hidden', 'important');
      style.setProperty('overflow-y', 'auto', 'important');
      style.setProperty('-webkit-overflow-scrolling', 'touch');
      style.setProperty('overscroll-behavior', 'contain');
      style.setProperty('touch-action', 'pan-x pan-y');
    }
  };
  applyScrollFix();
  w.document.addEventListener('DOMContentLoaded', applyScrollFix);
  w.addEventListener('load', applyScrollFix);
  nativeSetInterval(applyScrollFix, 1500);

  const scrollTargetOf = (start: EventTarget | null): Element => {
    for (let node = start instanceof Element ? start : null; node && node !== w.document.documentElement; node = node.parentElement) {
      const overflowY = w.getComputedStyle(node).overflowY;
      if ((overflowY === 'auto' || overflowY === 'scroll' || overflowY === 'overlay') && node.scrollHeight > node.clientHeight + 1) {
        return node;
      }
    }
    return w.document.scrollingElement ?? w.document.documentElement;
  };
  const scrollBy = (element: Element, delta: number): boolean => {
    const before = element.scrollTop;
    const end = Math.max(0, element.scrollHeight - element.clientHeight);
    element.scrollTop = Math.min(end, Math.max(0, before + delta));
    return element.scrollTop !== before;
  };
  w.addEventListener(
    'wheel',
    (event: WheelEvent) => {
      if (Math.abs(event.deltaY) <= Math.abs(event.deltaX)) return;
      const target = scrollTargetOf(event.target);
      const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? target.clientHeight : 1;
      if (scrollBy(target, event.deltaY * unit)) {
        event.preventDefault();
        event.stopPropagation();
      }
    },
    { passive: false, capture: true },
  );
  let touchTarget: Element | null = null;
  let touchY = 0;
  w.addEventListener(
    'touchstart',
    (event: TouchEvent) => {
      if (event.touches.length === 0) return;
      touchTarget = scrollTargetOf(event.target);
      touchY = event.touches[0].clientY;
    },
    { passive: true, capture: true },
  );
  w.addEventListener(
    'touchmove',
    (event: TouchEvent) => {
      if (!touchTarget || event.touches.length === 0) return;
      const y = event.touches[0].clientY;
      if (scrollBy(touchTarget, touchY - y)) {
        touchY = y;
        event.preventDefault();
        event.stopPropagation();
      }
    },
    { passive: false, capture: true },
  );

  // Heartbeat: frames counted per window of 1000 ms, sent at least every 2000 ms.
  if (settings.monitorHeartbeat) {
    let frames = 0;
    let countStartedAt = now();
    let lastBeatAt = -Infinity;
    const beat = () => {
      const at = now();
      if (at - lastBeatAt < 1000) return;
      lastBeatAt = at;
      post('heartbeat', { fps: frames, runtimeMs: runtimeMs() });
      frames = 0;
      countStartedAt = at;
    };
    const countFrame = () => {
      frames += 1;
      if (now() - countStartedAt >= 1000) beat();
      nativeRequestFrame(countFrame);
    };
    nativeRequestFrame(countFrame);
    nativeSetInterval(beat, 2000);
  }

  w.addEventListener('load', () => post('loaded', { runtimeMs: runtimeMs() }));
}
