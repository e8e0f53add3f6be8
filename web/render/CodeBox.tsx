import { Download } from 'lucide-react';
import { BOX_CLASS, BOX_HEADER_CLASS, CORNER_BUTTON_CLASS, CORNER_BUTTONS_CLASS } from './blockStyles';
import { CopyCornerButton } from './CopyCornerButton';
import { readMarkdownFileBlock, saveMarkdownFile } from './markdownFile';

export interface CodeBoxProps {
  code: string;
  /** The fence's info word; empty when none was given. */
  language: string;
  blockId: string;
  highlightCode?: (code: string, language: string) => string | null;
  copyLabel: string;
  downloadLabel: string;
}

const isMarkdownLanguage = (language: string) => ['markdown', 'md'].includes(language.toLowerCase());

export function CodeBox({ code, language, blockId, highlightCode, copyLabel, downloadLabel }: CodeBoxProps) {
  const markdownFile = isMarkdownLanguage(language) ? readMarkdownFileBlock(code) : null;
  const shown = markdownFile ? markdownFile.content : code;
  // Markdown files are shown as written; other code only when the language is known.
  const highlighted = !markdownFile && language && highlightCode ? highlightCode(shown, language) : null;

  return (
    <div className={BOX_CLASS} data-block-id={blockId}>
      {language ? <div className={`${BOX_HEADER_CLASS} px-3 py-1.5`}>{language}</div> : null}
      <div className={CORNER_BUTTONS_CLASS}>
        {markdownFile ? (
          <button
            type="button"
            className={CORNER_BUTTON_CLASS}
            title={downloadLabel}
            aria-label={downloadLabel}
            onClick={() => saveMarkdownFile(markdownFile.content, markdownFile.fileName)}
          >
            <Download size={14} className="text-zinc-200" aria-hidden />
          </button>
        ) : null}
        <CopyCornerButton blockId={blockId} text={shown} label={copyLabel} iconClassName="text-zinc-200" />
      </div>
      <pre className="pelko-code-scroll overflow-x-auto px-4 py-3 whitespace-pre">
        {highlighted !== null ? (
          // The highlighter escapes the code; its output is only its own spans.
          <code
            className={`hljs language-${language.toLowerCase()} font-mono text-[13px] leading-[1.45]`}
            dangerouslySetInnerHTML={{ __html: highlighted }}
          />
        ) : (
          <code className="font-mono text-[13px] leading-[1.45] text-zinc-200">{shown}</code>
        )}
      </pre>
    </div>
  );
}
