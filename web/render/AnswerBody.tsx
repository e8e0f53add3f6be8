// The rendered body of an answer: Markdown with maths, code, charts and the
// answer's HTML. Loaded on demand; the page draws "Rendering..." meanwhile.
import { createContext, useContext, useMemo, type ComponentProps, type ReactNode } from 'react';
import Markdown, { defaultUrlTransform, type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import type { InterfaceTable } from '../i18n';
import { ChartBlock } from './ChartBlock';
import { CodeBox } from './CodeBox';
import { CopyStateProvider } from './CopyState';
import { HtmlPreviewSlot } from './HtmlPreviewSlot';
import { InlineMaths, MathsBox } from './MathsBox';
import type { Element } from 'hast';
import type { HtmlSegment } from './answerText';
import { classifyCodeBlock, codeBlockId, codeChild, codeLanguage, codeText, hasClass, rawHtmlSourceId } from './codeDispatch';
import { rehypeTextEffects } from './rehypeTextEffects';
import { remarkBracketMaths } from './remarkBracketMaths';
import type { HtmlPreviewProps, RendererKit } from './rendererKit';
import { buildSearchPattern, createRevealCounter } from './textEffects';

export interface AnswerBodyProps {
  /** The Markdown source: the prepared text without its HTML segments. */
  source: string;
  segments: readonly HtmlSegment[];
  /** The full-screen group of the answer's previews. */
  previewGroupId: string;
  isDark: boolean;
  contentKey?: string;
  searchHighlight?: string;
  expandedHtmlPreview: boolean;
  initialHtmlPreviewFullscreen: boolean;
  onShareHtmlPreview?: HtmlPreviewProps['onShare'];
  language?: string;
  texts: InterfaceTable['markdown'];
  kit: RendererKit;
  /** Split the text into reveal letters (default true). */
  reveal?: boolean;
}

const external = (href: string | undefined) => Boolean(href) && !href!.startsWith('#');

interface AnswerSettings {
  kit: RendererKit;
  texts: InterfaceTable['markdown'];
  contentKey?: string;
  isDark: boolean;
  preview: (code: string, sourceId: string) => HtmlPreviewProps;
}

// The element components stay the same functions across redraws, so a new
// search query or language updates an answer in place instead of rebuilding
// its code boxes and charts; what they draw with comes from here.
const AnswerSettingsContext = createContext<AnswerSettings | null>(null);
const useAnswerSettings = () => useContext(AnswerSettingsContext)!;

function CodeSpanOrMaths({ node, children }: { node?: Element; children?: ReactNode }) {
  const { kit } = useAnswerSettings();
  if (hasClass(node, 'math-inline')) return <InlineMaths tex={codeText(node)} typesetMaths={kit.typesetMaths} />;
  return (
    <code className="rounded border border-white/5 bg-white/10 px-1.5 py-0.5 font-mono text-[13px] text-blue-300">{children}</code>
  );
}

function FencedBlock({ node }: { node?: Element }) {
  const { kit, texts, contentKey, isDark, preview } = useAnswerSettings();
  const code = codeChild(node);
  const text = codeText(code);
  if (hasClass(code, 'math-display')) {
    return <MathsBox tex={text} typesetMaths={kit.typesetMaths} headerLabel={texts.latex} copyLabel={texts.copyLatex} />;
  }
  const language = codeLanguage(code);
  const blockId = codeBlockId(language, node?.position?.start, contentKey);
  const block = classifyCodeBlock(text, language);
  if (block.kind === 'chart') return <ChartBlock source={text} request={block.request} isDark={isDark} />;
  if (block.kind === 'html') {
    return <HtmlPreviewSlot preview={preview(block.code, blockId)} highlightCode={kit.highlightCode} copyLabel={texts.copyCode} />;
  }
  return (
    <CodeBox
      code={block.code}
      language={block.language}
      blockId={blockId}
      highlightCode={kit.highlightCode}
      copyLabel={texts.copyCode}
      downloadLabel={texts.downloadMarkdown}
    />
  );
}

const COMPONENTS: Components = {
  h1: ({ node: _node, ...rest }) => <h1 className="mt-3 mb-1 text-[18px] font-bold text-zinc-100" {...rest} />,
  h2: ({ node: _node, ...rest }) => <h2 className="mt-2.5 mb-1 text-[16px] font-bold text-zinc-100" {...rest} />,
  h3: ({ node: _node, ...rest }) => <h3 className="mt-1.5 mb-0 text-[15px] leading-[1.2] font-bold text-zinc-200" {...rest} />,
  h4: ({ node: _node, ...rest }) => <h4 className="mt-1 mb-0 text-[14px] leading-[1.2] font-bold text-zinc-200" {...rest} />,
  p: ({ node: _node, ...rest }) => <p className="mb-[2px] leading-[1.28] text-zinc-300" {...rest} />,
  ul: ({ node: _node, ...rest }) => <ul className="mb-1 list-inside list-disc text-zinc-300" {...rest} />,
  ol: ({ node: _node, ...rest }) => <ol className="mb-1 list-inside list-decimal text-zinc-300" {...rest} />,
  li: ({ node: _node, ...rest }) => <li className="ml-2 leading-[1.28]" {...rest} />,
  strong: ({ node: _node, ...rest }) => <strong className="font-bold text-zinc-100" {...rest} />,
  em: ({ node: _node, ...rest }) => <em className="text-zinc-200 italic" {...rest} />,
  a: ({ node: _node, href, children, ...rest }) =>
    href ? (
      <a
        {...rest}
        href={href}
        className="text-blue-400 underline underline-offset-2 hover:text-blue-300"
        {...(external(href) ? { target: '_blank', rel: 'noopener noreferrer' } : {})}
        referrerPolicy="no-referrer"
      >
        {children}
      </a>
    ) : (
      // An address with a refused scheme is no link at all.
      <span className="text-blue-400 underline underline-offset-2">{children}</span>
    ),
  blockquote: ({ node: _node, ...rest }) => (
    <blockquote className="my-3 border-l-4 border-zinc-600 bg-white/5 py-2 pl-4 text-zinc-400 italic" {...rest} />
  ),
  hr: () => <hr className="my-6 border-0 border-t border-white/10" />,
  table: ({ node: _node, ...rest }) => (
    <div className="pelko-code-scroll my-4 overflow-x-auto whitespace-normal">
      <table className="w-full border-collapse border border-white/10" {...rest} />
    </div>
  ),
  th: ({ node: _node, ...rest }) => (
    <th className="border border-white/10 bg-white/5 px-4 py-2 text-left font-bold text-zinc-200" {...rest} />
  ),
  td: ({ node: _node, ...rest }) => <td className="border border-white/10 px-4 py-2 text-zinc-300" {...rest} />,
  code: ({ node, children }) => <CodeSpanOrMaths node={node}>{children}</CodeSpanOrMaths>,
  pre: ({ node }) => <FencedBlock node={node} />,
};

type MarkdownPlugins = ComponentProps<typeof Markdown>['rehypePlugins'];

export function AnswerBody(props: AnswerBodyProps): ReactNode {
  const { source, segments, searchHighlight, contentKey, kit, texts, isDark, language, reveal = true } = props;
  const { expandedHtmlPreview, initialHtmlPreviewFullscreen, previewGroupId, onShareHtmlPreview } = props;

  const settings = useMemo<AnswerSettings>(
    () => ({
      kit,
      texts,
      contentKey,
      isDark,
      preview: (code, sourceId) => ({
        code,
        sourceId,
        isDark,
        expanded: expandedHtmlPreview,
        initialFullscreen: initialHtmlPreviewFullscreen,
        initialFullscreenGroupId: previewGroupId,
        onShare: onShareHtmlPreview,
        language,
      }),
    }),
    [kit, texts, contentKey, isDark, expandedHtmlPreview, initialHtmlPreviewFullscreen, previewGroupId, onShareHtmlPreview, language],
  );

  const markdown = useMemo(() => {
    // A fresh counter per drawing: every message's reveal starts at its first letter.
    const rehypePlugins: MarkdownPlugins = [[rehypeTextEffects, { pattern: buildSearchPattern(searchHighlight), counter: reveal ? createRevealCounter() : undefined }]];
    return (
      <Markdown
        remarkPlugins={[remarkGfm, remarkMath, remarkBracketMaths]}
        rehypePlugins={rehypePlugins}
        components={COMPONENTS}
        urlTransform={defaultUrlTransform}
      >
        {source}
      </Markdown>
    );
  }, [source, searchHighlight, reveal]);

  return (
    <AnswerSettingsContext.Provider value={settings}>
      <CopyStateProvider>
        <div className="markdown-content">
          {markdown}
          {segments.map((segment, number) => {
            const sourceId = rawHtmlSourceId(number, segment.start, contentKey);
            return (
              <HtmlPreviewSlot
                key={sourceId}
                preview={settings.preview(segment.html, sourceId)}
                highlightCode={kit.highlightCode}
                copyLabel={texts.copyCode}
              />
            );
          })}
        </div>
      </CopyStateProvider>
    </AnswerSettingsContext.Provider>
  );
}

export default AnswerBody;
