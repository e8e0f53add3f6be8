// The launcher hotkey in the Settings dialog: typed, or recorded by pressing
// it, and the list of every combination that opens Pelko (the chosen one and
// the built-in fallbacks), each marked bound or not.
import { Keyboard } from 'lucide-react';
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { shortcutForDisplay, shortcutFromKeyPress } from '../../account/shortcutWords';
import type { ShortcutBinding } from '../../bridge/desktopBridge';

type Translate = (key: string, values?: Record<string, unknown>) => string;

export function ShortcutField({
  value,
  onChange,
  bindings,
  t,
}: {
  value: string;
  onChange(text: string): void;
  /** Null until the host has said, or without a host. */
  bindings: readonly ShortcutBinding[] | null;
  t: Translate;
}) {
  const [recording, setRecording] = useState(false);
  const recorder = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (recording) recorder.current?.focus();
  }, [recording]);

  const onRecordKey = (event: KeyboardEvent<HTMLButtonElement>) => {
    if (!recording) return;
    event.preventDefault();
    event.stopPropagation();
    if (event.key === 'Escape') {
      setRecording(false);
      return;
    }
    const pressed = shortcutFromKeyPress(event.nativeEvent);
    if (!pressed) return;
    onChange(pressed);
    setRecording(false);
  };

  return (
    <div>
      <label className="block text-[13px] font-medium text-zinc-200" htmlFor="pelko-settings-shortcut">
        {t('Open/close shortcut')}
      </label>
      <div className="mt-1.5 flex gap-2">
        <input
          id="pelko-settings-shortcut"
          type="text"
          value={value}
          placeholder={shortcutForDisplay('CommandOrControl+Shift+Space')}
          onChange={(event) => onChange(event.target.value)}
          className="min-w-0 flex-1 rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-2 text-[14px] text-zinc-100 outline-none placeholder:text-zinc-600 focus:border-blue-400"
        />
        <button
          ref={recorder}
          type="button"
          aria-pressed={recording}
          onClick={() => setRecording((on) => !on)}
          onKeyDown={onRecordKey}
          onBlur={() => setRecording(false)}
          className={`flex shrink-0 items-center gap-1.5 rounded-lg border px-3 py-2 text-[13px] ${
            recording ? 'border-blue-400 bg-blue-400/10 text-blue-200' : 'border-zinc-700 text-zinc-200 hover:bg-zinc-800'
          }`}
        >
          <Keyboard size={14} aria-hidden />
          {recording ? t('Press the keys…') : t('Record')}
        </button>
      </div>
      <p className="mt-1.5 text-[12px] text-zinc-400">
        {t('Type it, or press Record and then the keys. Press Save to apply the new hotkey immediately.')}
      </p>
      {bindings && bindings.length > 0 && (
        <div className="mt-2" data-shortcut-bindings>
          <p className="text-[12px] text-zinc-400">{t('These keys open Pelko:')}</p>
          <ul className="mt-1 flex flex-col gap-0.5 text-[12px]">
            {bindings.map((binding) => (
              <li key={binding.shortcut} data-bound={binding.bound} className="flex items-center gap-2">
                <kbd className="rounded border border-zinc-700 bg-zinc-800 px-1.5 py-px font-mono text-[11px] text-zinc-100">
                  {shortcutForDisplay(binding.shortcut)}
                </kbd>
                <span className="text-zinc-400">{binding.chosen ? t('your choice') : t('built-in fallback')}</span>
                <span className={binding.bound ? 'text-green-400' : 'text-amber-300'}>
                  {binding.bound ? t('active') : t('not available: another program may use it')}
                </span>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>
  );
}
