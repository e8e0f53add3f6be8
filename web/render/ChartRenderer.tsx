import { memo, useEffect, useMemo, useRef } from 'react';
import { buildChartOption, type ChartRequest } from './chartRequest';
import { neutraliseChartOption } from './chartOptionSafety';
import { createChart, type ChartInstance } from './echartsCore';

export const EMPTY_CHART_TEXT = 'Chart data is empty or missing numeric values.';

export interface ChartRendererProps {
  request: ChartRequest;
  isDark?: boolean;
  height?: number;
}

function ChartRendererView({ request, isDark = true, height = 260 }: ChartRendererProps) {
  const option = useMemo(() => {
    const built = buildChartOption(request);
    return built ? neutraliseChartOption(built) : null;
  }, [request]);
  const container = useRef<HTMLDivElement>(null);
  const chart = useRef<ChartInstance | null>(null);
  const hasOption = option !== null;

  useEffect(() => {
    const element = container.current;
    if (!element || !hasOption) return undefined;
    const instance = createChart(element, isDark);
    chart.current = instance;
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(() => instance.resize());
    observer?.observe(element);
    return () => {
      observer?.disconnect();
      chart.current = null;
      instance.dispose();
    };
  }, [isDark, hasOption]);

  useEffect(() => {
    if (option) chart.current?.setOption(option, { notMerge: true, lazyUpdate: true });
  }, [option, isDark]);

  if (!option) {
    return (
      <div className="my-4 rounded-2xl bg-white/[0.03] px-4 py-3 text-[12px] text-zinc-500">{EMPTY_CHART_TEXT}</div>
    );
  }
  return (
    <div className="pelko-chart my-4 overflow-hidden rounded-2xl border border-white/10 bg-black/20 p-2">
      <div ref={container} style={{ width: '100%', height }} />
    </div>
  );
}

export const ChartRenderer = memo(ChartRendererView);
export default ChartRenderer;
