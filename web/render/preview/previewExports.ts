// The document exports a preview offers. The export feature provides its
// on-demand loader here; until it does, the block shows no export buttons.

export interface HtmlPreviewExporter {
  exportHtmlPreviewAsPdf(html: string): Promise<void>;
  exportHtmlPreviewAsPptx(html: string): Promise<void>;
}

export type HtmlPreviewExporterLoader = () => Promise<HtmlPreviewExporter>;

let exporterLoader: HtmlPreviewExporterLoader | null = null;

export function provideHtmlPreviewExporter(loader: HtmlPreviewExporterLoader | null): void {
  exporterLoader = loader;
}

export const htmlPreviewExporterLoader = (): HtmlPreviewExporterLoader | null => exporterLoader;

export const HTML_FILE_NAME = 'pelko-preview.html';

/** Saves the preview's code as written, through an ordinary download link. */
export function downloadHtmlFile(code: string, name = HTML_FILE_NAME): void {
  const address = URL.createObjectURL(new Blob([code], { type: 'text/html;charset=utf-8' }));
  const link = document.createElement('a');
  link.href = address;
  link.download = name;
  link.rel = 'noopener';
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The webview may still be reading the data when click() returns.
  setTimeout(() => URL.revokeObjectURL(address), 0);
}
