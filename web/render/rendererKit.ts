// The optional helpers an answer's body draws with, each from its own
// on-demand module. A missing helper draws its text plainly.
import type { TypesetResult } from './maths';

export interface RendererKit {
  typesetMaths?: (tex: string, displayMode: boolean) => TypesetResult;
  highlightCode?: (code: string, language: string) => string | null;
}

export interface HtmlPreviewProps {
  code: string;
  sourceId: string;
  isDark?: boolean;
  expanded?: boolean;
  initialFullscreen?: boolean;
  initialFullscreenGroupId?: string;
  onShare?: (code: string, sourceId: string) => Promise<boolean | void> | boolean | void;
  language?: string;
}
