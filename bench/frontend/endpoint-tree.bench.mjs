// The traffic page's endpoint tree with many endpoint groups, on Debian's chromium against the
// real program: GROUPS (5,000) distinct endpoints recorded through the real proxy, then the time
// from the page's Endpoints answer to the tree's rows, the time a reload of the tree keeps the
// main thread, and the frame intervals while the tree scrolls. It prints its figures.
//
//   node bench/frontend/endpoint-tree.bench.mjs            # GROUPS=5000

import http from 'node:http';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { describeScroll, markAnswers, ms, scrollFrames } from './measure.mjs';
import { freePort, makeUser, start, stop } from '../../tests/support.mjs';

const GROUPS = Number(process.env.GROUPS ?? 5000);
const HOSTS = 20;
const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });


function send(proxyPort, authority, path, host) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port: proxyPort, path: `http://${authority}${path}`, agent, headers: { host } }, (res) => {
      res.resume();
      res.on('end', resolve);
    });
    req.on('error', resolve);
    req.end();
  });
}

const user = makeUser();
const origin = http.createServer((req, res) => res.end('{}'));
await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
const authority = `127.0.0.1:${origin.address().port}`;
const proxyPort = await freePort();
const dravo = start(user);
const { browser, page } = await launchChromium();
try {
  const { url } = await dravo.address;
  await page.goto(url);
  await page.locator('.welcome').waitFor();
  await core(page, 'LanguageService', 'Set', ['en']);
  const settings = await core(page, 'SettingsService', 'Get');
  await core(page, 'SettingsService', 'Save', [{ ...settings, proxy: { ...settings.proxy, port: proxyPort } }]);
  await core(page, 'WorkspaceService', 'Create', [user.root, 'Many endpoints']);
  await page.locator('.traffic').waitFor();
  await core(page, 'ProxyService', 'Start');

  // Every endpoint a group of its own: hosts by the Host header, paths in areas of 40.
  const started = Date.now();
  for (let i = 0; i < GROUPS; i += 64) {
    const batch = [];
    for (let j = i; j < Math.min(GROUPS, i + 64); j++) batch.push(send(proxyPort, authority, `/area${Math.floor(j / 40)}/item${j}`, `h${j % HOSTS}.test`));
    await Promise.all(batch);
  }
  console.log(`${GROUPS} endpoints recorded in ${ms(Date.now() - started)}`);

  // The moment the page's Endpoints call is answered.
  await page.evaluate(() => localStorage.setItem('dravo.traffic.tree-open', 'true'));
  await markAnswers(page, 'TrafficService', 'Endpoints', '__answered');
  await page.evaluate(() => (location.hash = '#/notes'));
  await page.locator('.notes').first().waitFor().catch(() => {});
  const opened = await page.evaluate(
    () =>
      new Promise((resolve) => {
        window.__answered = 0;
        location.hash = '#/traffic';
        const poll = () => {
          if (window.__answered && document.querySelector('.endpoint-tree [role="treeitem"]')) resolve(performance.now() - window.__answered);
          else requestAnimationFrame(poll);
        };
        poll();
      }),
  );
  console.log(`tree rows after the Endpoints answer: ${ms(opened)}`);

  // Expanding every host and segment: the rows the tree then holds and the time it takes.
  const expanded = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const t0 = performance.now();
        const open = () => {
          const closed = [...document.querySelectorAll('.endpoint-tree [role="treeitem"][aria-expanded="false"] .endpoint-tree__chevron')];
          if (!closed.length || performance.now() - t0 > 20000) return resolve(performance.now() - t0);
          closed.forEach((b) => b.click());
          requestAnimationFrame(open);
        };
        open();
      }),
  );
  console.log(`opening the groups in view until none is closed: ${ms(expanded)}`);

  const scroll = await scrollFrames(page, '.endpoint-tree .ruvel-virtual', 28);
  console.log(describeScroll(`${Math.round(scroll.rows)} rows`, scroll));

  // A live exchange reloads the tree: the longest task from then until the tree is rebuilt.
  await page.evaluate(() => {
    window.__longest = 0;
    window.__answered = 0;
    new PerformanceObserver((list) => list.getEntries().forEach((e) => (window.__longest = Math.max(window.__longest, e.duration)))).observe({ type: 'longtask' });
  });
  await send(proxyPort, authority, '/area0/one-more', 'h0.test');
  await page.waitForFunction(() => window.__answered > 0, null, { timeout: 30000 });
  await page.waitForTimeout(500);
  console.log(`longest task around a tree reload: ${ms(await page.evaluate(() => window.__longest))}`);
} finally {
  await browser.close();
  await stop(dravo);
  origin.close();
  user.remove();
}
