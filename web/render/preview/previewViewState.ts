// View state of each preview, kept by source id so that it survives the
// block being unmounted and drawn again while the chat list redraws.

export type PreviewMode = 'preview' | 'code';
export type PreviewViewport = 'desktop' | 'mobile';

const modes = new Map<string, PreviewMode>();
const viewports = new Map<string, PreviewViewport>();
const fullscreens = new Map<string, boolean>();
const openedFullscreenGroups = new Set<string>();

export const viewState = {
  mode: (id: string): PreviewMode => modes.get(id) ?? 'preview',
  setMode: (id: string, mode: PreviewMode) => void modes.set(id, mode),
  viewport: (id: string): PreviewViewport => viewports.get(id) ?? 'desktop',
  setViewport: (id: string, viewport: PreviewViewport) => void viewports.set(id, viewport),
  fullscreen: (id: string): boolean => fullscreens.get(id) ?? false,
  setFullscreen: (id: string, on: boolean) => void fullscreens.set(id, on),
};

/** True the first time a full-screen group asks since the page loaded. */
export function claimInitialFullscreen(groupId: string): boolean {
  if (openedFullscreenGroups.has(groupId)) return false;
  openedFullscreenGroups.add(groupId);
  return true;
}
