// The HTML preview is its own chunk, loaded the first time an answer needs it.
import type { OnDemandModule } from '../onDemand';

export const htmlPreviewModule: OnDemandModule<typeof import('./HtmlPreviewBlock')> = {
  name: 'HtmlPreview',
  importer: () => import('./HtmlPreviewBlock'),
};
