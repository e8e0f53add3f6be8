import { tableFor } from '../i18n';
import { PLACEHOLDER_CLASS } from './blockStyles';
import { CodeBox } from './CodeBox';
import { loadedModule, useOnDemandModules } from './onDemand';
import { htmlPreviewModule } from './preview/module';
import type { HtmlPreviewProps, RendererKit } from './rendererKit';

/**
 * Where an answer's HTML is shown: a live preview from its own on-demand
 * module. Should that module fail to load, the HTML is shown as highlighted
 * source; it is never put into the page as markup.
 */
export function HtmlPreviewSlot({
  preview,
  highlightCode,
  copyLabel,
}: {
  preview: HtmlPreviewProps;
  highlightCode: RendererKit['highlightCode'];
  copyLabel: string;
}) {
  const settled = useOnDemandModules([htmlPreviewModule]);
  const previews = loadedModule(htmlPreviewModule);
  return (
    <div className="pelko-html-preview-slot" data-source-id={preview.sourceId}>
      {previews ? (
        <previews.HtmlPreviewBlock {...preview} />
      ) : !settled ? (
        <div className={PLACEHOLDER_CLASS}>{tableFor(preview.language).markdown.preparingHtmlPreview}</div>
      ) : (
        <CodeBox
          code={preview.code}
          language="html"
          blockId={preview.sourceId}
          highlightCode={highlightCode}
          copyLabel={copyLabel}
          downloadLabel=""
        />
      )}
    </div>
  );
}
