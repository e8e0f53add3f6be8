// The rendering benchmark's chat and what it runs in the page, shared by its
// Chromium and real-host halves.

export const MESSAGES = 500;
export const RUNS = 3;

function answer(i) {
  const n = i + 1;
  const parts = [
    `## Result ${n}\n\nThe value is $x_${n} = \\frac{${n}}{${n + 1}}$ and the sum $\\sum_{k=1}^{${n}} k = ${(n * (n + 1)) / 2}$.`,
    `$$\n\\int_0^{${n}} t^2\\,dt = \\frac{${n}^3}{3}\n$$`,
    `| item | count | share |\n|---|---|---|\n| alpha | ${n} | ${(n % 7) * 10}% |\n| beta | ${n * 2} | ${(n % 5) * 12}% |\n| gamma | ${n * 3} | 18% |`,
    i % 2
      ? `\`\`\`python\ndef total_${n}(values):\n    """Sum of the values."""\n    return sum(v * ${n} for v in values if v > 0)\n\nprint(total_${n}([1, 2, 3]))\n\`\`\``
      : `\`\`\`ts\nexport function scale${n}(xs: number[]): number[] {\n  // double and shift\n  return xs.map((x) => x * 2 + ${n});\n}\n\`\`\``,
    `- first point with **bold** text and \`inline code\`\n- second point, see [docs](https://example.com/${n})\n- third point: ${'lorem ipsum dolor sit amet '.repeat(3).trim()}`,
  ];
  return parts.join('\n\n');
}

/** The chat, drawn by the renderer ("rendered") or as plain text ("plain"). */
export function chat(mode) {
  const messages = [];
  for (let i = 0; i < MESSAGES / 2; i += 1) {
    messages.push({ role: 'user', text: `Question ${i + 1}: compute the totals and show the formula, a table and code.` });
    messages.push({ role: 'assistant', text: answer(i) });
  }
  return { mode, messages };
}

// In the page: wait (with a deadline) until every row in view shows its final
// content, then two frames for the paint; resolves with performance.now().
// A row still showing its text as written, waiting for its turn to be drawn,
// is not final either.
export const LAST_VISIBLE_ROW_PAINTED = `new Promise((ok, fail) => {
  const deadline = performance.now() + 60000;
  const placeholders = /Rendering\\.\\.\\.|Rendering chart\\.\\.\\./;
  const standIns = '.pelko-answer-stand-in, .pelko-user-text-stand-in';
  const settled = () => {
    const list = document.getElementById('pelko-demo-list');
    if (!list || list.children.length === 0) return false;
    const box = list.getBoundingClientRect();
    const visible = [...list.children].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.bottom > box.top && r.top < box.bottom;
    });
    return visible.length > 0 && visible.every((row) => !placeholders.test(row.textContent) && !row.querySelector(standIns));
  };
  const check = () => {
    if (performance.now() > deadline) return fail(new Error('rows never settled'));
    if (!settled()) return requestAnimationFrame(check);
    requestAnimationFrame(() => requestAnimationFrame(() => ok(performance.now())));
  };
  check();
})`;

export const SCROLL_STEP_PX = 1000;
const TICK_MS = 5;

// In the page: scrolls to the chat's first message a step a frame. Reports
// the longest task (where the browser reports tasks), the longest frame, and
// the longest stall: the longest gap between ticks of a short timer, which
// any task longer than the tick shows as a gap that long.
export const SCROLL_TO_TOP = `new Promise((ok, fail) => {
  const SCROLL_STEP_PX = ${SCROLL_STEP_PX};
  window.pelkoDemoPinned = false;
  const list = document.getElementById('pelko-demo-list');
  const started = performance.now();
  const deadline = started + 300000;
  window.pelkoLongTasks.length = 0;
  let last = performance.now();
  let longestFrame = 0;
  let lastTick = performance.now();
  let longestStall = 0;
  let ticking = true;
  const tick = () => {
    const now = performance.now();
    longestStall = Math.max(longestStall, now - lastTick);
    lastTick = now;
    if (ticking) setTimeout(tick, ${TICK_MS});
  };
  setTimeout(tick, ${TICK_MS});
  const step = () => {
    const now = performance.now();
    longestFrame = Math.max(longestFrame, now - last);
    last = now;
    if (now > deadline) return fail(new Error('scrolling never reached the top'));
    // The top is the chat's first message: a list that mounts older rows as it goes has more above.
    if (list.scrollTop <= 0 && list.firstElementChild?.dataset.row === '0') {
      // Let the last long tasks be reported.
      return setTimeout(() => {
        ticking = false;
        ok({ longestTask: Math.max(0, ...window.pelkoLongTasks), longestFrame, longestStall, scrollMs: performance.now() - started });
      }, 300);
    }
    list.scrollTop = Math.max(0, list.scrollTop - SCROLL_STEP_PX);
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
})`;

/** Prints each figure of both modes with its ratio to the plain-text baseline. */
export function printRatios(runs, median, figures) {
  const summary = (mode, key) => median(runs[mode].map((r) => r[key]));
  const fmt = (ms) => `${ms.toFixed(1)} ms`;
  for (const [key, label] of figures) {
    const plain = summary('plain', key);
    const rendered = summary('rendered', key);
    const ratio = plain > 0 ? (rendered / plain).toFixed(2) : 'n/a (none in plain text)';
    console.log(`${label}: rendered ${fmt(rendered)}, plain text ${fmt(plain)}, ratio ${ratio}`);
  }
}
