// @vitest-environment jsdom
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { MarkdownRenderer } from './MarkdownRenderer';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

type FakeObserver = { callback: IntersectionObserverCallback; targets: Element[]; options?: IntersectionObserverInit };

function stubObserver(): FakeObserver[] {
  const observed: FakeObserver[] = [];
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      targets: Element[] = [];
      constructor(callback: IntersectionObserverCallback, options?: IntersectionObserverInit) {
        observed.push({ callback, targets: this.targets, options });
      }
      observe(target: Element) {
        this.targets.push(target);
      }
      unobserve(target: Element) {
        if (this.targets.includes(target)) this.targets.splice(this.targets.indexOf(target), 1);
      }
      disconnect() {}
    },
  );
  return observed;
}

const entry = (target: Element, isIntersecting: boolean) => ({ target, isIntersecting }) as unknown as IntersectionObserverEntry;

it('shows a far answer as its text until it comes near the visible area, then renders it once', { timeout: 30000 }, async () => {
  const observed = stubObserver();
  const view = render(
    <div style={{ overflowY: 'auto' }} data-testid="list">
      <MarkdownRenderer content={'# Title\n\n**far** away'} searchHighlight="far" />
    </div>,
  );
  const standIn = view.container.querySelector('.pelko-answer-stand-in')!;
  expect(standIn.textContent).toBe('# Title\n\n**far** away');
  expect(standIn.querySelector('mark')?.textContent).toBe('far');
  const [observer] = observed;
  expect(observer.options?.root).toBe(view.getByTestId('list'));
  expect(observer.targets).toEqual([standIn]);

  // Answers are drawn on the next frames, a few at a time.
  act(() => observer.callback([entry(standIn, true)], {} as IntersectionObserver));
  await waitFor(() => expect(view.container.querySelector('.markdown-content h1')).not.toBeNull(), { timeout: 20000 });
  expect(observer.targets).toEqual([]);
});

it('draws answers that came near a few per frame, skipping those that left again', { timeout: 30000 }, async () => {
  const observed = stubObserver();
  const view = render(
    <div style={{ overflowY: 'auto' }}>
      {['one', 'two', 'three', 'four'].map((word) => (
        <MarkdownRenderer key={word} content={`**${word}**`} />
      ))}
    </div>,
  );
  const standIns = [...view.container.querySelectorAll('.pelko-answer-stand-in')];
  const [observer] = observed;
  act(() => observer.callback(standIns.map((el) => entry(el, true)), {} as IntersectionObserver));
  act(() => observer.callback([entry(standIns[3], false)], {} as IntersectionObserver));
  await waitFor(() => expect(view.container.querySelectorAll('.markdown-content strong')).toHaveLength(3), { timeout: 20000 });
  expect([...view.container.querySelectorAll('strong')].map((el) => el.textContent)).toEqual(['one', 'two', 'three']);
  expect(view.container.querySelector('.pelko-answer-stand-in')?.textContent).toBe('**four**');
  expect(observer.targets).toEqual([standIns[3]]);
});

it('reveals letters only in answers that were near when drawn, not in those scrolled to later', { timeout: 30000 }, async () => {
  const observed = stubObserver();
  const view = render(
    <div style={{ overflowY: 'auto' }}>
      <MarkdownRenderer content="near" />
      <MarkdownRenderer content="far" />
    </div>,
  );
  const [nearOne, farOne] = [...view.container.querySelectorAll('.pelko-answer-stand-in')];
  const [observer] = observed;
  act(() => observer.callback([entry(nearOne, true), entry(farOne, false)], {} as IntersectionObserver));
  act(() => observer.callback([entry(farOne, true)], {} as IntersectionObserver));
  await waitFor(() => expect(view.container.querySelectorAll('.markdown-content')).toHaveLength(2), { timeout: 20000 });
  const [first, second] = view.container.querySelectorAll('.markdown-content');
  expect(first.querySelectorAll('.pelko-message-letter')).toHaveLength(4);
  expect(second.querySelector('.pelko-message-letter')).toBeNull();
  expect(second.textContent).toBe('far');
});
