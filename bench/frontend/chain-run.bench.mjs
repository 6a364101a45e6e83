// The chain editor on Debian's chromium against the real program and a loopback server: a chain of
// STEPS (50) steps whose last step repeats every 100 ms for SECONDS (60) while its run is painted
// live. It prints the frame intervals while the run goes on, the long tasks (over 50 ms) and the
// page's heap before and after; the goals are a p95 frame interval under 16.7 ms, no task over
// 50 ms, and a heap that ends within 20 MB of where it started.
//
//   node bench/frontend/chain-run.bench.mjs            # STEPS=50 SECONDS=60

import http from 'node:http';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { makeUser, start, stop } from '../../tests/support.mjs';
import { mib, ms, openWorkspace, percentile } from './measure.mjs';

const STEPS = Number(process.env.STEPS ?? 50);
const SECONDS = Number(process.env.SECONDS ?? 60);

const server = http.createServer((req, res) => {
  res.setHeader('Content-Type', 'application/json');
  res.end(JSON.stringify({ state: 'pending', id: 7 }));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const port = server.address().port;
const user = makeUser();
const dravo = start(user);
const { browser, page } = await launchChromium();
const cdp = await page.context().newCDPSession(page);
const heap = async () => {
  await cdp.send('HeapProfiler.collectGarbage');
  return (await cdp.send('Runtime.getHeapUsage')).usedSize;
};
try {
  await openWorkspace(page, dravo, user.root, 'Long chain');
  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.locator('.client-page').waitFor();

  const request = await core(page, 'ClientService', 'NewRequest', ['Job state']);
  request.url = `http://127.0.0.1:${port}/job`;
  const saved = await core(page, 'ClientService', 'SaveRequest', ['', request]);
  const step = (i) => ({ id: `s${i}`, requestId: saved.id, pauseMs: 0, until: null, repeat: null, override: null, expect: [] });
  const steps = Array.from({ length: STEPS }, (_, i) => step(i));
  steps[STEPS - 1].repeat = { while: [{ kind: 'json', target: 'state', operator: 'equals', value: 'pending' }], intervalMs: 100, limitMs: SECONDS * 1000 };
  const chain = await core(page, 'ChainService', 'Save', ['', { id: '', name: 'Long chain', saveTo: 'run', auth: null, steps }]);
  if (chain.problem) throw new Error(JSON.stringify(chain.problem));

  await page.evaluate((id) => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('chains').openChain(id, 'Long chain'), chain.chain.id);
  await page.getByTestId(`chain-step-${STEPS}`).waitFor();
  const before = await heap();

  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask', buffered: false });
  });
  // The page's own work, apart from how busy the machine is: script, style and layout time.
  await cdp.send('Performance.enable');
  const work = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const of = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
    return (of('ScriptDuration') + of('RecalcStyleDuration') + of('LayoutDuration')) * 1000;
  };
  const frames = (seconds) =>
    page.evaluate(
      (seconds) =>
        new Promise((resolve) => {
          const out = [];
          let last = performance.now();
          const end = last + seconds * 1000;
          const frame = (now) => {
            out.push(now - last);
            last = now;
            if (now < end) requestAnimationFrame(frame);
            else resolve(out);
          };
          requestAnimationFrame(frame);
        }),
      seconds,
    );
  // The same page at rest first: the floor that this machine's load puts under the figures.
  const restWork = await work();
  const rest = await frames(5);
  const restMs = (await work()) - restWork;

  await page.getByRole('button', { name: 'Run', exact: true }).click();
  const runWork = await work();
  const intervals = await frames(SECONDS);
  const runMs = (await work()) - runWork;
  await page.getByTestId('chain-run-notice').filter({ hasNotText: /Running|Attempt/ }).waitFor({ timeout: 60_000 });
  const longTasks = await page.evaluate(() => window.__longTasks);
  const after = await heap();

  console.log(`chain of ${STEPS} steps, the last repeating every 100 ms for ${SECONDS} s:`);
  console.log(`  frame interval median ${ms(percentile(intervals, 50))}, p95 ${ms(percentile(intervals, 95))}, longest ${ms(Math.max(...intervals))} (${intervals.length} frames)`);
  console.log(`  at rest: frame interval median ${ms(percentile(rest, 50))}, p95 ${ms(percentile(rest, 95))}; page work ${ms(restMs / 5)} per second`);
  console.log(`  page work while running: ${ms(runMs / SECONDS)} per second (script, style and layout)`);
  console.log(`  long tasks: ${longTasks.length}${longTasks.length ? `, longest ${ms(Math.max(...longTasks))}` : ''}`);
  console.log(`  heap ${mib(before)} before, ${mib(after)} after (${mib(after - before)} more)`);
} finally {
  await browser.close();
  await stop(dravo);
  server.close();
  user.remove();
}
