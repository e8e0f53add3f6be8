import { describe, expect, it } from 'vitest';
import { buildChartOption, chooseChartKeys, toChartLabel, toChartNumber, type ChartRequest } from './chartRequest';
import { neutraliseChartOption } from './chartOptionSafety';

type Series = { type: string; name?: string; data: unknown[]; smooth?: boolean };
const seriesOf = (option: Record<string, unknown> | null) => (option?.series ?? []) as Series[];

describe('number and label rules', () => {
  it.each([
    [2, 2],
    ['1 234,5', 1234.5],
    ['3,5', 3.5],
    [' 7 ', 7],
    ['1,234.5', null],
    ['', null],
    ['n/a', null],
    [Number.NaN, null],
    [Infinity, null],
    [true, null],
    [null, null],
  ])('%j reads as %j', (value, number) => {
    expect(toChartNumber(value)).toBe(number);
  });

  it.each([
    [null, ''],
    [undefined, ''],
    [new Date(Date.UTC(2024, 0, 2)), '2024-01-02T00:00:00.000Z'],
    [3, '3'],
    [false, 'false'],
  ])('%j labels as %j', (value, label) => {
    expect(toChartLabel(value)).toBe(label);
  });
});

describe('chooseChartKeys', () => {
  it.each([
    ['text label, numeric value', [{ label: 'a', v: 1 }], ['label', 'v'], 'label', ['v']],
    ['all columns numeric', [{ a: 1, b: 2 }], ['a', 'b'], 'a', ['b']],
    ['the only numeric column is the label column', [{ a: 1 }], ['a'], 'a', ['a']],
    ['missing values are no text', [{ a: null, b: 'x', c: '4' }], ['a', 'b', 'c'], 'b', ['c']],
    ['no numbers anywhere', [{ a: 'x', b: 'y' }], ['a', 'b'], 'a', []],
    ['rows that are not objects', [1, 'x', null], ['a'], 'a', []],
    ['no columns', [{ a: 1 }], [], null, []],
  ])('%s', (_name, rows, columns, labelKey, valueKeys) => {
    expect(chooseChartKeys(rows, columns)).toEqual({ labelKey, valueKeys });
  });
});

describe('buildChartOption', () => {
  it('draws a pie ring from a text label and lenient numbers, dropping unnamed slices', () => {
    const option = buildChartOption({
      type: 'pie',
      rows: [{ label: 'A', v: 2 }, { label: 'B', v: '3,5' }, { label: '', v: 9 }, { v: 4 }],
    });
    const [pie] = seriesOf(option) as Array<Series & { radius: string[]; center: string[] }>;
    expect(pie).toMatchObject({ type: 'pie', radius: ['38%', '68%'], center: ['50%', '45%'] });
    expect(pie.data).toEqual([{ name: 'A', value: 2 }, { name: 'B', value: 3.5 }]);
    expect(option).toMatchObject({ backgroundColor: 'transparent', tooltip: { trigger: 'item' }, legend: { bottom: 0 } });
  });

  it('draws one series per named value column with a legend and room for it', () => {
    const option = buildChartOption({
      x: 'month',
      y: ['sales', 'costs'],
      rows: [{ month: 'Jan', sales: 1, costs: 'n/a' }, { month: 'Feb', sales: '2', costs: 3 }],
    });
    expect(seriesOf(option).map((s) => [s.name, s.type, s.data])).toEqual([
      ['sales', 'bar', [1, 2]],
      ['costs', 'bar', [0, 3]],
    ]);
    expect(option).toMatchObject({ xAxis: { type: 'category', data: ['Jan', 'Feb'] }, grid: { top: 42 }, legend: { right: 0 } });
  });

  it('smooths lines, takes rows from data and gives a single series no legend', () => {
    const option = buildChartOption({ type: 'line', data: [{ d: 'x', n: 1 }], title: 'T' });
    expect(seriesOf(option)[0]).toMatchObject({ type: 'line', smooth: true, name: 'n', data: [1] });
    expect(option).not.toHaveProperty('legend');
    expect(option).toMatchObject({ grid: { top: 42, left: 34, right: 14, bottom: 34 }, title: { text: 'T' } });
    expect(buildChartOption({ data: [{ d: 'x', n: 1 }] })).toMatchObject({ grid: { top: 18 } });
  });

  it('chooses both columns itself when only y is given, and follows the candidate columns', () => {
    const rows = [{ name: 'a', v: 1, w: 5 }];
    expect(seriesOf(buildChartOption({ y: 'w', rows }))[0].name).toBe('v');
    expect(seriesOf(buildChartOption({ columns: ['name', 'w'], rows }))[0].name).toBe('w');
    expect(seriesOf(buildChartOption({ columns: 'w' as unknown as string[], rows }))[0].name).toBe('v');
  });

  it('returns a complete option as it is', () => {
    const option = { series: [{ type: 'line', data: [1, 2] }] };
    expect(buildChartOption({ option, rows: [{ a: 'x', b: 1 }] })).toBe(option);
  });

  it.each<[string, ChartRequest]>([
    ['an empty rows list', { rows: [] }],
    ['no numeric column', { rows: [{ a: 'x' }] }],
    ['neither option nor rows', { title: 'nothing' }],
    ['a JSON array', [{ a: 1 }] as unknown as ChartRequest],
    ['a null option', { option: null }],
  ])('has no option for %s', (_name, request) => {
    expect(buildChartOption(request)).toBeNull();
  });
});

describe('neutraliseChartOption', () => {
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    [
      'tooltip markup becomes canvas text',
      { tooltip: { trigger: 'axis', formatter: '<img src=x onerror=alert(1)>', extraCssText: 'x', renderMode: 'html', appendToBody: true } },
      { tooltip: { trigger: 'axis', renderMode: 'richText' } },
    ],
    [
      'every tooltip in a list and in series',
      { tooltip: [{ show: true }], series: [{ type: 'bar', tooltip: { formatter: '{b}' }, data: [1] }] },
      { tooltip: [{ show: true, renderMode: 'richText' }], series: [{ type: 'bar', tooltip: { renderMode: 'richText' }, data: [1] }] },
    ],
    [
      'label and axis formatters',
      { series: [{ type: 'pie', label: { formatter: '{b}<br/>', color: '#fff' } }], xAxis: { axisLabel: { formatter: '{value}' } } },
      { series: [{ type: 'pie', label: { color: '#fff' } }], xAxis: { axisLabel: {} } },
    ],
    [
      'image symbols, image fills and graphic images',
      {
        backgroundColor: { image: 'https://evil.example/p.png', repeat: 'repeat' },
        legend: { icon: 'image://https://evil.example/i.png' },
        series: [{ type: 'line', symbol: 'image://https://evil.example/s.png', itemStyle: { color: { image: 'x' } }, data: [1] }],
        graphic: [{ type: 'image', style: { image: 'https://evil.example/g.png' } }],
      },
      { legend: {}, series: [{ type: 'line', itemStyle: {}, data: [1] }] },
    ],
    [
      'title links',
      { title: { text: 'T', link: 'javascript:alert(1)', sublink: 'https://x', target: 'blank' } },
      { title: { text: 'T' } },
    ],
    [
      'nothing else',
      { xAxis: { type: 'category', data: ['a', 'b'] }, series: [{ type: 'bar', symbol: 'circle', data: [1, 2], label: { show: true } }] },
      { xAxis: { type: 'category', data: ['a', 'b'] }, series: [{ type: 'bar', symbol: 'circle', data: [1, 2], label: { show: true } }] },
    ],
  ])('drops %s', (_name, option, expected) => {
    expect(neutraliseChartOption(option)).toEqual(expected);
  });

  it('never copies prototype keys from parsed JSON', () => {
    const option = JSON.parse('{"__proto__": {"polluted": 1}, "series": [{"constructor": {"x": 1}, "type": "bar"}]}');
    const safe = neutraliseChartOption(option);
    expect(Object.getPrototypeOf(safe)).toBe(Object.prototype);
    expect((safe as Record<string, unknown>).polluted).toBeUndefined();
    expect(safe).toEqual({ series: [{ type: 'bar' }] });
  });
});
