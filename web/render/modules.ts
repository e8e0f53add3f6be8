// The renderer's on-demand modules, each its own chunk.
import type { OnDemandModule } from './onDemand';

export const answerBodyModule: OnDemandModule<typeof import('./AnswerBody')> = {
  name: 'MarkdownRenderer',
  importer: () => import('./AnswerBody'),
};
export const mathsModule: OnDemandModule<typeof import('./maths')> = {
  name: 'KaTeX',
  importer: () => import('./maths'),
};
export const highlighterModule: OnDemandModule<typeof import('./highlighter')> = {
  name: 'highlight.js',
  importer: () => import('./highlighter'),
};
export const chartModule: OnDemandModule<typeof import('./ChartRenderer')> = {
  name: 'ChartRenderer',
  importer: () => import('./ChartRenderer'),
};
