// The charting library with only what answers' charts use, so the rest of it
// stays out of the build.
// Renamed: a bare `use` reads as React's hook to the hook linter.
import { init, use as registerChartParts, type ECharts } from 'echarts/core';
import { BarChart, LineChart, PieChart } from 'echarts/charts';
import { GridComponent, LegendComponent, TitleComponent, TooltipComponent } from 'echarts/components';
import { CanvasRenderer } from 'echarts/renderers';

registerChartParts([BarChart, LineChart, PieChart, GridComponent, LegendComponent, TitleComponent, TooltipComponent, CanvasRenderer]);

export type ChartInstance = Pick<ECharts, 'setOption' | 'resize' | 'dispose'>;

export function createChart(container: HTMLElement, dark: boolean): ChartInstance {
  return init(container, dark ? 'dark' : undefined, { renderer: 'canvas' });
}
