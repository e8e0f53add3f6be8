// @vitest-environment jsdom
import { cleanup, render, waitFor } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, expect, it, vi } from 'vitest';
import { LATE_ROW_CLASS, messageRowClassName } from './messageRows';
import { FIRST_ROWS, ROWS_PER_SLICE, useProgressiveRows } from './progressiveRows';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

// Every row is 100 px high: a row's offset is its place among its siblings.
function layOutRows() {
  vi.spyOn(HTMLElement.prototype, 'offsetTop', 'get').mockImplementation(function (this: HTMLElement) {
    let above = 0;
    for (let row = this.previousElementSibling; row; row = row.previousElementSibling) above += 1;
    return above * 100;
  });
}

function List({ count, chatId = 'a' }: { count: number; chatId?: string }) {
  const rows = useRef<HTMLDivElement>(null);
  const { hidden, late } = useProgressiveRows(count, chatId, rows);
  return (
    <div data-testid="scroller" style={{ overflowY: 'auto' }}>
      <div ref={rows}>
        {Array.from({ length: count }, (_, index) =>
          index < hidden ? null : (
            <div key={index} data-row={index} className={messageRowClassName({ late: index < late })} />
          ),
        )}
      </div>
    </div>
  );
}

const mounted = (container: HTMLElement) => [...container.querySelectorAll('[data-row]')].map((row) => Number((row as HTMLElement).dataset.row));

it('mounts the last rows at once and the older ones above them later, as history', async () => {
  const count = FIRST_ROWS + 2 * ROWS_PER_SLICE + 3;
  const view = render(<List count={count} />);
  expect(mounted(view.container)).toEqual(Array.from({ length: FIRST_ROWS }, (_, i) => count - FIRST_ROWS + i));
  expect(view.container.querySelector(`.${LATE_ROW_CLASS}`)).toBeNull();

  await waitFor(() => expect(mounted(view.container)).toHaveLength(count));
  expect(mounted(view.container)).toEqual(Array.from({ length: count }, (_, i) => i));
  const late = [...view.container.querySelectorAll(`.${LATE_ROW_CLASS}`)].map((row) => Number((row as HTMLElement).dataset.row));
  expect(late).toEqual(Array.from({ length: count - FIRST_ROWS }, (_, i) => i));

  // A new message at the end is mounted at once and is not history.
  view.rerender(<List count={count + 1} />);
  expect(mounted(view.container).at(-1)).toBe(count);
  expect(view.container.querySelector(`[data-row="${count}"]`)!.className).not.toContain(LATE_ROW_CLASS);
});

it('keeps the reader in place while older rows mount above, and starts over for another chat', async () => {
  layOutRows();
  const count = FIRST_ROWS + ROWS_PER_SLICE;
  const view = render(<List count={count} />);
  const scroller = view.getByTestId('scroller');
  let scrollTop = 0; // at the very top: the view would otherwise stay there and show the older rows
  Object.defineProperty(scroller, 'scrollTop', { get: () => scrollTop, set: (value: number) => (scrollTop = value) });

  await waitFor(() => expect(mounted(view.container)).toHaveLength(count));
  expect(scrollTop).toBe(ROWS_PER_SLICE * 100);

  view.rerender(<List count={count} chatId="b" />);
  expect(mounted(view.container)).toHaveLength(FIRST_ROWS);
});

it('mounts short chats whole', () => {
  const view = render(<List count={3} />);
  expect(mounted(view.container)).toEqual([0, 1, 2]);
});
