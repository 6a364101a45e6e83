// The mocks page with a large workspace, on Debian's chromium against the real program: how long
// the tree takes to show after the page opens, how long a search keystroke takes to update it,
// and the frame intervals while the tree scrolls. It prints its figures.
//
//   node bench/frontend/mocks.bench.mjs            # MOCKS=5000

import fs from 'node:fs';
import path from 'node:path';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { describeScroll, markAnswers, ms, openWorkspace, percentile, scrollFrames } from './measure.mjs';
import { makeUser, start, stop } from '../../tests/support.mjs';

const COUNT = Number(process.env.MOCKS ?? 5000);
const HOSTS = ['api.shop.test', 'auth.shop.test', 'cdn.shop.test', 'payments.test', ''];
const AREAS = ['orders', 'users', 'carts', 'items', 'invoices', 'coupons', 'reviews', 'search'];


const user = makeUser();
const dravo = start(user);
const { browser, page } = await launchChromium();
try {
  const workspace = await openWorkspace(page, dravo, user.root, 'Big shop');

  // One mock saved by the core is the pattern of the rest, written as files beside it.
  const draft = await core(page, 'MocksService', 'New');
  const first = await core(page, 'MocksService', 'Save', [{ ...draft, name: 'Pattern', path: '/pattern' }]);
  const dir = path.join(workspace.directory, 'mocks');
  const file = fs.readdirSync(dir).find((f) => f.endsWith('.mock.json'));
  const pattern = JSON.parse(fs.readFileSync(path.join(dir, file), 'utf8'));
  const text = JSON.stringify(pattern);
  for (let i = 1; i < COUNT; i++) {
    const host = HOSTS[i % HOSTS.length];
    const area = AREAS[i % AREAS.length];
    const mock = JSON.parse(
      text
        .replaceAll(first.id, `bench-${i}`)
        .replace('"Pattern"', JSON.stringify(`${area} ${i}`))
        .replace('"/pattern"', JSON.stringify(`/v${i % 3}/${area}/${Math.floor(i / 40)}/{id}`)),
    );
    if ('host' in mock) mock.host = host;
    if ('method' in mock) mock.method = ['GET', 'POST', 'PUT', 'DELETE'][i % 4];
    fs.writeFileSync(path.join(dir, `bench-${i}.mock.json`), JSON.stringify(mock));
  }
  const listStarted = Date.now();
  const listed = await core(page, 'MocksService', 'List');
  const listTime = Date.now() - listStarted;
  console.log(`the core lists ${listed.length} mocks in ${ms(listTime)}`);

  // The moment the page's own List call is answered, to tell the core's share from the page's.
  await markAnswers(page, 'MocksService', 'List', '__listed');

  // Open: from the traffic page to the first rows of the tree (the page loads its list then).
  await page.evaluate(() => (location.hash = '#/traffic'));
  await page.locator('.traffic').waitFor();
  const opened = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const started = performance.now();
        location.hash = '#/mocks';
        const poll = () => {
          if (document.querySelectorAll('[role="treeitem"]').length > 0) resolve({ total: performance.now() - started, page: performance.now() - window.__listed });
          else requestAnimationFrame(poll);
        };
        poll();
      }),
  );
  console.log(`tree shown after opening: ${ms(opened.total)}, of which after the core's list answer ${ms(opened.page)}`);

  // Search: a keystroke until the next frame shows the narrowed tree.
  const search = page.getByRole('searchbox');
  const keystrokes = [];
  for (const query of ['o', 'or', 'ord', 'orde', 'order', 'orders', 'orders 1', 'orders 12', '']) {
    keystrokes.push(
      await search.evaluate(
        (el, q) =>
          new Promise((resolve) => {
            const started = performance.now();
            el.value = q;
            el.dispatchEvent(new Event('input'));
            requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - started)));
          }),
        query,
      ),
    );
  }
  console.log(`search keystroke to frame: median ${ms(percentile(keystrokes, 50))}, longest ${ms(Math.max(...keystrokes))}`);

  // Scrolling: 240 frames of 45 px each, with the busy time of every frame.
  const scroll = await scrollFrames(page, '.ruvel-tree .ruvel-virtual', 30);
  console.log(describeScroll(`${Math.round(scroll.rows)} rows`, scroll));
} finally {
  await browser.close();
  await stop(dravo);
  user.remove();
}
