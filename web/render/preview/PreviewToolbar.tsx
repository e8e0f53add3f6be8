// The two toolbar rows above a preview.
import {
  AppWindow,
  Check,
  CodeXml,
  Copy,
  Download,
  Eye,
  LoaderCircle,
  Maximize2,
  Minimize2,
  Monitor,
  Share2,
  Smartphone,
} from 'lucide-react';
import type { ReactNode } from 'react';
import type { InterfaceTable } from '../../i18n';
import type { PreviewMode, PreviewViewport } from './previewViewState';

export type ExportKind = 'pdf' | 'pptx';

export interface PreviewToolbarProps {
  texts: InterfaceTable['htmlPreview'];
  mode: PreviewMode;
  viewport: PreviewViewport;
  fullscreen: boolean;
  copied: boolean;
  canShare: boolean;
  sharing: boolean;
  shared: boolean;
  canExport: boolean;
  exporting: ExportKind | null;
  onMode: (mode: PreviewMode) => void;
  onViewport: (viewport: PreviewViewport) => void;
  onToggleFullscreen: () => void;
  onCopy: () => void;
  onShare: () => void;
  onExport: (kind: ExportKind) => void;
  onDownload: () => void;
}

const SELECTED = 'bg-white/[0.16] text-zinc-100';
const UNSELECTED = 'bg-white/[0.055] text-zinc-300 hover:bg-white/[0.09] hover:text-white';
const ROUND = 'inline-flex h-6 w-6 shrink-0 items-center justify-center rounded-full transition-colors disabled:opacity-50';
const PILL = 'inline-flex h-6 shrink-0 items-center gap-1 rounded-full px-2.5 text-[10px] font-semibold transition-colors disabled:opacity-50';

function RoundButton({ label, selected = false, onClick, children }: { label: string; selected?: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" title={label} aria-label={label} aria-pressed={selected} className={`${ROUND} ${selected ? SELECTED : UNSELECTED}`} onClick={onClick}>
      {children}
    </button>
  );
}

export function PreviewToolbar(props: PreviewToolbarProps) {
  const { texts, mode, viewport, fullscreen, copied, sharing, shared, exporting } = props;
  const shareLabel = shared ? texts.shared : sharing ? texts.sharing : texts.share;
  const exportButton = (kind: ExportKind, label: string, running: string, idle: string) => (
    <button
      type="button"
      className={`${PILL} ${UNSELECTED}`}
      disabled={exporting !== null}
      title={exporting === kind ? running : idle}
      aria-label={exporting === kind ? running : idle}
      onClick={() => props.onExport(kind)}
    >
      {exporting === kind ? <LoaderCircle size={12} className="animate-spin" /> : <Download size={12} />}
      {label}
    </button>
  );
  return (
    <div className="pelko-html-preview-toolbar shrink-0 bg-white/[0.025]">
      <div className="flex items-center justify-between gap-2 px-3 pt-2 pb-1">
        <div className="flex min-w-0 items-center gap-1.5">
          <AppWindow size={13} className="shrink-0 text-[#aab7ff]" aria-hidden />
          <span className="truncate text-[11px] font-bold">{texts.title}</span>
          <span className="truncate text-[10px] text-zinc-500">{texts.subtitle}</span>
        </div>
        <div className="flex items-center gap-1">
          <RoundButton label={texts.code} selected={mode === 'code'} onClick={() => props.onMode('code')}>
            <CodeXml size={12} />
          </RoundButton>
          <RoundButton label={texts.preview} selected={mode === 'preview'} onClick={() => props.onMode('preview')}>
            <Eye size={12} />
          </RoundButton>
          <button
            type="button"
            className={`${PILL} ${UNSELECTED}`}
            aria-label={fullscreen ? texts.exitFullscreenLabel : texts.fullscreen}
            onClick={props.onToggleFullscreen}
          >
            {fullscreen ? <Minimize2 size={12} /> : <Maximize2 size={12} />}
            {fullscreen ? texts.exitFullscreen : texts.fullscreen}
          </button>
        </div>
      </div>
      <div className="flex items-center justify-between gap-2 px-3 pt-1 pb-2">
        <div className="flex items-center gap-1">
          <RoundButton label={texts.desktop} selected={viewport === 'desktop'} onClick={() => props.onViewport('desktop')}>
            <Monitor size={12} />
          </RoundButton>
          <RoundButton label={texts.mobile} selected={viewport === 'mobile'} onClick={() => props.onViewport('mobile')}>
            <Smartphone size={12} />
          </RoundButton>
        </div>
        <div className="flex flex-wrap items-center justify-end gap-1">
          <button type="button" className={`${PILL} ${UNSELECTED}`} aria-label={texts.copy} onClick={props.onCopy}>
            {copied ? <Check size={12} /> : <Copy size={12} />}
            {texts.copy}
          </button>
          {props.canShare && (
            <button
              type="button"
              className={`${PILL} ${shared ? SELECTED : UNSELECTED}`}
              disabled={sharing}
              aria-label={shareLabel}
              onClick={props.onShare}
            >
              {shared ? <Check size={12} /> : sharing ? <LoaderCircle size={12} className="animate-spin" /> : <Share2 size={12} />}
              {shareLabel}
            </button>
          )}
          {props.canExport && exportButton('pptx', '.pptx', texts.preparingPptx, texts.downloadPptx)}
          {props.canExport && exportButton('pdf', '.pdf', texts.preparingPdf, texts.downloadPdf)}
          <RoundButton label={texts.download} onClick={props.onDownload}>
            <Download size={12} />
          </RoundButton>
        </div>
      </div>
    </div>
  );
}
