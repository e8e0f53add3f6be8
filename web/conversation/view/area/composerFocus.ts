// Putting the caret at the end of the composer's text.

export const pageVisible = () => typeof document === 'undefined' || document.visibilityState !== 'hidden';

export function putCaretAtEnd(box: HTMLTextAreaElement | null) {
  if (!box) return;
  box.focus();
  const end = box.value.length;
  try {
    box.setSelectionRange(end, end);
  } catch {
    // Some input types have no selection.
  }
}
