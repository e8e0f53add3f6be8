// The complete document a preview frame receives: policy, base styles and
// the runtime guard first, then the sanitized HTML with its loops checked.
// The policy runs only the code written here: the guard and the checked
// scripts and handlers, each allowed by its hash.
import { BUILD_PREVIEW_ORIGINS, buildPreviewPolicy, type PreviewOrigins } from './previewPolicy';
import { PREVIEW_SOURCE_TAG } from './previewMessages';
import { guardDocumentCode, loopGuardNameFor } from './previewLoopGuard';
import { previewRuntimeGuard, type PreviewGuardSettings } from './previewRuntimeGuard';
import { sanitizePreviewHtml } from './sanitizePreviewHtml';

export interface PreviewDocumentOptions {
  monitorHeartbeat?: boolean;
  origins?: PreviewOrigins;
}

/**
 * How long one task of a preview may loop. Where frames share the page's
 * process the page waits as long, so it stays well under a second.
 */
export const LOOP_BUDGET_MS = 500;

export const SCROLL_GUARD_STYLE_ID = 'pelko-html-preview-scroll-guard';

export function escapeAttribute(value: string): string {
  return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

const BASE_STYLE = [
  'html,body{min-height:100%;height:100%;margin:0}',
  'body{overflow-x:hidden}',
  '*,*::before,*::after{box-sizing:border-box;scrollbar-width:none;-ms-overflow-style:none}',
  '*::-webkit-scrollbar{width:0;height:0;display:none}',
].join('');

const SCROLL_GUARD_STYLE = [
  'html,body{min-height:100% !important;height:auto !important;overflow-x:hidden !important;',
  'overflow-y:auto !important;-webkit-overflow-scrolling:touch !important;',
  'overscroll-behavior:contain !important;touch-action:pan-x pan-y !important;',
  'scrollbar-width:none !important}',
  'html::-webkit-scrollbar,body::-webkit-scrollbar{width:0 !important;height:0 !important;display:none !important}',
].join('');

/** The guard as script text; "<" is escaped so no value can close the script element. */
export function guardScript(settings: PreviewGuardSettings): string {
  const values = JSON.stringify(settings).replace(/</g, '\\u003c');
  return `(${previewRuntimeGuard.toString()})(${values});`;
}

export function buildPreviewDocument(html: string, previewId: string, options: PreviewDocumentOptions = {}): string {
  const origins = options.origins ?? BUILD_PREVIEW_ORIGINS;
  const sanitized = sanitizePreviewHtml(html, origins);
  const loopGuardName = loopGuardNameFor(sanitized);
  const code = guardDocumentCode(sanitized, loopGuardName);
  const guard = guardScript({
    previewId,
    sourceTag: PREVIEW_SOURCE_TAG,
    monitorHeartbeat: options.monitorHeartbeat ?? true,
    loopGuardName,
    loopBudgetMs: LOOP_BUDGET_MS,
  });
  const policy = buildPreviewPolicy(origins, { scripts: [guard, ...code.scripts], handlers: code.handlers });
  return [
    '<!doctype html>',
    '<html>',
    '<head>',
    '<meta charset="utf-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1">',
    `<meta http-equiv="Content-Security-Policy" content="${escapeAttribute(policy)}">`,
    `<style>${BASE_STYLE}</style>`,
    `<script>${guard}</script>`,
    '</head>',
    '<body>',
    code.html,
    `<style id="${SCROLL_GUARD_STYLE_ID}">${SCROLL_GUARD_STYLE}</style>`,
    '</body>',
    '</html>',
  ].join('\n');
}
