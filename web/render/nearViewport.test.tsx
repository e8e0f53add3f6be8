// @vitest-environment jsdom
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { MarkdownRenderer } from './MarkdownRenderer';
import { ANSWERS_IN_VIEW_PER_FRAME, distanceFromView, LateRowContext, pickForFrame } from './nearViewport';
import { MESSAGE_ROW_CLASS } from './messageRows';
import { renderMessageBody } from './renderMessageBody';
import { USER_TEXT_STAND_IN_CLASS } from './UserMessageText';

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

it('watches the message row, whose content the browser may skip, and draws without frames', { timeout: 30000 }, async () => {
  const observed = stubObserver();
  // A busy or hidden webview may not give frames at all.
  vi.stubGlobal('requestAnimationFrame', () => 0);
  const view = render(
    <div style={{ overflowY: 'auto' }}>
      <div className={MESSAGE_ROW_CLASS} data-testid="row">
        <MarkdownRenderer content="**first**" />
        <MarkdownRenderer content="**second**" />
      </div>
    </div>,
  );
  const [observer] = observed;
  const row = view.getByTestId('row');
  expect(observer.targets).toEqual([row]);
  act(() => observer.callback([entry(row, true)], {} as IntersectionObserver));
  await waitFor(() => expect(view.container.querySelectorAll('.markdown-content strong')).toHaveLength(2), { timeout: 20000 });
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

it('reveals a user text only when it is near as the chat is drawn, and never in late history rows', async () => {
  const observed = stubObserver();
  const user = (text: string) => ({ role: 'user' as const, text });
  const chat = { id: 'c', messages: [user('near'), user('far'), user('old')] };
  const context = { searchQuery: 'ar', language: 'en', expanded: false, renderPending: () => null, renderPaywall: () => null };
  const view = render(
    <div style={{ overflowY: 'auto' }}>
      {renderMessageBody(chat, chat.messages[0], 'r0', context)}
      {renderMessageBody(chat, chat.messages[1], 'r1', context)}
      <LateRowContext.Provider value>{renderMessageBody(chat, chat.messages[2], 'r2', context)}</LateRowContext.Provider>
    </div>,
  );
  // Late history is drawn plainly at once.
  const standIns = [...view.container.querySelectorAll(`.${USER_TEXT_STAND_IN_CLASS}`)];
  expect(standIns).toHaveLength(2);
  expect(standIns[1].querySelector('mark')?.textContent).toBe('ar');
  const [observer] = observed;
  expect(observer.targets).toEqual(standIns);
  act(() => observer.callback([entry(standIns[0], true), entry(standIns[1], false)], {} as IntersectionObserver));
  act(() => observer.callback([entry(standIns[1], true)], {} as IntersectionObserver));
  // Cheap to draw: no waiting for a frame.
  expect(view.container.querySelector(`.${USER_TEXT_STAND_IN_CLASS}`)).toBeNull();
  const bodies = [...view.container.querySelectorAll('.pelko-message-reveal')];
  expect(bodies.map((body) => body.querySelectorAll('.pelko-message-letter').length)).toEqual([4, 0, 0]);
  expect(bodies.map((body) => body.textContent)).toEqual(['near', 'far', 'old']);
  expect(bodies[1].querySelector('mark')?.textContent).toBe('ar');
  expect(observer.targets).toEqual([]);
});

it('draws answers in view first, several together, then the nearest one a frame', () => {
  const root = { top: -1200, bottom: 2100 } as DOMRectReadOnly;
  const at = (top: number, bottom: number) => ({ boundingClientRect: { top, bottom } as DOMRectReadOnly, rootBounds: root });
  expect([at(100, 300), at(-500, -20), at(950, 1400), at(0, 0)].map((e) => distanceFromView(e))).toEqual([0, 20, 50, 0]);
  expect(distanceFromView({ boundingClientRect: at(0, 1).boundingClientRect, rootBounds: null })).toBe(0);

  const waiting = (entries: [string, number][]) => new Map(entries);
  expect(pickForFrame(waiting([['far', 900], ['a', 0], ['near', 40], ['b', 0]]))).toEqual(['a', 'b']);
  expect(pickForFrame(waiting([['far', 900], ['near', 40], ['nearer', 10]]))).toEqual(['nearer']);
  const many = waiting(Array.from({ length: 9 }, (_, i) => [`v${i}`, 0] as [string, number]));
  expect(pickForFrame(many)).toHaveLength(ANSWERS_IN_VIEW_PER_FRAME);
});
