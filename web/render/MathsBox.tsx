import { BOX_CLASS, BOX_HEADER_CLASS, CORNER_BUTTONS_CLASS } from './blockStyles';
import { CopyCornerButton } from './CopyCornerButton';
import { stableBlockId } from './blockId';
import type { RendererKit } from './rendererKit';

export const MATHS_ERROR_COLOUR = '#cc0000';

export function Formula({ tex, display, typesetMaths }: { tex: string; display: boolean; typesetMaths?: RendererKit['typesetMaths'] }) {
  const result = typesetMaths?.(tex, display);
  if (!result) return <span className="pelko-maths-source font-mono">{tex}</span>;
  if ('error' in result) {
    return (
      <span className="katex-error" style={{ color: MATHS_ERROR_COLOUR }} title={result.error}>
        {tex}
      </span>
    );
  }
  // Markup produced by the typesetter with untrusted commands off.
  return <span className="pelko-maths" dangerouslySetInnerHTML={{ __html: result.html }} />;
}

export function InlineMaths({ tex, typesetMaths }: { tex: string; typesetMaths?: RendererKit['typesetMaths'] }) {
  return (
    <span className="pelko-inline-maths inline-block px-1 align-middle text-blue-300">
      <Formula tex={tex} display={false} typesetMaths={typesetMaths} />
    </span>
  );
}

export interface MathsBoxProps {
  tex: string;
  typesetMaths?: RendererKit['typesetMaths'];
  headerLabel: string;
  copyLabel: string;
}

export function MathsBox({ tex, typesetMaths, headerLabel, copyLabel }: MathsBoxProps) {
  const blockId = stableBlockId('math', tex);
  return (
    <div className={BOX_CLASS} data-block-id={blockId}>
      <div className={`${BOX_HEADER_CLASS} px-4 py-1.5`}>{headerLabel}</div>
      <div className={CORNER_BUTTONS_CLASS}>
        <CopyCornerButton blockId={blockId} text={tex} label={copyLabel} iconClassName="text-zinc-300" />
      </div>
      <div className="pelko-code-scroll overflow-x-auto p-4 text-[#e4e4e7]">
        <Formula tex={tex} display typesetMaths={typesetMaths} />
      </div>
    </div>
  );
}
