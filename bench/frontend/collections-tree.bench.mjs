// The requests page's collections tree with many saved requests, on Debian's chromium against the
// real program: FOLDERS (200) folders of PER_FOLDER (25) requests saved through the core, then the
// time from choosing the collections view to its first rows, the time from each search keystroke
// until the frame showing its result is drawn, and the frames while the fully open tree scrolls,
// with the rows rendered. It prints its figures, each keystroke's with its query.
//
//   node bench/frontend/collections-tree.bench.mjs            # FOLDERS=200 PER_FOLDER=25
//
// TRACE=file.json records a Chromium trace (with JavaScript samples) of the keystrokes, for
// long-tasks.mjs; PROFILE=file.cpuprofile records the keystrokes with the CPU profiler, for
// profile-top.mjs.

import fs from 'node:fs';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { describeScroll, ms, openWorkspace, percentile, scrollFrames } from './measure.mjs';
import { makeUser, start, stop } from '../../tests/support.mjs';

const FOLDERS = Number(process.env.FOLDERS ?? 200);
const PER_FOLDER = Number(process.env.PER_FOLDER ?? 25);
const TRACE = process.env.TRACE ?? '';
const PROFILE = process.env.PROFILE ?? '';
const PAUSE = Number(process.env.PAUSE ?? 0);
// INVALIDATIONS=1 adds to the trace what invalidated each element's style and layout (heavy).
const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'disabled-by-default-v8.cpu_profiler'];
if (process.env.INVALIDATIONS) TRACE_CATEGORIES.push('disabled-by-default-devtools.timeline.invalidationTracking');
const QUERIES = process.env.QUERIES !== undefined ? process.env.QUERIES.split('|') : ['r', 're', 'req', 'requ', 'reque', 'request 1', 'request 19', 'request 199', 'елка', 'get', 'item7'];

const user = makeUser();
const dravo = start(user);
const { browser, page } = await launchChromium();
try {
  await openWorkspace(page, dravo, user.root, 'Many requests');

  const started = Date.now();
  for (let f = 0; f < FOLDERS; f++) {
    const folder = await core(page, 'ClientService', 'CreateFolder', ['', `Area ${f}`]);
    await Promise.all(
      Array.from({ length: PER_FOLDER }, async (_, i) => {
        const request = await core(page, 'ClientService', 'NewRequest', [`Request ${f}-${i} ёлка`]);
        await core(page, 'ClientService', 'SaveRequest', [folder, { ...request, method: i % 2 ? 'POST' : 'GET', url: `https://api.test/area${f}/item${i}` }]);
      }),
    );
  }
  console.log(`${FOLDERS * PER_FOLDER} requests in ${FOLDERS} folders saved in ${ms(Date.now() - started)}`);

  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.locator('.client-page').waitFor();
  await page.locator('.history, .client-page__sidebar').first().waitFor();
  const shown = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const radio = [...document.querySelectorAll('[role="radio"]')].find((r) => r.textContent.trim() === 'Collections');
        const t0 = performance.now();
        radio.click();
        const poll = () => {
          if (document.querySelector('.collection-tree [role="treeitem"]')) resolve(performance.now() - t0);
          else requestAnimationFrame(poll);
        };
        poll();
      }),
  );
  console.log(`first rows after choosing the collections view: ${ms(shown)}`);

  // PAUSE (ms, 0) lets the view settle after its first rows before the first keystroke.
  if (PAUSE) await page.waitForTimeout(PAUSE);

  // Each keystroke of a query: from the input to the frame after the tree has updated.
  if (TRACE) await browser.startTracing(page, { path: TRACE, categories: TRACE_CATEGORIES });
  // The CPU profiler alone, sampling every 50 µs, costs the page far less than a trace does.
  const profiler = PROFILE ? await page.context().newCDPSession(page) : null;
  if (profiler) {
    await profiler.send('Profiler.enable');
    await profiler.send('Profiler.setSamplingInterval', { interval: 50 });
    await profiler.send('Profiler.start');
  }
  const typeQueries = () => page.evaluate(async (queries) => {
    const field = document.querySelector('.collection-tree input[type="search"]');
    const out = [];
    for (const query of queries) {
      const t0 = performance.now();
      field.value = query;
      field.dispatchEvent(new Event('input', { bubbles: true }));
      // The next frame's callbacks run after the update's script; a message posted there arrives
      // once that frame's style, layout and paint are done, when the updated tree is drawn.
      await new Promise((resolve) =>
        requestAnimationFrame(() => {
          const channel = new MessageChannel();
          channel.port1.onmessage = resolve;
          channel.port2.postMessage(0);
        }),
      );
      out.push(performance.now() - t0);
    }
    field.value = '';
    field.dispatchEvent(new Event('input', { bubbles: true }));
    return out;
  }, QUERIES);
  const keystrokes = await typeQueries();
  if (TRACE) await browser.stopTracing();
  if (profiler) {
    const { profile } = await profiler.send('Profiler.stop');
    fs.writeFileSync(PROFILE, JSON.stringify(profile));
    await profiler.detach();
  }
  console.log(`search keystroke until its frame is drawn: median ${ms(percentile(keystrokes, 50))}, p95 ${ms(percentile(keystrokes, 95))}, longest ${ms(Math.max(...keystrokes))}`);
  console.log(`  by query: ${QUERIES.map((q, i) => `"${q}" ${ms(keystrokes[i])}`).join(', ')}`);

  // Every folder opened, a screen at a time since only the rows in view are in the document, then
  // the tree scrolled from its top.
  const list = '.collection-tree .ruvel-virtual';
  await page.evaluate(
    (selector) =>
      new Promise((resolve) => {
        const el = document.querySelector(selector);
        const t0 = performance.now();
        el.scrollTop = 0;
        const open = () => {
          const closed = [...el.querySelectorAll('[role="treeitem"][aria-expanded="false"]')];
          if (performance.now() - t0 > 120000) return resolve();
          if (closed.length) closed.forEach((row) => row.click());
          else if (el.scrollTop + el.clientHeight >= el.scrollHeight - 1) {
            el.scrollTop = 0;
            return requestAnimationFrame(() => resolve());
          } else el.scrollTop += el.clientHeight;
          requestAnimationFrame(open);
        };
        open();
      }),
    list,
  );
  const scroll = await scrollFrames(page, list, 26);
  const rendered = await page.evaluate((selector) => document.querySelectorAll(`${selector} [role="treeitem"]`).length, list);
  const visible = await page.evaluate((selector) => Math.ceil(document.querySelector(selector).clientHeight / 26), list);
  console.log(describeScroll(`${Math.round(scroll.rows)} rows of ${FOLDERS * (PER_FOLDER + 1)}`, scroll));
  console.log(`rows rendered: ${rendered} for ${visible} visible`);

  // The same keystrokes with every folder open: each change of the open folders rebuilds the
  // list of all rows.
  const open = await typeQueries();
  console.log(`search keystroke with the tree open: median ${ms(percentile(open, 50))}, longest ${ms(Math.max(...open))} ("${QUERIES[open.indexOf(Math.max(...open))]}")`);
} finally {
  await browser.close();
  await stop(dravo);
  user.remove();
}
