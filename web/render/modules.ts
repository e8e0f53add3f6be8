// The renderer's on-demand modules, each its own chunk.
import { preloadModules, type OnDemandModule } from './onDemand';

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

/**
 * Loads what drawing an answer needs while the page is idle, so that opening a
 * chat draws its answers without first fetching and compiling them. Charts
 * are rare and stay on demand. Answers the cancel function.
 */
export function warmAnswerModules(): () => void {
  const warm = () => preloadModules([answerBodyModule, mathsModule, highlighterModule]);
  if (typeof requestIdleCallback === 'function') {
    const id = requestIdleCallback(warm, { timeout: 5000 });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(warm, 1000);
  return () => clearTimeout(id);
}
