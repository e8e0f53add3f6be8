// What the clipboard history loads after the bar's first paint.
export { createClipboardRuntime } from './clipboardRuntime';
export { ClipboardStripSlot } from './ClipboardStripSlot';
