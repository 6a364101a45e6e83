// The requests page on Debian's chromium against the real program and a loopback server: the time
// from Ctrl+Enter until a JSON response of SIZE bytes (just under 5 MiB, the API client's body
// limit) shows its first lines, the frame intervals while that body scrolls, and the time of one
// keystroke in the URL of a request with ROWS (200) query rows until the next frame. It prints its
// figures; the goals are 1 s, a p95 frame interval under 16.7 ms, and 16 ms a key.
//
//   node bench/frontend/api-client.bench.mjs            # SIZE=5241856 ROWS=200

import http from 'node:http';

import { launchChromium } from '../../tests/frontend.mjs';
import { ms, openWorkspace, percentile } from './measure.mjs';
import { makeUser, start, stop } from '../../tests/support.mjs';

const SIZE = Number(process.env.SIZE ?? 5 * 1024 * 1024 - 1024);
const ROWS = Number(process.env.ROWS ?? 200);


// An indented JSON array of records, cut to just under SIZE bytes.
function bigJson() {
  const items = [];
  let length = 2;
  for (let i = 0; length < SIZE - 200; i++) {
    const item = JSON.stringify({ id: i, name: `Customer ${i}`, email: `customer${i}@example.com`, active: i % 3 === 0, score: i * 1.5 }, null, 2);
    items.push(item);
    length += item.length + 2;
  }
  return `[${items.join(',\n')}]`;
}

const body = bigJson();
const server = http.createServer((req, res) => {
  res.setHeader('Content-Type', 'application/json');
  res.end(req.url.startsWith('/big') ? body : '{}');
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;
const user = makeUser();
const dravo = start(user);
const { browser, page } = await launchChromium();
try {
  await openWorkspace(page, dravo, user.root, 'Big responses');
  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.locator('.client-page').waitFor();

  await page.keyboard.press('Control+t');
  await page.locator('.editor__url').waitFor();
  await page.locator('.editor__url').focus();
  await page.keyboard.type(`localhost:${port}/big`);
  const opened = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const started = performance.now();
        document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', ctrlKey: true, bubbles: true }));
        const poll = () => {
          if (document.querySelector('.response .json-view__line, .response .text-view__line, .response pre')) resolve(performance.now() - started);
          else requestAnimationFrame(poll);
        };
        poll();
      }),
  );
  console.log(`${(body.length / 1048576).toFixed(2)} MiB JSON response shown after ${ms(opened)} (goal 1000 ms)`);

  const scroll = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const el = document.querySelector('.response .ruvel-virtual') ?? document.querySelector('.response .text-view__text');
        if (!el) {
          resolve(null);
          return;
        }
        const intervals = [];
        let last = performance.now();
        let frames = 0;
        const step = () => {
          const now = performance.now();
          intervals.push(now - last);
          last = now;
          el.scrollTop += 60;
          if (++frames < 240) requestAnimationFrame(step);
          else resolve(intervals.slice(1));
        };
        requestAnimationFrame(step);
      }),
  );
  if (scroll) {
    console.log(`scrolling the body: frame interval median ${ms(percentile(scroll, 50))}, p95 ${ms(percentile(scroll, 95))} (goal 16.7 ms)`);
  } else console.log('scrolling the body: no scrolled list in the response');

  // A request whose query has ROWS rows; each keystroke at the URL's end re-splits them all.
  const query = Array.from({ length: ROWS }, (_, i) => `p${i}=v${i}`).join('&');
  const field = page.locator('.editor__url');
  await field.focus();
  await field.fill(`http://localhost:${port}/rows?${query}`);
  // In one evaluation, so the driver's own round trips stay out of the figures; an idle frame
  // measured the same way is the baseline the keystroke's work adds to.
  // The work of a keystroke: its handlers, the view's update and the layout it forces, measured in
  // one evaluation so that the driver's round trips stay out; then the time to the next frame, which
  // also holds the wait for the display.
  const { keys, work } = await field.evaluate(async (el) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));
    const keys = [];
    const work = [];
    for (const c of 'abcdefghijklmnopqrst') {
      await frame();
      const started = performance.now();
      el.value += c;
      el.dispatchEvent(new Event('input', { bubbles: true }));
      await Promise.resolve();
      await Promise.resolve();
      void document.body.getBoundingClientRect();
      work.push(performance.now() - started);
      await frame();
      keys.push(performance.now() - started);
    }
    return { keys, work };
  });
  console.log(`URL keystroke with ${ROWS} query rows, work: median ${ms(percentile(work, 50))}, p95 ${ms(percentile(work, 95))} (goal 16 ms)`);
  console.log(`URL keystroke with ${ROWS} query rows to the next frame: median ${ms(percentile(keys, 50))}, p95 ${ms(percentile(keys, 95))}`);
} finally {
  await browser.close();
  await stop(dravo);
  server.close();
  user.remove();
}
