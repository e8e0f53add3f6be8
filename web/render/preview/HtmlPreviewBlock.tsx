// A model's HTML running live inside an answer, in a sandboxed frame, with
// a toolbar around it. Only a few frames run at once; a frame starts when
// its block comes near the visible area and is watched through its heartbeat.
import { TriangleAlert } from 'lucide-react';
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import { copy } from '../../bootstrap/copy';
import { loadModule } from '../../bootstrap/moduleLoader';
import { notify } from '../../bootstrap/notify';
import { fillPlaceholders, tableFor } from '../../i18n';
import type { HtmlPreviewProps } from '../rendererKit';
import { buildPreviewDocument } from './buildPreviewDocument';
import { PreviewFrame } from './PreviewFrame';
import { FULLSCREEN_BODY_FLAG } from './previewFullscreenFlag';
import { PreviewLogPanel } from './PreviewLogPanel';
import { PreviewToolbar, type ExportKind } from './PreviewToolbar';
import { debugPreview } from './previewDebug';
import { downloadHtmlFile, htmlPreviewExporterLoader } from './previewExports';
import { useDebounced, useNearView, useSlotLimit } from './previewHooks';
import { addError, EMPTY_LOGS, logsAfterMessage, type PreviewLogs } from './previewLog';
import { acceptPreviewMessage, previewIdFor } from './previewMessages';
import { isLowPower, pageSlotRegistry, PREVIEW_CAPACITY_EVENT } from './previewSlots';
import { claimInitialFullscreen, viewState, type PreviewMode, type PreviewViewport } from './previewViewState';

export type HtmlPreviewBlockProps = HtmlPreviewProps;

export const CODE_DEBOUNCE_MS = 400;
export const WATCHDOG_PERIOD_MS = 2500;
export const HEARTBEAT_TIMEOUT_MS = 45000;
export const RELOAD_GUARD_MS = 1000;
export const FEEDBACK_MS = 1300;
export { FULLSCREEN_BODY_FLAG };

function HtmlPreviewBlockView(props: HtmlPreviewBlockProps) {
  const { code, sourceId, expanded = false, initialFullscreen = false, initialFullscreenGroupId, language } = props;
  const onShare = useRef(props.onShare);
  onShare.current = props.onShare;
  const texts = tableFor(language).htmlPreview;
  const previewId = previewIdFor(sourceId);

  const [mode, setModeState] = useState<PreviewMode>(() => viewState.mode(sourceId));
  const [viewport, setViewportState] = useState<PreviewViewport>(() => viewState.viewport(sourceId));
  const [fullscreen, setFullscreenState] = useState<boolean>(() => viewState.fullscreen(sourceId));
  const setMode = useCallback((next: PreviewMode) => {
    viewState.setMode(sourceId, next);
    setModeState(next);
  }, [sourceId]);
  const setViewport = useCallback((next: PreviewViewport) => {
    viewState.setViewport(sourceId, next);
    setViewportState(next);
  }, [sourceId]);
  const setFullscreen = useCallback((next: boolean) => {
    viewState.setFullscreen(sourceId, next);
    setFullscreenState(next);
  }, [sourceId]);

  const [instance, setInstance] = useState(0);
  const [documentRevision, setDocumentRevision] = useState(0);
  const [copied, setCopied] = useState(false);
  const [sharing, setSharing] = useState(false);
  const [shared, setShared] = useState(false);
  const [exporting, setExporting] = useState<ExportKind | null>(null);
  const [stopped, setStopped] = useState(false);
  const [logs, setLogs] = useState<PreviewLogs>(EMPTY_LOGS);
  const [slot, setSlot] = useState({ capacity: true, holding: false });
  const [seen, setSeen] = useState(false);
  const holding = useRef(false);
  const lastHeartbeat = useRef(0);
  const lastReload = useRef(0);
  const mounted = useRef(true);
  const blockRef = useRef<HTMLDivElement>(null);
  const frameRef = useRef<HTMLIFrameElement>(null);

  const limit = useSlotLimit();
  const lowPower = isLowPower(limit);
  const debouncedCode = useDebounced(code, CODE_DEBOUNCE_MS);
  // The block's element changes when it moves into or out of full screen.
  const near = useNearView(blockRef, fullscreen);
  const visible = near || expanded || fullscreen;
  if (visible && mode === 'preview' && !seen) setSeen(true);
  const wanting = mode === 'preview' && !stopped && (visible || (!lowPower && seen));
  const framePresent = wanting && slot.capacity;
  const watching = framePresent && !lowPower && visible;

  useEffect(() => {
    mounted.current = true;
    debugPreview('preview mount', { sourceId, previewId });
    return () => {
      mounted.current = false;
      debugPreview('preview unmount', { sourceId, previewId });
    };
  }, [sourceId, previewId]);

  useEffect(() => {
    debugPreview('state change', { sourceId, previewId, mode, viewport, fullscreen });
  }, [sourceId, previewId, mode, viewport, fullscreen]);

  // Slots: evaluated now, whenever the registry changes, and released on unmount.
  useEffect(() => {
    const evaluate = () => {
      const decision = pageSlotRegistry.evaluate(previewId, { wanting, holding: holding.current, fullscreen, limit });
      holding.current = decision.holding;
      setSlot((current) =>
        current.capacity === decision.capacity && current.holding === decision.holding ? current : decision,
      );
    };
    evaluate();
    window.addEventListener(PREVIEW_CAPACITY_EVENT, evaluate);
    return () => window.removeEventListener(PREVIEW_CAPACITY_EVENT, evaluate);
  }, [previewId, wanting, fullscreen, limit]);
  useEffect(
    () => () => {
      if (holding.current) pageSlotRegistry.release(previewId);
      holding.current = false;
    },
    [previewId],
  );

  // A new document for the frame: what it showed before no longer applies.
  const firstCode = useRef(true);
  useEffect(() => {
    if (firstCode.current) {
      firstCode.current = false;
      return;
    }
    setLogs(EMPTY_LOGS);
    setStopped(false);
    lastHeartbeat.current = 0;
    setDocumentRevision((n) => n + 1);
  }, [debouncedCode]);
  useEffect(() => {
    setSharing(false);
    setShared(false);
    setExporting(null);
  }, [code, sourceId]);

  const frameDocument = useMemo(
    () => buildPreviewDocument(debouncedCode, previewId, { monitorHeartbeat: !lowPower }),
    [debouncedCode, previewId, lowPower],
  );
  useEffect(() => {
    if (framePresent) debugPreview('srcdoc ready', { sourceId, previewId, codeLength: debouncedCode.length, documentLength: frameDocument.length });
  }, [framePresent, frameDocument, sourceId, previewId, debouncedCode]);

  // Stopping removes the frame and releases its slot; Preview starts it again.
  const stoppedFrame = useRef(false);
  const stopPreview = useCallback(() => {
    stoppedFrame.current = true;
    lastHeartbeat.current = 0;
    setLogs((current) => addError(current, texts.stoppedResponding));
    setStopped(true);
  }, [texts.stoppedResponding]);

  // Messages from this block's own frame only.
  useEffect(() => {
    if (!framePresent) return undefined;
    stoppedFrame.current = false;
    const receive = (event: MessageEvent) => {
      const message = acceptPreviewMessage(event.data, event.source, frameRef.current?.contentWindow, previewId);
      // A stopped frame's last messages arrive before it is gone: its report stays the newest.
      if (!message || stoppedFrame.current) return;
      if (message.type === 'runtime-timeout') {
        // The frame's guard ended a task that ran too long.
        stopPreview();
      } else if (message.type === 'heartbeat' || message.type === 'loaded') {
        lastHeartbeat.current = Date.now();
      } else if (message.type === 'escape-key') {
        if (viewState.fullscreen(sourceId)) setFullscreen(false);
      } else {
        setLogs((current) => logsAfterMessage(current, message));
      }
    };
    window.addEventListener('message', receive);
    return () => window.removeEventListener('message', receive);
  }, [framePresent, previewId, sourceId, setFullscreen, stopPreview]);

  // Watchdog: a frame silent for too long has blocked its own thread.
  useEffect(() => {
    if (!watching) return undefined;
    const timer = setInterval(() => {
      const last = lastHeartbeat.current;
      if (last && Date.now() - last > HEARTBEAT_TIMEOUT_MS) stopPreview();
    }, WATCHDOG_PERIOD_MS);
    return () => {
      clearInterval(timer);
      lastHeartbeat.current = 0;
    };
  }, [watching, stopPreview]);

  const reload = useCallback(() => {
    const at = Date.now();
    if (at - lastReload.current < RELOAD_GUARD_MS) return;
    lastReload.current = at;
    setLogs(EMPTY_LOGS);
    setStopped(false);
    lastHeartbeat.current = 0;
    setInstance((n) => n + 1);
  }, []);

  // Full screen: the page's Escape closes it before anything else sees the key.
  useEffect(() => {
    if (!fullscreen) return undefined;
    const body = document.body;
    body.dataset[FULLSCREEN_BODY_FLAG] = '1';
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      setFullscreen(false);
    };
    window.addEventListener('keydown', onKey, true);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      if (body.dataset[FULLSCREEN_BODY_FLAG] === '1') delete body.dataset[FULLSCREEN_BODY_FLAG];
    };
  }, [fullscreen, setFullscreen]);

  useEffect(() => {
    if (initialFullscreen && claimInitialFullscreen(initialFullscreenGroupId || sourceId)) {
      setMode('preview');
      setFullscreen(true);
    }
    // Once per mount: a redraw never reopens full screen.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const feedbackTimers = useRef<ReturnType<typeof setTimeout>[]>([]);
  useEffect(() => () => feedbackTimers.current.forEach(clearTimeout), []);
  const flash = (set: (on: boolean) => void) => {
    set(true);
    feedbackTimers.current.push(setTimeout(() => mounted.current && set(false), FEEDBACK_MS));
  };

  const chooseMode = (next: PreviewMode) => {
    if (next === 'preview' && stopped) reload();
    setMode(next);
  };

  const handleCopy = async () => {
    if (await copy(code)) flash(setCopied);
  };

  const handleShare = async () => {
    const share = onShare.current;
    if (!share || sharing) return;
    setShared(false);
    setSharing(true);
    try {
      const result = await share(code, sourceId);
      if (mounted.current && result !== false) flash(setShared);
    } catch (error) {
      console.error('[HtmlPreviewBlock] Failed to share HTML preview:', error);
      if (mounted.current) setShared(false);
    } finally {
      if (mounted.current) setSharing(false);
    }
  };

  const exporterLoader = htmlPreviewExporterLoader();
  const handleExport = async (kind: ExportKind) => {
    if (exporting || !exporterLoader) return;
    setExporting(kind);
    try {
      const exporter = await loadModule('HtmlPreviewExport', exporterLoader);
      if (!exporter) throw new Error('The export module did not load');
      if (kind === 'pdf') await exporter.exportHtmlPreviewAsPdf(code);
      else await exporter.exportHtmlPreviewAsPptx(code);
    } catch (error) {
      console.error('[HtmlPreviewBlock] Failed to export HTML preview:', error);
      notify.error(texts.exportFailed);
    } finally {
      if (mounted.current) setExporting(null);
    }
  };

  const latestError = logs.errors[logs.errors.length - 1];
  const contained = !expanded && !fullscreen;
  const frameKey = `${previewId}:${instance}:${viewport}:${documentRevision}:${lowPower ? 'low' : 'full'}`;

  useEffect(() => {
    if (!framePresent) return undefined;
    debugPreview('iframe mount', { sourceId, previewId, frameKey });
    return () => debugPreview('iframe unmount', { sourceId, previewId, frameKey });
  }, [framePresent, frameKey, sourceId, previewId]);

  const frameSize = fullscreen ? 'h-full' : expanded ? 'aspect-video' : 'h-[320px]';
  const body =
    mode === 'code' ? (
      <pre
        className={`pelko-html-preview-code m-0 overflow-auto overscroll-contain p-4 font-mono text-[12px] leading-[1.45] whitespace-pre text-zinc-300 ${fullscreen ? 'min-h-0 flex-1' : 'max-h-[480px]'}`}
      >
        {code}
      </pre>
    ) : (
      <div
        className={`pelko-html-preview-area relative flex items-center justify-center bg-black p-2 ${fullscreen ? 'min-h-0 flex-1' : expanded ? '' : 'min-h-[260px]'}`}
      >
        {framePresent ? (
          <PreviewFrame
            key={frameKey}
            frameRef={frameRef}
            frameDocument={frameDocument}
            title={texts.title}
            className={`pelko-html-preview-frame block max-w-full rounded-[14px] border-0 bg-white ${frameSize}`}
            style={{ width: viewport === 'mobile' ? 390 : '100%' }}
          />
        ) : (
          <div className="pelko-html-preview-paused flex min-h-[240px] w-full items-center justify-center rounded-[14px] bg-white/[0.025] text-[12px] text-zinc-500">
            {slot.capacity ? texts.pausedOffscreen : fillPlaceholders(texts.pausedLimit, { count: limit })}
          </div>
        )}
        {latestError && (
          <div className="pelko-html-preview-error pointer-events-none absolute top-4 right-4 left-4 rounded-lg border border-red-500/30 bg-red-950/90 px-3 py-2 text-[11px] text-red-100">
            <div className="flex items-center gap-1.5 font-semibold">
              <TriangleAlert size={12} aria-hidden />
              {texts.runtimeError}
            </div>
            <div className="line-clamp-2">{latestError.message}</div>
          </div>
        )}
      </div>
    );

  const block = (
    <div
      ref={blockRef}
      className={`pelko-html-preview overflow-hidden bg-[#050505] text-zinc-200 ${
        fullscreen
          ? 'fixed inset-0 z-[2147483200] flex h-dvh w-screen flex-col rounded-none'
          : 'my-4 w-full rounded-[18px]'
      } ${contained ? '[contain:layout_paint_style]' : ''}`}
      data-preview-id={previewId}
      data-frame-state={framePresent ? 'live' : stopped ? 'stopped' : slot.capacity ? 'paused' : 'limit'}
    >
      <PreviewToolbar
        texts={texts}
        mode={mode}
        viewport={viewport}
        fullscreen={fullscreen}
        copied={copied}
        canShare={Boolean(props.onShare)}
        sharing={sharing}
        shared={shared}
        canExport={exporterLoader !== null}
        exporting={exporting}
        onMode={chooseMode}
        onViewport={setViewport}
        onToggleFullscreen={() => setFullscreen(!fullscreen)}
        onCopy={handleCopy}
        onShare={handleShare}
        onExport={handleExport}
        onDownload={() => downloadHtmlFile(code)}
      />
      {body}
      <PreviewLogPanel logs={logs} />
    </div>
  );

  return fullscreen && typeof document !== 'undefined' ? createPortal(block, document.body) : block;
}

/** Redraws only for the inputs that change what it shows; a new share callback alone does not. */
export const HtmlPreviewBlock = memo(
  HtmlPreviewBlockView,
  (before, after) =>
    before.code === after.code &&
    before.sourceId === after.sourceId &&
    (before.isDark ?? true) === (after.isDark ?? true) &&
    (before.expanded ?? false) === (after.expanded ?? false) &&
    (before.initialFullscreen ?? false) === (after.initialFullscreen ?? false) &&
    before.initialFullscreenGroupId === after.initialFullscreenGroupId &&
    before.language === after.language &&
    Boolean(before.onShare) === Boolean(after.onShare),
);

export default HtmlPreviewBlock;
