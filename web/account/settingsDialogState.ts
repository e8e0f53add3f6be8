// The Settings dialog's record: which view it shows, for which agent, and the
// memory snippet waiting to be saved. Transitions are pure.

export type SettingsView = 'main' | 'agent' | 'memory' | 'snippet';

export interface MemorySnippet {
  name: string;
  body: string;
}

export interface SettingsDialogState {
  open: boolean;
  view: SettingsView;
  /** Agent entry id of the agent view. */
  agentId: string | null;
  snippet: MemorySnippet | null;
  shortcutError: string;
  shortcutSuccess: string;
  busy: boolean;
}

export const CLOSED_SETTINGS: SettingsDialogState = {
  open: false,
  view: 'main',
  agentId: null,
  snippet: null,
  shortcutError: '',
  shortcutSuccess: '',
  busy: false,
};

export function openSettings(
  state: SettingsDialogState,
  request: { view?: SettingsView; agentId?: string | null; snippet?: MemorySnippet | null } = {},
): SettingsDialogState {
  const view = request.view ?? 'main';
  return {
    ...state,
    open: true,
    view,
    agentId: view === 'main' ? null : (request.agentId ?? null),
    snippet: view === 'snippet' ? (request.snippet ?? null) : null,
  };
}

/** Closing discards unsaved input and the status texts; the typed shortcut stays with its owner. */
export function closeSettings(): SettingsDialogState {
  return CLOSED_SETTINGS;
}

const BACK: Record<SettingsView, SettingsView | null> = {
  snippet: 'memory',
  memory: 'agent',
  agent: 'main',
  main: null,
};

/** Escape steps back one view; at the main view it closes (null). */
export function escapeSettings(state: SettingsDialogState): SettingsDialogState | null {
  const previous = BACK[state.view];
  if (previous === null) return null;
  return {
    ...state,
    view: previous,
    agentId: previous === 'main' ? null : state.agentId,
    snippet: previous === 'snippet' ? state.snippet : null,
  };
}

export const MEMORY_BODY_LIMIT = 100000;

/** Name: the first three words, else "Memory snippet"; body: the text, capped. */
export function memorySnippetFrom(text: string, fallbackName = 'Memory snippet'): MemorySnippet {
  const words = text.trim().split(/\s+/).filter(Boolean).slice(0, 3);
  return {
    name: words.length > 0 ? words.join(' ') : fallbackName,
    body: text.slice(0, MEMORY_BODY_LIMIT),
  };
}
