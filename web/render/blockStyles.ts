// Class names shared by the answer's boxes.
export const PLACEHOLDER_CLASS = 'my-4 rounded-lg bg-black/30 px-4 py-3 text-[12px] text-zinc-500';
export const BOX_CLASS = 'group relative my-4 overflow-hidden rounded-lg border border-white/10 bg-black/30 whitespace-normal';
export const BOX_HEADER_CLASS =
  'border-b border-white/10 bg-white/5 font-mono text-[10px] uppercase tracking-wide text-zinc-500';
export const CORNER_BUTTONS_CLASS = 'absolute right-2 top-2 flex gap-1';
export const CORNER_BUTTON_CLASS =
  'inline-flex items-center justify-center rounded-md bg-white/10 p-1.5 opacity-70 transition hover:bg-white/20 group-hover:opacity-100';
