// The answer renderer as the chat view uses it. Light: the Markdown parser,
// the typesetter and the highlighter load on demand behind "Rendering...".
import { memo, useCallback, useEffect, useMemo, useRef } from 'react';
import { highlightSearch } from './searchAndReveal';
import { useSeenNearViewport } from './nearViewport';
import { tableFor } from '../i18n';
import { PLACEHOLDER_CLASS } from './blockStyles';
import { stableBlockId } from './blockId';
import { extractRawHtml, mayHoldBracketMaths, removeSegments, type HtmlSegment } from './answerText';
import { answerBodyModule, highlighterModule, mathsModule } from './modules';
import { loadedModule, preloadModules, useOnDemandModules, type OnDemandModule } from './onDemand';
import type { HtmlPreviewProps, RendererKit } from './rendererKit';

export interface MarkdownRendererProps {
  content: string;
  isDark?: boolean;
  contentKey?: string;
  searchHighlight?: string;
  expandedHtmlPreview?: boolean;
  initialHtmlPreviewFullscreen?: boolean;
  onShareHtmlPreview?: HtmlPreviewProps['onShare'];
  language?: string;
  /**
   * Text being written, or written while the user watched: drawn without the
   * letter reveal, and as written until the renderer has loaded.
   */
  live?: boolean;
}

export interface PreparedAnswer {
  text: string;
  segments: HtmlSegment[];
  /** The Markdown: the text without its raw HTML. */
  source: string;
}

export function prepareAnswer(content: string): PreparedAnswer {
  const segments = extractRawHtml(content);
  return { text: content, segments, source: removeSegments(content, segments) };
}

/** The on-demand modules an answer needs: maths only with dollar or bracket maths, highlighting only with code or HTML. */
export function modulesFor(answer: PreparedAnswer): OnDemandModule<unknown>[] {
  const modules: OnDemandModule<unknown>[] = [answerBodyModule];
  if (answer.source.includes('$') || mayHoldBracketMaths(answer.source)) modules.push(mathsModule);
  if (answer.segments.length > 0 || /```|~~~/.test(answer.source)) modules.push(highlighterModule);
  return modules;
}

function MarkdownRendererView({
  content,
  isDark = true,
  contentKey,
  searchHighlight,
  expandedHtmlPreview = false,
  initialHtmlPreviewFullscreen = false,
  onShareHtmlPreview,
  language,
  live = false,
}: MarkdownRendererProps) {
  const answer = useMemo(() => prepareAnswer(content ?? ''), [content]);
  const standIn = useRef<HTMLDivElement>(null);
  const nearness = useSeenNearViewport(standIn);
  const near = nearness !== null;
  const modules = useMemo(() => (near ? modulesFor(answer) : []), [answer, near]);
  const settled = useOnDemandModules(modules, nearness === 'at-mount');
  // The modules load while the answer waits for its turn, so that its turn draws it.
  useEffect(() => preloadModules(modulesFor(answer)), [answer]);
  const texts = tableFor(language).markdown;

  const body = loadedModule(answerBodyModule);
  const maths = loadedModule(mathsModule);
  const highlighter = loadedModule(highlighterModule);
  const kit = useMemo<RendererKit>(
    () => ({ typesetMaths: maths?.typesetMaths, highlightCode: highlighter?.highlightCode }),
    [maths, highlighter],
  );

  if (!near || (live && (!settled || !body))) {
    // Until it comes near the visible area the answer is its text as written.
    return (
      <div ref={standIn} className="pelko-answer-stand-in text-zinc-300">
        {highlightSearch(content ?? '', searchHighlight, isDark, 'stand-in')}
      </div>
    );
  }
  if (!settled || !body) return <div className={PLACEHOLDER_CLASS}>{texts.rendering}</div>;
  return (
    <body.AnswerBody
      source={answer.source}
      segments={answer.segments}
      previewGroupId={contentKey || stableBlockId('html-preview-group', answer.text)}
      isDark={isDark}
      contentKey={contentKey}
      searchHighlight={searchHighlight}
      expandedHtmlPreview={expandedHtmlPreview}
      initialHtmlPreviewFullscreen={initialHtmlPreviewFullscreen}
      onShareHtmlPreview={onShareHtmlPreview}
      language={language}
      texts={texts}
      kit={kit}
      // Old answers the user scrolls to appear at once; only answers in view
      // when the chat is drawn reveal letter by letter.
      reveal={!live && nearness === 'at-mount'}
    />
  );
}

const MemoisedMarkdownRenderer = memo(MarkdownRendererView);

/**
 * Draws an answer. Redraws only when what it shows changes: a new share
 * callback alone is remembered for the next share, not drawn.
 */
export function MarkdownRenderer(props: MarkdownRendererProps) {
  const share = useRef(props.onShareHtmlPreview);
  share.current = props.onShareHtmlPreview;
  const stableShare = useCallback((code: string, sourceId: string) => share.current?.(code, sourceId), []);
  return <MemoisedMarkdownRenderer {...props} onShareHtmlPreview={props.onShareHtmlPreview ? stableShare : undefined} />;
}
