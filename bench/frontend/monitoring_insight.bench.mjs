// The monitoring page's insight on Debian's chromium against the real program with a workspace
// open and the proxy recording: a folder of MONITORS (200) monitors, each with a check an hour for
// DAYS (30) days of which FAILURES (2,000) in all failed. It prints the time from the Insight answer
// to the folder's insight on screen over the last month, and the longest task while paging the
// failure list to its end, beside their goals.
//
//   node bench/frontend/monitoring_insight.bench.mjs       # MONITORS=200 DAYS=30 FAILURES=2000
//
// The monitors are written as files and the history with sqlite3 while the program is stopped.

import fs from 'node:fs';
import path from 'node:path';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { historyFile, hourlyMonitor, rebuildRollups, sqlite } from '../../tests/history_support.mjs';
import { freePort, makeUser, start, stop } from '../../tests/support.mjs';
import { markAnswers, ms, okUpstream, openWorkspace, percentile, startRecording } from './measure.mjs';

const MONITORS = Number(process.env.MONITORS ?? 200);
const DAYS = Number(process.env.DAYS ?? 30);
const FAILURES = Number(process.env.FAILURES ?? 2000);
const SHOWN_GOAL = 300;
const TASK_GOAL = 50;
const HOUR = 3_600_000;

const ids = Array.from({ length: MONITORS }, (_, i) => `area-${String(i).padStart(3, '0')}`);

// Every monitor a check an hour up to two hours ago, all inside the last month's period (a day
// short of DAYS); FAILURES of them spread evenly fail with a 503.
function seed(database) {
  const hours = (DAYS - 1) * 24 - 2;
  const every = Math.max(1, Math.floor((MONITORS * hours) / FAILURES));
  const keys = ids.map((id, i) => `(${i + 1}, '${id}')`).join(',\n');
  sqlite(
    database,
    `BEGIN;
INSERT INTO monitor_keys ("key", monitor_id) VALUES ${keys};
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${hours})
INSERT INTO monitor_checks (monitor, at, status, code, total, ttfb, cause, size)
SELECT k."key", ${Date.now() - 2 * HOUR} - n.i * ${HOUR} - k."key",
       CASE WHEN ((n.i - 1) * ${MONITORS} + k."key" - 1) % ${every} = 0 AND ((n.i - 1) * ${MONITORS} + k."key" - 1) / ${every} < ${FAILURES} THEN 4 ELSE 1 END,
       CASE WHEN ((n.i - 1) * ${MONITORS} + k."key" - 1) % ${every} = 0 AND ((n.i - 1) * ${MONITORS} + k."key" - 1) / ${every} < ${FAILURES} THEN 503 ELSE 200 END,
       2000 + (n.i * 37 + k."key" * 11) % 20000, 1500,
       CASE WHEN ((n.i - 1) * ${MONITORS} + k."key" - 1) % ${every} = 0 AND ((n.i - 1) * ${MONITORS} + k."key" - 1) / ${every} < ${FAILURES} THEN 2 ELSE 0 END, 100
FROM monitor_keys AS k, n;
${rebuildRollups()}
COMMIT;
`,
  );
  return sqlite(database, 'SELECT count(*), sum(status = 4) FROM monitor_checks;').trim().split('|').map(Number);
}

const watchLongTasks = () => {
  window.__tasks = [];
  new PerformanceObserver((list) => window.__tasks.push(...list.getEntries().map((e) => [e.startTime, e.duration]))).observe({ type: 'longtask' });
};
const tasksSince = (page, since) => page.evaluate((t0) => window.__tasks.filter(([at]) => at >= t0).map(([, d]) => d), since);
const now = (page) => page.evaluate(() => performance.now());

const upstream = await okUpstream();

const user = makeUser();
let dravo = start(user);
const { browser, page } = await launchChromium();
try {
  const workspace = await openWorkspace(page, dravo, user.root, 'Insight');
  const database = historyFile(user.root);
  await page.goto('about:blank');
  await stop(dravo);

  const folder = path.join(workspace.directory, 'monitors', 'uptime', 'area');
  fs.mkdirSync(folder, { recursive: true });
  ids.forEach((id, i) => fs.writeFileSync(path.join(folder, `Service ${i}.monitor.json`), JSON.stringify(hourlyMonitor(id, `Service ${i}`, `http://127.0.0.1:${upstream.port}/${id}`))));
  const seeded = Date.now();
  const [checks, failed] = seed(database);
  console.log(`${MONITORS} monitors, ${checks} checks of which ${failed} failed, written in ${ms(Date.now() - seeded)}`);

  dravo = start(user);
  await page.addInitScript(watchLongTasks);
  await page.goto((await dravo.address).url);
  await page.locator('.app-shell, .welcome').first().waitFor();
  if (await page.locator('.welcome').isVisible()) await core(page, 'WorkspaceService', 'Open', [workspace.directory]);
  await page.locator('.app-shell').waitFor();
  await startRecording(page, await freePort());
  await page.evaluate(() => (location.hash = '#/monitoring'));
  const area = page.locator('.monitor-tree [role="treeitem"][aria-expanded]', { hasText: /^\s*area\s*$/ });
  await area.waitFor({ timeout: 60_000 });
  // The first checks of the monitors land meanwhile.
  await new Promise((resolve) => setTimeout(resolve, 3000));

  // The folder's insight over the last month, five times: from the answer to every monitor's
  // ribbon on screen (the frame after it is in the document).
  const openInsight = async () => {
    await area.click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Insight' }).click();
  };
  // The period is kept from one opening to the next: the month is chosen once, unmeasured.
  await openInsight();
  await page.locator('.insight-ribbon__row').first().waitFor({ timeout: 60_000 });
  await page.locator('.insight-panel__period').getByRole('radio', { name: 'Month' }).click();
  await page.locator('.insight-latency[data-column="day"]').waitFor({ timeout: 60_000 });
  await page.locator('.insight-ribbon__cells[data-cells="30"], .insight-ribbon__cells[data-cells="31"]').first().waitFor({ timeout: 60_000 });
  await markAnswers(page, 'MonitoringService', 'Insight', '__insight');
  const shown = [];
  const answered = [];
  for (let round = 0; round < 5; round++) {
    await page.evaluate(() => (window.__insight = 0));
    const asked = await now(page);
    await openInsight();
    const at = await page.evaluate(
      (count) =>
        new Promise((resolve) => {
          const poll = () => {
            if (window.__insight && document.querySelectorAll('.insight-ribbon__row').length === count && document.querySelector('.insight-latency'))
              return requestAnimationFrame(() => resolve({ answer: window.__insight, shown: performance.now() }));
            requestAnimationFrame(poll);
          };
          poll();
        }),
      MONITORS,
    );
    shown.push(at.shown - at.answer);
    answered.push(at.answer - asked);
  }
  const cells = await page.locator('.insight-ribbon__cells').first().getAttribute('data-cells');
  console.log(`insight of ${MONITORS} monitors over a month (${cells} cells each): answered after median ${ms(percentile(answered, 50))}`);
  console.log(`insight on screen after its answer: median ${ms(percentile(shown, 50))}, longest ${ms(Math.max(...shown))} (goal ${SHOWN_GOAL} ms)`);

  // Paging the failures of the month to their end, scrolling the list a frame at a time.
  await page.locator('.failure-list__row').first().waitFor({ timeout: 60_000 });
  const paging = await now(page);
  const pagedAt = Date.now();
  const rows = await page.evaluate(
    (wanted) =>
      new Promise((resolve) => {
        const list = document.querySelector('.failure-list__rows');
        const t0 = performance.now();
        const count = () => Number(document.querySelector('.failure-list__count')?.textContent.replace(/\D/g, '') ?? 0);
        const step = () => {
          const ended = !document.querySelector('.failure-list__more');
          if ((ended && count() >= Math.min(wanted, 1)) || performance.now() - t0 > 120000) return resolve(count());
          list.scrollTop += list.clientHeight;
          requestAnimationFrame(step);
        };
        step();
      }),
    FAILURES,
  );
  const tasks = await tasksSince(page, paging);
  console.log(`paging: ${rows} failed checks in ${Math.ceil(rows / 50)} pages in ${ms(Date.now() - pagedAt)}; longest task ${tasks.length ? ms(Math.max(...tasks)) : `under ${TASK_GOAL} ms`} (limit ${TASK_GOAL} ms), tasks over ${TASK_GOAL} ms: ${tasks.filter((d) => d > TASK_GOAL).length}`);
} finally {
  await browser.close();
  await stop(dravo);
  await upstream.close();
  user.remove();
}
