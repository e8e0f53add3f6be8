// Markdown code blocks are files the user can save.

const FILE_NAME_COMMENT = /^\s*<!--\s*filename:\s*([^>]+?)\s*-->\s*\n?/i;
export const DEFAULT_MARKDOWN_FILE_NAME = 'yourname.md';
export const MARKDOWN_MIME_TYPE = 'text/markdown;charset=utf-8';

export function markdownFileName(name: string | null | undefined): string {
  const base = (name ?? '')
    .trim()
    .replace(/[\\/:*?"<>|]+/g, '-')
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-+|-+$/g, '')
    .toLowerCase();
  if (!base) return DEFAULT_MARKDOWN_FILE_NAME;
  return base.endsWith('.md') ? base : `${base}.md`;
}

export interface MarkdownFileBlock {
  /** What is shown, copied and saved: the block without its file-name comment. */
  content: string;
  fileName: string;
}

export function readMarkdownFileBlock(code: string): MarkdownFileBlock {
  const comment = FILE_NAME_COMMENT.exec(code);
  if (!comment) return { content: code, fileName: DEFAULT_MARKDOWN_FILE_NAME };
  return { content: code.slice(comment[0].length), fileName: markdownFileName(comment[1]) };
}

/** Saves the text as a Markdown file through a temporary download link. */
export function saveMarkdownFile(content: string, fileName: string, doc: Document = document): void {
  const url = URL.createObjectURL(new Blob([content], { type: MARKDOWN_MIME_TYPE }));
  const link = doc.createElement('a');
  link.href = url;
  link.download = fileName;
  link.rel = 'noopener';
  link.style.display = 'none';
  doc.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    URL.revokeObjectURL(url);
  }
}
