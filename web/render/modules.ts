// The renderer's on-demand modules, each its own chunk.
import { loadModules, type OnDemandModule } from './onDemand';
import { whenIdle } from './whenIdle';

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
 * chat draws its answers without first fetching and compiling them. One module
 * per idle period, so that no single task runs them all. Charts are rare and
 * stay on demand. Answers the cancel function.
 */
export function warmAnswerModules(): () => void {
  const queue = [answerBodyModule, mathsModule, highlighterModule];
  let cancelled = false;
  let cancelWait = () => {};
  const next = () => {
    const module = queue.shift();
    if (!module || cancelled) return;
    cancelWait = whenIdle(() => void loadModules([module]).then(next), 5000, 1000);
  };
  next();
  return () => {
    cancelled = true;
    cancelWait();
  };
}
