// Lifecycle logging of previews, switched on by "pelko:debug-html-preview" =
// "1" in local storage or "debugHtmlPreview=1" in the page's query.

const counts = new Map<string, number>();

function debugEnabled(): boolean {
  try {
    if (typeof window === 'undefined') return false;
    if (new URLSearchParams(window.location.search).get('debugHtmlPreview') === '1') return true;
    return window.localStorage.getItem('pelko:debug-html-preview') === '1';
  } catch {
    return false;
  }
}

export function debugPreview(event: string, details: Record<string, unknown>): void {
  if (!debugEnabled()) return;
  const count = (counts.get(event) ?? 0) + 1;
  counts.set(event, count);
  console.log(`[HtmlPreview] ${event} #${count}`, details);
}
