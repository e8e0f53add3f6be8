// A chart block's small data description and the chart option built from it.

export interface ChartRequest {
  /** A complete chart option, drawn as it is. */
  option?: Record<string, unknown> | null;
  rows?: unknown;
  data?: unknown;
  type?: string;
  x?: string;
  y?: string | string[];
  columns?: unknown;
  title?: string;
}

export type ChartOption = Record<string, unknown>;

export const CHART_TEXT_COLOUR = '#e4e4e7';
export const CHART_MUTED_COLOUR = '#71717a';
export const CHART_LINE_COLOUR = 'rgba(255,255,255,0.08)';

/** Numbers, and texts such as "1 234,5" (first comma as the decimal point). */
export function toChartNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value !== 'string') return null;
  const cleaned = value.replace(/\s+/g, '').replace(',', '.');
  if (cleaned === '') return null;
  const parsed = Number(cleaned);
  return Number.isFinite(parsed) ? parsed : null;
}

export function toChartLabel(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? String(value) : value.toISOString();
  return String(value);
}

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

const cell = (row: unknown, column: string): unknown =>
  isPlainObject(row) && Object.hasOwn(row, column) ? row[column] : undefined;

export interface ChartKeys {
  labelKey: string | null;
  valueKeys: string[];
}

export function chooseChartKeys(rows: readonly unknown[], columns: readonly string[]): ChartKeys {
  if (columns.length === 0) return { labelKey: null, valueKeys: [] };
  const present = (value: unknown) => value !== null && value !== undefined;
  const holdsText = (column: string) => rows.some((row) => present(cell(row, column)) && toChartNumber(cell(row, column)) === null);
  const holdsNumber = (column: string) => rows.some((row) => toChartNumber(cell(row, column)) !== null);
  const labelKey = columns.find(holdsText) ?? columns[0];
  const valueKey = columns.find((column) => column !== labelKey && holdsNumber(column)) ?? columns.find(holdsNumber) ?? null;
  return { labelKey, valueKeys: valueKey === null ? [] : [valueKey] };
}

function candidateColumns(request: ChartRequest, rows: readonly unknown[]): string[] {
  if (Array.isArray(request.columns) && request.columns.length > 0) return request.columns.map(String);
  const first = rows[0];
  return isPlainObject(first) ? Object.keys(first) : [];
}

const mutedText = { color: CHART_MUTED_COLOUR, fontSize: 10 };

/** The chart option of a request, or null when it holds no usable data. */
export function buildChartOption(request: ChartRequest): ChartOption | null {
  if (isPlainObject(request.option)) return request.option;
  const rows: unknown[] | null = Array.isArray(request.rows) ? request.rows : Array.isArray(request.data) ? request.data : null;
  const kind = typeof request.type === 'string' && request.type ? request.type : 'bar';
  if (!rows || rows.length === 0) return null;

  const x = typeof request.x === 'string' ? request.x : '';
  const y = (Array.isArray(request.y) ? request.y : typeof request.y === 'string' ? [request.y] : []).filter(
    (key): key is string => typeof key === 'string' && key !== '',
  );
  const { labelKey, valueKeys } = x && y.length > 0 ? { labelKey: x, valueKeys: y } : chooseChartKeys(rows, candidateColumns(request, rows));
  if (!labelKey || valueKeys.length === 0) return null;

  const title = typeof request.title === 'string' && request.title ? request.title : undefined;
  const titleOption = title ? { title: { text: title, textStyle: { color: CHART_TEXT_COLOUR, fontSize: 13 } } } : {};
  const valueOf = (row: unknown, key: string) => toChartNumber(cell(row, key)) ?? 0;

  if (kind === 'pie') {
    const valueKey = valueKeys[0];
    const slices = rows
      .map((row) => ({ name: toChartLabel(cell(row, labelKey)), value: valueOf(row, valueKey) }))
      .filter((slice) => slice.name !== '');
    return {
      backgroundColor: 'transparent',
      ...titleOption,
      tooltip: { trigger: 'item' },
      legend: { bottom: 0, textStyle: mutedText },
      series: [
        {
          type: 'pie',
          radius: ['38%', '68%'],
          center: ['50%', '45%'],
          label: { color: CHART_TEXT_COLOUR, fontSize: 10 },
          data: slices,
        },
      ],
    };
  }

  const several = valueKeys.length > 1;
  return {
    backgroundColor: 'transparent',
    ...titleOption,
    tooltip: { trigger: 'axis' },
    ...(several ? { legend: { top: 0, right: 0, textStyle: mutedText } } : {}),
    grid: { left: 34, right: 14, bottom: 34, top: title || several ? 42 : 18 },
    xAxis: {
      type: 'category',
      data: rows.map((row) => toChartLabel(cell(row, labelKey))),
      axisLabel: mutedText,
      axisLine: { lineStyle: { color: CHART_LINE_COLOUR } },
      axisTick: { lineStyle: { color: CHART_LINE_COLOUR } },
    },
    yAxis: {
      type: 'value',
      axisLabel: mutedText,
      splitLine: { lineStyle: { color: CHART_LINE_COLOUR } },
    },
    series: valueKeys.map((key) => ({
      name: key,
      type: kind,
      ...(kind === 'line' ? { smooth: true } : {}),
      data: rows.map((row) => valueOf(row, key)),
    })),
  };
}
