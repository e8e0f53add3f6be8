import { ArrowUp, Clock, Loader2, Mic, Paperclip, Search, Square, X } from 'lucide-react';
import { useLayoutEffect, type ClipboardEvent, type KeyboardEvent, type ReactNode, type RefObject } from 'react';
import type { Attachment } from '../chats/types';
import { AttachmentChips } from './AttachmentChips';
import { ACCEPTED_FILES, MAX_ATTACHMENTS } from './attachmentRules';
import { VoiceBars } from './VoiceBars';

export const BOX_MIN_PX = 32;
export const BOX_MAX_PX = 200;

export interface ComposerProps {
  inputRef: RefObject<HTMLTextAreaElement | null>;
  fileInputRef: RefObject<HTMLInputElement | null>;
  value: string;
  placeholder: string;
  readOnly: boolean;
  attachments: readonly Attachment[];
  uploadingLabel: string | null;
  /** The attach button is shown at all (not in search mode or a locked chat). */
  canAttach: boolean;
  searchMode: boolean;
  sendButton: 'stop' | 'mic' | 'send';
  sendDisabled: boolean;
  voice: { recording: boolean; transcribing: boolean; levels: readonly number[] };
  showSeparateMic: boolean;
  sendLater: { shown: boolean; disabled: boolean; title: string } | null;
  targetSelector: ReactNode;
  contextRing: ReactNode;
  banner: ReactNode;
  t: (phrase: string, values?: Record<string, unknown>) => string;
  onChange(value: string): void;
  onKeyDown(event: KeyboardEvent<HTMLTextAreaElement>): void;
  onPaste(event: ClipboardEvent<HTMLTextAreaElement>): void;
  onFiles(files: File[]): void;
  onRemoveAttachment(url: string): void;
  onSend(): void;
  onMicPress(): void;
  onMicClick(): void;
  onSendLater(): void;
  onToggleSearch(): void;
}

const ROUND =
  'flex h-8 w-8 shrink-0 items-center justify-center rounded-full focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-blue-400 disabled:cursor-not-allowed disabled:opacity-40';
const GHOST = `${ROUND} text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100`;

/** Height of the box for its content: between 32 and 200 px. */
export function boxHeight(contentHeight: number): number {
  return Math.max(BOX_MIN_PX, Math.min(contentHeight, BOX_MAX_PX));
}

/** The text box with its controls: attachments, target, send later, context ring, voice and send. */
export function Composer(props: ComposerProps) {
  const { t, inputRef, value } = props;
  const busy = props.voice.recording || props.voice.transcribing;

  useLayoutEffect(() => {
    const frame = requestAnimationFrame(() => {
      const box = inputRef.current;
      if (!box) return;
      box.style.height = 'auto';
      box.style.height = `${boxHeight(box.scrollHeight)}px`;
    });
    return () => cancelAnimationFrame(frame);
  }, [value, inputRef, busy, props.attachments.length]);

  const micButton = (
    <button
      type="button"
      className={`${ROUND} ${props.voice.recording ? 'bg-rose-500 text-white' : 'bg-zinc-100 text-zinc-900 hover:bg-white'}`}
      aria-label={t('Voice input')}
      data-tip={t('Voice input')}
      aria-pressed={props.voice.recording}
      disabled={props.voice.transcribing}
      onPointerDown={props.onMicPress}
      onClick={props.onMicClick}
    >
      {props.voice.transcribing ? <Loader2 size={15} className="animate-spin" aria-hidden /> : <Mic size={15} aria-hidden />}
    </button>
  );

  return (
    <div className="pelko-composer pointer-events-auto w-[min(720px,92vw)] rounded-[28px] bg-gradient-to-br from-zinc-600/70 via-zinc-800/70 to-blue-500/40 p-px shadow-2xl">
      <div className="flex min-h-[52px] flex-col gap-1 rounded-[27px] bg-zinc-900/95 px-3 py-2 text-zinc-100 has-[textarea:focus-visible]:ring-1 has-[textarea:focus-visible]:ring-blue-400/60">
        {props.banner}
        <AttachmentChips attachments={props.attachments} t={t} onRemove={props.onRemoveAttachment} />
        {props.uploadingLabel && (
          <div className="flex items-center gap-1.5 px-1 text-[12px] text-zinc-400" role="status">
            <Loader2 size={12} className="animate-spin" aria-hidden />
            {props.uploadingLabel}
          </div>
        )}
        <div className="flex items-end gap-1.5">
          {props.canAttach && (
            <>
              <button
                type="button"
                className={GHOST}
                aria-label={t('Attach files')}
                data-tip={t('Attach files')}
                disabled={!!props.uploadingLabel || props.attachments.length >= MAX_ATTACHMENTS}
                onClick={() => props.fileInputRef.current?.click()}
              >
                <Paperclip size={16} aria-hidden />
              </button>
              <input
                ref={props.fileInputRef}
                type="file"
                multiple
                accept={ACCEPTED_FILES}
                className="hidden"
                data-testid="composer-file-input"
                tabIndex={-1}
                onChange={(event) => {
                  const files = Array.from(event.target.files ?? []);
                  event.target.value = '';
                  if (files.length) props.onFiles(files);
                }}
              />
            </>
          )}
          <button
            type="button"
            className={GHOST}
            aria-label={t('Search...')}
            data-tip={t('Search...')}
            aria-pressed={props.searchMode}
            onClick={props.onToggleSearch}
          >
            {props.searchMode ? <X size={16} aria-hidden /> : <Search size={16} aria-hidden />}
          </button>
          <div className="min-w-0 flex-1">
            {busy ? (
              <VoiceBars levels={props.voice.levels} transcribing={props.voice.transcribing} />
            ) : (
              <textarea
                ref={inputRef}
                rows={1}
                value={value}
                readOnly={props.readOnly}
                placeholder={props.placeholder}
                aria-label="Command"
                autoFocus
                onChange={(event) => props.onChange(event.target.value)}
                onKeyDown={props.onKeyDown}
                onPaste={props.onPaste}
                className="block max-h-[200px] min-h-[32px] w-full resize-none bg-transparent px-1 py-1.5 text-[15px] leading-5 text-zinc-100 outline-none placeholder:text-zinc-500"
              />
            )}
          </div>
          {props.targetSelector}
          {props.sendLater?.shown && (
            <button
              type="button"
              className={GHOST}
              aria-label={props.sendLater.title}
              title={props.sendLater.title}
              disabled={props.sendLater.disabled}
              onClick={props.onSendLater}
            >
              <Clock size={16} aria-hidden />
            </button>
          )}
          {props.contextRing}
          <div className="flex flex-col items-center gap-1">
            {props.showSeparateMic && micButton}
            {props.sendButton === 'stop' ? (
              <button type="button" className={`${ROUND} bg-zinc-100 text-zinc-900 hover:bg-white`} aria-label={t('Stop generation')} data-tip={t('Stop generation')} onClick={props.onSend}>
                <Square size={12} fill="currentColor" aria-hidden />
              </button>
            ) : props.sendButton === 'mic' ? (
              micButton
            ) : (
              <button
                type="button"
                className={`${ROUND} bg-blue-500 text-white hover:bg-blue-400`}
                aria-label={t('Send')}
                data-tip={t('Send')}
                disabled={props.sendDisabled}
                onClick={props.onSend}
              >
                <ArrowUp size={16} aria-hidden />
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
