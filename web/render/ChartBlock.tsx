import { useMemo } from 'react';
import type { ChartRequest } from './chartRequest';
import { PLACEHOLDER_CLASS } from './blockStyles';
import { chartModule } from './modules';
import { loadedModule, useOnDemandModules } from './onDemand';

export const CHART_PLACEHOLDER_TEXT = 'Rendering chart...';

/** A chart block: the chart module loads on first use, behind its placeholder. */
export function ChartBlock({ source, request, isDark }: { source: string; request: ChartRequest; isDark: boolean }) {
  // The same block text keeps the same request, so a redraw of the answer leaves the chart alone.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const stableRequest = useMemo(() => request, [source]);
  const settled = useOnDemandModules([chartModule]);
  const charts = loadedModule(chartModule);
  if (!settled || !charts) return <div className={PLACEHOLDER_CLASS}>{CHART_PLACEHOLDER_TEXT}</div>;
  return <charts.ChartRenderer request={stableRequest} isDark={isDark} />;
}
