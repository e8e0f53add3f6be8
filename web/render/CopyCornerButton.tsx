import { Check, Copy } from 'lucide-react';
import { CORNER_BUTTON_CLASS } from './blockStyles';
import { useCopyState } from './CopyState';

/** The copy button in a block's corner; its check mark is shared across the answer. */
export function CopyCornerButton({
  blockId,
  text,
  label,
  iconClassName,
}: {
  blockId: string;
  text: string;
  label: string;
  iconClassName: string;
}) {
  const { copiedId, copyBlock } = useCopyState();
  const copied = copiedId === blockId;
  return (
    <button
      type="button"
      className={CORNER_BUTTON_CLASS}
      title={label}
      aria-label={label}
      data-copied={copied ? 'true' : undefined}
      onClick={() => void copyBlock(blockId, text)}
    >
      {copied ? (
        <Check size={14} className="text-green-500" aria-hidden />
      ) : (
        <Copy size={14} className={iconClassName} aria-hidden />
      )}
    </button>
  );
}
