// The monitoring page with many monitors and a long history, on Debian's chromium against the real
// program: MONITORS (500) monitors in folders of 20, each with BEATS (1,000) stored checks, all
// checking a loopback server every INTERVAL seconds (20) so that live updates keep arriving. It
// prints the time from choosing the page until the tree's rows and their statuses show, and the
// longest task while opening, selecting monitors, scrolling the fully open tree and receiving
// live updates.
//
//   node bench/frontend/monitoring.bench.mjs            # MONITORS=500 BEATS=1000 INTERVAL=20 SETTLE=0
//
// The monitors are written as files; the history is written with sqlite3 while the program is
// stopped, as rows of the check table the core saves to, and its rollups are rebuilt by the
// core's own statements from the migrations that first built them.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { launchChromium } from '../../tests/frontend.mjs';
import { describeScroll, markAnswers, ms, openWorkspace, percentile, reopenWorkspace, scrollFrames, writeMonitorFiles } from './measure.mjs';
import { makeUser, sourceDir, start, stop } from '../../tests/support.mjs';

const MONITORS = Number(process.env.MONITORS ?? 500);
const BEATS = Number(process.env.BEATS ?? 1000);
const INTERVAL = Number(process.env.INTERVAL ?? 20);
// The core starts newly planned targets half a second apart: the live phase waits SETTLE seconds
// (0) first, MONITORS / 2 for every monitor to be on its interval.
const SETTLE = Number(process.env.SETTLE ?? 0);
const PER_FOLDER = 20;
const ROW_HEIGHT = 30;
const TRACE = process.env.TRACE ?? '';
// PROFILE=file.cpuprofile: the JavaScript CPU profile of the opening, with its heaviest functions.
const PROFILE = process.env.PROFILE ?? '';
const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'disabled-by-default-v8.cpu_profiler'];

const migrations = path.join(sourceDir, 'src/platform/storage/sqlite/migrations');
// The statements of a migration from the line starting with `marker` to its end.
const statementsFrom = (file, marker) => {
  const text = fs.readFileSync(path.join(migrations, file), 'utf8');
  const at = text.indexOf(marker);
  if (at < 0) throw new Error(`${file}: no "${marker}"`);
  return text.slice(at);
};

function sqlite(database, sql) {
  const run = spawnSync('sqlite3', ['-bail', database], { input: sql, encoding: 'utf8', maxBuffer: 64 << 20 });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
  return run.stdout;
}

// The workspace's history: the SQLite file under the user's folders that holds the check table.
function historyFile(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile() && !/-(wal|shm|journal)$/.test(entry.name)) {
        const head = Buffer.alloc(16);
        const fd = fs.openSync(full, 'r');
        const read = fs.readSync(fd, head, 0, 16, 0);
        fs.closeSync(fd);
        if (read === 16 && head.toString('latin1') === 'SQLite format 3\u0000') found.push(full);
      }
    }
  };
  walk(root);
  const history = found.filter((file) => sqlite(file, "SELECT count(*) FROM sqlite_master WHERE name = 'monitor_checks';").trim() === '1');
  if (history.length !== 1) throw new Error(`history files: ${JSON.stringify(history)}`);
  return history[0];
}

const ids = Array.from({ length: MONITORS }, (_, i) => `bench-${String(i).padStart(4, '0')}`);

// BEATS checks per monitor, a minute apart up to a minute ago: mostly up with varied latency,
// one in 40 down with a server error (cause 2) and its incident, in the coded columns of the check
// table.
function seedHistory(database) {
  const now = Date.now() - 60_000;
  const keys = ids.map((id, i) => `(${i + 1}, '${id}')`).join(',\n');
  sqlite(
    database,
    `BEGIN;
INSERT INTO monitor_keys ("key", monitor_id) VALUES ${keys};
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ${BEATS})
INSERT INTO monitor_checks (monitor, at, status, code, total, dns, connect, tls, ttfb, cause, size)
SELECT k."key", ${now} - n.i * 60000 - k."key",
       CASE WHEN (n.i * 7 + k."key") % 40 = 0 THEN 4 ELSE 1 END,
       CASE WHEN (n.i * 7 + k."key") % 40 = 0 THEN 500 ELSE 200 END,
       400 + (n.i * 37 + k."key" * 11) % 2600, 0, 15, 0, 300 + (n.i * 37 + k."key" * 11) % 2000,
       CASE WHEN (n.i * 7 + k."key") % 40 = 0 THEN 2 ELSE 0 END,
       120 + k."key" % 50
FROM monitor_keys AS k, n;
-- Each down check opened an incident that the next check, a minute later, closed.
INSERT INTO monitor_incidents (id, monitor_id, started_at, ended_at, status_code, cause)
SELECT k.monitor_id || '-' || c.at, k.monitor_id, c.at, c.at + 60000, c.code, 'server-error'
FROM monitor_checks AS c JOIN monitor_keys AS k ON k."key" = c.monitor
WHERE c.status = 4;
${statementsFrom('0027_monitoring_history.sql', '-- 5. Hourly rollups')}
${statementsFrom('0029_monitoring_insight.sql', '-- Counted from the checks')}
COMMIT;
`,
  );
  return sqlite(database, 'SELECT count(*) FROM monitor_checks;').trim();
}

// In the page from its first script: every long task with its start and duration.
const watchLongTasks = () => {
  window.__tasks = [];
  new PerformanceObserver((list) => window.__tasks.push(...list.getEntries().map((e) => [e.startTime, e.duration]))).observe({ type: 'longtask' });
};
const longestSince = (page, since) => page.evaluate((t0) => Math.max(0, ...window.__tasks.filter(([at]) => at >= t0).map(([, d]) => d)), since);
const tasksSince = (page, since) => page.evaluate((t0) => window.__tasks.filter(([at, d]) => at >= t0 && d > 50).length, since);
const now = (page) => page.evaluate(() => performance.now());
const report = async (page, what, since) => console.log(`${what}: longest task ${ms(await longestSince(page, since))}, tasks over 50 ms: ${await tasksSince(page, since)}`);
// Each task over 50 ms since t0: when it started after t0 and how long it took.
const tasksListed = (page, since) =>
  page.evaluate((t0) => window.__tasks.filter(([at, d]) => at >= t0 && d > 50).map(([at, d]) => `${(at - t0).toFixed(0)} ms: ${d.toFixed(0)} ms`).join(', '), since);

// Self time by function (name, file and line) and the share of the top ones, from a CDP profile.
function heaviest(profile, top = 25) {
  const byId = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const deltas = profile.timeDeltas;
  profile.samples.forEach((id, i) => {
    const { functionName, url, lineNumber } = byId.get(id).callFrame;
    const key = `${functionName || '(anonymous)'} ${url ? `${url.replace(/^.*\//, '')}:${lineNumber + 1}` : ''}`.trim();
    self.set(key, (self.get(key) ?? 0) + (deltas[i + 1] ?? 0) / 1000);
  });
  const total = [...self.values()].reduce((a, b) => a + b, 0);
  const idle = self.get('(idle)') ?? 0;
  console.log(`profile: ${ms(total)} sampled, ${ms(total - idle)} busy`);
  for (const [key, t] of [...self].sort((a, b) => b[1] - a[1]).slice(0, top)) if (key !== '(idle)') console.log(`  ${ms(t).padStart(9)}  ${key}`);
}

let checks = 0;
const upstream = http.createServer((request, response) => {
  checks++;
  response.writeHead(200, { 'content-type': 'application/json' });
  response.end(JSON.stringify({ ok: true, path: request.url }));
});
await new Promise((resolve) => upstream.listen(0, '127.0.0.1', resolve));

const user = makeUser();
let dravo = start(user);
const { browser, page } = await launchChromium();
try {
  const workspace = await openWorkspace(page, dravo, user.root, 'Many monitors');
  const database = historyFile(user.root);
  await page.goto('about:blank');
  await stop(dravo);

  const seeded = Date.now();
  writeMonitorFiles(workspace.directory, ids, upstream.address().port, INTERVAL, PER_FOLDER);
  const stored = seedHistory(database);
  console.log(`${MONITORS} monitors and ${stored} checks written in ${ms(Date.now() - seeded)}`);

  dravo = start(user);
  await page.addInitScript(watchLongTasks);
  await reopenWorkspace(page, dravo, workspace.directory);
  // The first checks of every monitor land meanwhile.
  await new Promise((resolve) => setTimeout(resolve, 3000));

  // Opening: from the route's change to the tree's rows and the count of all monitors, and to the
  // overview's answer with every target's state, figures and recent checks.
  await markAnswers(page, 'MonitoringService', 'Overview', '__overview');
  if (TRACE) await browser.startTracing(page, { path: TRACE, categories: TRACE_CATEGORIES });
  const cdp = PROFILE ? await page.context().newCDPSession(page) : null;
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  const opened = await now(page);
  const open = await page.evaluate(
    (count) =>
      new Promise((resolve) => {
        const t0 = performance.now();
        window.__opened = t0;
        let rows = 0;
        location.hash = '#/monitoring';
        const poll = () => {
          if (!rows && document.querySelector('.monitor-tree [role="treeitem"]')) rows = performance.now() - t0;
          if (rows && document.querySelector('.monitoring-page__count')?.textContent.replace(/\D/g, '') === String(count)) return resolve({ rows, counted: performance.now() - t0 });
          if (performance.now() - t0 > 30000) return resolve({ rows, counted: -1 });
          requestAnimationFrame(poll);
        };
        poll();
      }),
    MONITORS,
  );
  const overview = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const poll = () => (window.__overview ? resolve(window.__overview - window.__opened) : setTimeout(poll, 20));
        poll();
      }),
  );
  if (cdp) {
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const { profile } = await cdp.send('Profiler.stop');
    fs.writeFileSync(PROFILE, JSON.stringify(profile));
    heaviest(profile);
  }
  await report(page, 'opening', opened);
  console.log(`opening: tasks over 50 ms at ${(await tasksListed(page, opened)) || 'none'}`);
  const overviewSize = await page.evaluate(async () => {
    const { transport } = await import(document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]').href);
    return JSON.stringify(await transport().call('MonitoringService', 'Overview', [40])).length;
  });
  console.log(`opening: tree rows after ${ms(open.rows)}, all ${MONITORS} monitors counted after ${ms(open.counted)}, the overview (${(overviewSize / 1048576).toFixed(1)} MiB) answered after ${ms(overview)}`);

  // Every folder opened, one a frame, until the tree holds all its rows.
  const expanded = await now(page);
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        const list = document.querySelector('.monitor-tree .ruvel-virtual');
        const t0 = performance.now();
        const open = () => {
          const closed = document.querySelector('.monitor-tree [role="treeitem"][aria-expanded="false"]');
          if (performance.now() - t0 > 60000) return resolve();
          if (closed) closed.click();
          else if (list.scrollTop + list.clientHeight >= list.scrollHeight - 2) return resolve();
          else list.scrollTop += list.clientHeight;
          requestAnimationFrame(open);
        };
        open();
      }),
  );
  await page.evaluate(
    () =>
      new Promise((resolve) => {
        document.querySelector('.monitor-tree .ruvel-virtual').scrollTop = 0;
        requestAnimationFrame(() => requestAnimationFrame(resolve));
      }),
  );
  await report(page, 'opening every folder', expanded);

  // Selecting: ten monitors one after another, each until its beat list shows.
  const selecting = await now(page);
  const selections = [];
  for (let i = 0; i < 10; i++) {
    // By id: the list reuses its row elements for whatever rows are in view.
    const id = await page.locator('.monitor-tree [role="treeitem"]:not([aria-expanded]) .monitor-tree__name').nth(i * 2).getAttribute('data-monitor');
    const t0 = Date.now();
    await page.locator('.monitor-tree [role="treeitem"]', { has: page.locator(`[data-monitor="${id}"]`) }).click();
    await page.locator(`.monitor-detail[data-monitor="${id}"] .beat-list__row`).first().waitFor();
    selections.push(Date.now() - t0);
  }
  console.log(`selecting: click to beat list median ${ms(percentile(selections, 50))}, longest ${ms(Math.max(...selections))}`);
  await report(page, 'selecting', selecting);

  // Scrolling the open tree, with the detail open and live updates arriving.
  const scrolling = await now(page);
  const scroll = await scrollFrames(page, '.monitor-tree .ruvel-virtual', ROW_HEIGHT);
  const rendered = await page.evaluate(() => document.querySelectorAll('.monitor-tree [role="treeitem"]').length);
  console.log(describeScroll(`${Math.round(scroll.rows)} rows`, scroll));
  console.log(`rows rendered: ${rendered}`);
  await report(page, 'scrolling', scrolling);

  // Live updates alone for two check intervals.
  await new Promise((resolve) => setTimeout(resolve, SETTLE * 1000));
  const beforeLive = checks;
  const live = await now(page);
  const pulses = await page.evaluate(
    (seconds) =>
      new Promise((resolve) => {
        const frames = [];
        let last = performance.now();
        const t0 = last;
        const tick = (at) => {
          frames.push(at - last);
          last = at;
          if (at - t0 < seconds * 1000) requestAnimationFrame(tick);
          else resolve(frames);
        };
        requestAnimationFrame(tick);
      }),
    INTERVAL * 2,
  );
  if (TRACE) await browser.stopTracing();
  console.log(`live: ${checks - beforeLive} checks in ${INTERVAL * 2} s (${MONITORS * 2} planned); frame interval median ${ms(percentile(pulses, 50))}, p95 ${ms(percentile(pulses, 95))}, longest ${ms(Math.max(...pulses))}`);
  await report(page, 'live updates', live);
} finally {
  await browser.close();
  await stop(dravo);
  upstream.close();
  user.remove();
}
