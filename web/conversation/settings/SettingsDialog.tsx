// The command bar's Settings dialog: the launcher hotkey, the interface
// language, the signed-in user's own agents, and, when opened on an agent,
// that agent's saved memories.
import * as Dialog from '@radix-ui/react-dialog';
import { Globe, Loader2, Trash2, X } from 'lucide-react';
import { useCallback, useEffect, useState, type ChangeEvent } from 'react';
import type { AccountState } from '../../account/accountStore';
import type { AgentEntry } from '../../account/agents';
import { DEFAULT_SHORTCUT, resetHotkey, saveHotkey, type HotkeyOutcome } from '../../account/settingsHotkey';
import { notify } from '../../bootstrap/notify';
import { shortcutForDisplay, shortcutForHost } from '../../account/shortcutWords';
import type { DesktopBridge, ShortcutBinding } from '../../bridge/desktopBridge';
import { LANGUAGES, languageOptionLabel } from '../../i18n/languages';
import type { AccountRuntime } from './accountRuntime';
import { AgentsSectionSlot } from './agents/AgentsSectionSlot';
import { ShortcutField } from './ShortcutField';
import { useAccountState, useTranslator } from './useAccount';

export interface SettingsDialogProps {
  runtime: AccountRuntime;
  shortcut: string;
  onShortcutChange(text: string): void;
  desktopBridge?: DesktopBridge;
  /** Signs the user out; absent for a guest. Answers whether it happened. */
  onSignOut?: () => Promise<boolean>;
}

const pickSettings = (state: AccountState) => state.settings;
const pickLanguage = (state: AccountState) => state.language.interfaceLanguage;
const pickAgents = (state: AccountState) => state.agents;
const pickMemories = (state: AccountState) => state.memories;
const pickSnippetStatus = (state: AccountState) => state.snippetStatus;
const pickSignedIn = (state: AccountState) => state.signedIn;

export function SettingsDialog({ runtime, shortcut, onShortcutChange, desktopBridge, onSignOut }: SettingsDialogProps) {
  const { store, controller } = runtime;
  const t = useTranslator(runtime);
  const settings = useAccountState(runtime, pickSettings);
  const language = useAccountState(runtime, pickLanguage);
  const agents = useAccountState(runtime, pickAgents);
  const signedIn = useAccountState(runtime, pickSignedIn);
  // The bar's agent list and picker follow a change at once.
  const onAgentsChanged = useCallback(() => {
    runtime.controller.reload().catch((error: unknown) => console.warn('[CommandInput] Failed to reload agents:', error));
  }, [runtime]);
  const agent = settings.agentId ? agents.find((a) => a.id === settings.agentId) : undefined;

  const [bindings, setBindings] = useState<ShortcutBinding[] | null>(null);
  const refreshBindings = useCallback(() => {
    desktopBridge?.getShortcutBindings().then(setBindings, (error: unknown) => {
      console.warn('[CommandInput] Failed to read the bound shortcuts:', error);
    });
  }, [desktopBridge]);
  useEffect(() => {
    if (settings.open) refreshBindings();
  }, [settings.open, refreshBindings]);

  const setStatus = (patch: Partial<AccountState['settings']>) =>
    store.update((state) => ({ settings: { ...state.settings, ...patch } }));

  const show = useCallback(
    (outcome: HotkeyOutcome) => {
      if (outcome.field !== undefined) onShortcutChange(shortcutForDisplay(outcome.field));
      refreshBindings();
      setStatus({ shortcutError: outcome.error, shortcutSuccess: outcome.success });
      if (outcome.notify?.kind === 'success') notify.success(outcome.notify.text);
      else if (outcome.notify?.kind === 'error') notify.error(outcome.notify.text);
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [onShortcutChange, refreshBindings],
  );

  // Sent in the host's form, and what the host stored is said in the platform's words.
  const setter = desktopBridge
    ? async (text: string) => shortcutForDisplay(await desktopBridge.setShortcut(shortcutForHost(text)))
    : undefined;

  const onSave = async () => {
    if (!shortcut.trim()) {
      show(await saveHotkey(shortcut, setter, t));
      return;
    }
    setStatus({ busy: true, shortcutError: '', shortcutSuccess: '' });
    try {
      show(await saveHotkey(shortcut, setter, t));
    } finally {
      setStatus({ busy: false });
    }
  };

  const onReset = async () => {
    onShortcutChange(shortcutForDisplay(DEFAULT_SHORTCUT));
    setStatus({ shortcutError: '', shortcutSuccess: '' });
    show(await resetHotkey(setter, t));
  };

  const onLanguage = (event: ChangeEvent<HTMLSelectElement>) => {
    void controller.chooseLanguage(event.target.value);
  };

  return (
    <Dialog.Root
      open={settings.open}
      onOpenChange={(open) => {
        if (!open) controller.closeSettings();
      }}
    >
      <Dialog.Portal>
        {/* Above every layer of the bar, below the notifications it raises. */}
        <Dialog.Overlay className="pelko-settings-backdrop fixed inset-0 z-[99999998] bg-black/60 backdrop-blur-md" />
        <Dialog.Content
          aria-describedby={undefined}
          data-view={settings.view}
          onEscapeKeyDown={(event) => {
            // The dialog handles Escape itself: a sub-view steps back, the main view closes.
            event.preventDefault();
            event.stopPropagation();
            controller.settingsEscape();
          }}
          className="pelko-settings fixed left-1/2 top-1/2 z-[99999999] w-[min(560px,92vw)] max-h-[88vh] -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-2xl border border-zinc-700/70 bg-zinc-900 p-5 text-zinc-100 shadow-2xl outline-none"
        >
          <div className="mb-4 flex items-start justify-between gap-3">
            <div>
              <Dialog.Title className="text-[17px] font-semibold text-zinc-100">Settings</Dialog.Title>
              <p className="text-[12px] text-zinc-400">Background mode hotkey</p>
            </div>
            <Dialog.Close
              aria-label={t('Close')}
              className="rounded-lg p-1.5 text-zinc-400 hover:bg-zinc-800 hover:text-zinc-100"
            >
              <X size={16} aria-hidden />
            </Dialog.Close>
          </div>

          <ShortcutField value={shortcut} onChange={onShortcutChange} bindings={bindings} t={t} />

          <div className="mt-5 rounded-xl border border-zinc-800 bg-zinc-950/60 p-3">
            <div className="flex items-center gap-2 text-[13px] font-medium text-zinc-200">
              <Globe size={15} aria-hidden className="text-zinc-400" />
              <label htmlFor="pelko-settings-language">{t('User language')}</label>
            </div>
            <p className="mt-1 text-[12px] text-zinc-400">{t('Change it if Pelko detected the wrong language.')}</p>
            {/* A dark list too: the webview draws the open list with the desktop's theme. */}
            <select
              id="pelko-settings-language"
              value={language}
              onChange={onLanguage}
              className="mt-2 w-full rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-2 text-[14px] text-zinc-100 outline-none [color-scheme:dark] focus:border-blue-400"
            >
              {LANGUAGES.map((info) => (
                <option key={info.code} value={info.code} className="bg-zinc-900 text-zinc-100">
                  {languageOptionLabel(info.code)}
                </option>
              ))}
            </select>
          </div>

          {signedIn ? <AgentsSectionSlot onChanged={onAgentsChanged} t={t} /> : null}

          {agent ? <AgentMemories runtime={runtime} agent={agent} t={t} /> : null}

          <p role="status" aria-live="polite" className="mt-4 min-h-[18px] text-[12px]">
            {settings.shortcutError ? (
              <span className="text-red-400">{settings.shortcutError}</span>
            ) : settings.shortcutSuccess ? (
              <span className="text-green-400">{settings.shortcutSuccess}</span>
            ) : null}
          </p>

          <div className="mt-3 flex justify-end gap-2">
            {onSignOut && (
              <button
                type="button"
                onClick={() =>
                  void onSignOut().then((signedOut) => {
                    if (signedOut) controller.closeSettings();
                  })
                }
                className="mr-auto rounded-lg border border-zinc-700 px-3 py-1.5 text-[13px] text-zinc-200 hover:bg-zinc-800"
              >
                {t('Sign out')}
              </button>
            )}
            {desktopBridge && (
              <button
                type="button"
                onClick={() => void desktopBridge.quit().catch((error) => console.warn('[CommandInput] Failed to quit Pelko:', error))}
                className={`${onSignOut ? '' : 'mr-auto '}rounded-lg border border-zinc-700 px-3 py-1.5 text-[13px] text-zinc-200 hover:bg-zinc-800`}
              >
                {t('Quit Pelko')}
              </button>
            )}
            <button
              type="button"
              disabled={settings.busy}
              onClick={() => void onReset()}
              className="rounded-lg border border-zinc-700 px-3 py-1.5 text-[13px] text-zinc-200 hover:bg-zinc-800 disabled:opacity-50"
            >
              {t('Reset default')}
            </button>
            <button
              type="button"
              disabled={settings.busy}
              onClick={() => void onSave()}
              className="rounded-lg bg-blue-500 px-3 py-1.5 text-[13px] font-medium text-white hover:bg-blue-400 disabled:opacity-50"
            >
              {t('Save hotkey')}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function AgentMemories({
  runtime,
  agent,
  t,
}: {
  runtime: AccountRuntime;
  agent: AgentEntry;
  t: (key: string, values?: Record<string, unknown>) => string;
}) {
  const memories = useAccountState(runtime, pickMemories)[agent.id];
  const snippet = useAccountState(runtime, pickSettings).snippet;
  const snippetStatus = useAccountState(runtime, pickSnippetStatus);
  return (
    <section className="pelko-agent-memories mt-5 rounded-xl border border-zinc-800 bg-zinc-950/60 p-3" aria-label={t('Memories')}>
      <div className="flex items-baseline justify-between gap-2">
        <h3 className="truncate text-[13px] font-medium text-zinc-200">{agent.name}</h3>
        <span className="truncate text-[11px] text-zinc-500">{agent.modelTitle ?? agent.backendModel ?? ''}</span>
      </div>
      {snippet && snippetStatus === 'saving' ? (
        <p className="mt-2 flex items-center gap-1.5 text-[12px] text-zinc-400">
          <Loader2 size={12} className="animate-spin" aria-hidden /> {t('Saving memory...')}
        </p>
      ) : null}
      {snippet && snippetStatus === 'failed' ? (
        <p className="mt-2 text-[12px] text-red-400">{t('Failed to save memory')}</p>
      ) : null}
      <h4 className="mt-3 text-[12px] font-medium uppercase tracking-wide text-zinc-500">{t('Memories')}</h4>
      {memories?.loading && !memories.items.length ? (
        <p className="mt-1 text-[12px] text-zinc-500">
          <Loader2 size={12} className="inline animate-spin" aria-hidden />
        </p>
      ) : memories?.error ? (
        <p className="mt-1 text-[12px] text-red-400">{memories.error}</p>
      ) : !memories?.items.length ? (
        <p className="mt-1 text-[12px] text-zinc-500">{t('No memories saved yet.')}</p>
      ) : (
        <ul className="mt-1 space-y-1.5">
          {memories.items.map((memory) => (
            <li key={String(memory.id)} className="group flex items-start gap-2 rounded-lg bg-zinc-900 px-2.5 py-2">
              <div className="min-w-0 flex-1">
                <p className="truncate text-[12px] font-medium text-zinc-200">{memory.name || t('Memory snippet')}</p>
                <p className="line-clamp-3 whitespace-pre-wrap break-words text-[12px] text-zinc-400">{memory.body}</p>
              </div>
              <button
                type="button"
                aria-label={t('Delete memory')}
                title={t('Delete memory')}
                onClick={() => void runtime.controller.deleteMemory(agent, memory.id)}
                className="rounded p-1 text-zinc-500 hover:bg-zinc-800 hover:text-red-400"
              >
                <Trash2 size={13} aria-hidden />
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
