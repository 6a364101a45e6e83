// Changes to the monitor catalogue with the monitoring page open, on Debian's chromium against the
// real program: AREAS (900) monitors in folders of 20 checking a loopback server every INTERVAL
// (300) s, each with BEATS (40) stored checks, and a folder "fleet" of FLEET (1,500) paused
// monitors on four stands (6,000 targets) with a check an hour of each for DAYS (2) days: 2,400
// monitors in all. For each change it prints the longest task from the change until a second after
// the tree shows it, the tasks over 50 ms, and the time until the tree shows it, beside the goals
// (no task over 100 ms, shown within 1 s):
//   - one monitor file edited on disk (renamed);
//   - a batch of CHECKOUT (300) files at once, as a checkout: renamed, plus 20 new and 20 deleted;
//   - "Create 3 monitors" from three recorded endpoints of the traffic page;
//   - a refresh of the open insight of the fleet, as its live refresh makes it, ROUNDS (3) times.
//
//   node bench/frontend/monitoring_changes.bench.mjs    # AREAS=900 FLEET=1500 BEATS=40 DAYS=2
//
// TRACE=file.json records a Chromium trace of the changes for long-tasks.mjs; PROFILE=file records
// each change's JavaScript CPU profile as file.<change>.cpuprofile for profile-top.mjs (build the
// front end with `npx vite build --minify false` to read the names).

import fs from 'node:fs';
import path from 'node:path';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { hourlyMonitor, rebuildRollups, sqlite } from '../../tests/history_support.mjs';
import { freePort, start, stop } from '../../tests/support.mjs';
import { curlThroughProxy } from '../../tests/traffic_support.mjs';
import { ms, okUpstream, reopenWorkspace, startRecording, workspaceToFill, writeMonitorFiles } from './measure.mjs';

const AREAS = Number(process.env.AREAS ?? 900);
const FLEET = Number(process.env.FLEET ?? 1500);
const STANDS = 4;
const BEATS = Number(process.env.BEATS ?? 40);
const DAYS = Number(process.env.DAYS ?? 2);
const INTERVAL = Number(process.env.INTERVAL ?? 300);
const CHECKOUT = Number(process.env.CHECKOUT ?? 300);
const ROUNDS = Number(process.env.ROUNDS ?? 3);
const TRACE = process.env.TRACE ?? '';
const PROFILE = process.env.PROFILE ?? '';
const TASK_GOAL = 100;
const SHOWN_GOAL = 1000;
// Tasks are counted until the page's calls to the core have all been answered for this long after
// the change shows (at most 15 s): the later reloads and their answers belong to it too.
const AFTER = 1000;
const HOUR = 3_600_000;
const PER_FOLDER = 20;
const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'disabled-by-default-v8.cpu_profiler'];

const areaIds = Array.from({ length: AREAS }, (_, i) => `bench-${String(i).padStart(4, '0')}`);
const fleetIds = Array.from({ length: FLEET }, (_, i) => `m${String(i).padStart(4, '0')}`);
const fleetTargets = fleetIds.flatMap((id) => Array.from({ length: STANDS }, (_, s) => `${id}~stand-${s}`));

// BEATS checks a minute apart for each area monitor, a check an hour for DAYS days for each fleet
// target; one in 40 fails with a 500.
function seedHistory(database) {
  const now = Date.now() - 60_000;
  // `count` checks `step` ms apart up to now for each target whose key passes `where`.
  const checks = (count, step, where) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ${count})
INSERT INTO monitor_checks (monitor, at, status, code, total, dns, connect, tls, ttfb, cause, size)
SELECT k."key", ${now} - n.i * ${step} - k."key", CASE WHEN (n.i * 7 + k."key") % 40 = 0 THEN 4 ELSE 1 END,
       CASE WHEN (n.i * 7 + k."key") % 40 = 0 THEN 500 ELSE 200 END, 400 + (n.i * 37 + k."key" * 11) % 2600, 0, 15, 0, 300,
       CASE WHEN (n.i * 7 + k."key") % 40 = 0 THEN 2 ELSE 0 END, 120
FROM monitor_keys AS k, n WHERE ${where};`;
  const keys = [...areaIds, ...fleetTargets].map((id, i) => `(${i + 1}, '${id}')`).join(',\n');
  sqlite(
    database,
    `BEGIN;
INSERT INTO monitor_keys ("key", monitor_id) VALUES ${keys};
${checks(BEATS, 60_000, `k."key" <= ${AREAS}`)}
${checks(DAYS * 24 - 2, HOUR, `k."key" > ${AREAS}`)}
${rebuildRollups()}
COMMIT;
`,
  );
  return sqlite(database, 'SELECT count(*) FROM monitor_checks;').trim();
}

const watchLongTasks = () => {
  window.__tasks = [];
  new PerformanceObserver((list) => window.__tasks.push(...list.getEntries().map((e) => [e.startTime, e.duration]))).observe({ type: 'longtask' });
};
const now = (page) => page.evaluate(() => performance.now());
const pause = (millis) => new Promise((resolve) => setTimeout(resolve, millis));

// Waits in the page, a frame at a time, until `check` (a function's source, given `arg`) holds;
// gives the page's time then. The check runs in the page: it sees nothing of this script but
// `arg`. Fails after three minutes (the core of a ci build is slow to read a checkout), and at
// once when the check throws.
async function shownAt(page, check, what, arg) {
  const at = await page.evaluate(
    ({ source, arg }) =>
      new Promise((resolve, reject) => {
        const holds = new Function('arg', `return (${source})(arg);`);
        const t0 = performance.now();
        const poll = () => {
          try {
            if (holds(arg)) return resolve(performance.now());
          } catch (error) {
            return reject(error);
          }
          if (performance.now() - t0 > 180_000) return resolve(-1);
          requestAnimationFrame(poll);
        };
        poll();
      }),
    { source: check.toString(), arg },
  );
  if (at < 0) throw new Error(`${what}: not shown within three minutes`);
  return at;
}

// Until the page's calls to the core have all been answered for `millis` (at most `limit` ms):
// those made since the count began or, with `all`, also those on their way then.
const quiet = (page, millis, limit, all = false) =>
  page.evaluate(
    ({ millis, limit, all }) =>
      new Promise((resolve) => {
        let since = performance.now();
        const t0 = since;
        const poll = () => {
          if (window.__inflight > 0 || (all && window.__transport.pending.size > 0)) since = performance.now();
          if (performance.now() - since >= millis || performance.now() - t0 > limit) return resolve();
          setTimeout(poll, 50);
        };
        poll();
      }),
    { millis, limit, all },
  );

const results = [];
// Measures one change: `act` makes it, `check` says in the page that the tree shows it.
async function measure(page, cdp, name, act, check, arg) {
  if (cdp) {
    await cdp.send('Profiler.enable');
    await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
    await cdp.send('Profiler.start');
  }
  const t0 = await now(page);
  await act();
  const shown = (await shownAt(page, check, name, arg)) - t0;
  await quiet(page, AFTER, 15_000);
  if (cdp) {
    const { profile } = await cdp.send('Profiler.stop');
    fs.writeFileSync(`${PROFILE}.${name.replace(/\W+/g, '-')}.cpuprofile`, JSON.stringify(profile));
  }
  const tasks = await page.evaluate((since) => window.__tasks.filter(([at]) => at >= since).map(([at, d]) => [at - since, d]), t0);
  const longest = Math.max(0, ...tasks.map(([, d]) => d));
  const listed = tasks.filter(([, d]) => d > 50).map(([at, d]) => `${d.toFixed(0)} ms at ${at.toFixed(0)}`).join(', ') || 'none';
  results.push({ name, longest, shown });
  console.log(`${name}: shown after ${ms(shown)} (goal ${SHOWN_GOAL} ms), longest task ${ms(longest)} (goal ${TASK_GOAL} ms); tasks over 50 ms: ${listed}`);
}

const upstream = await okUpstream();
const { browser, page } = await launchChromium();
const { user, workspace, database } = await workspaceToFill(page, 'Catalogue');
let dravo = null;
try {
  const written = Date.now();
  const uptime = path.join(workspace.directory, 'monitors', 'uptime');
  writeMonitorFiles(workspace.directory, areaIds, upstream.port, INTERVAL, PER_FOLDER);
  const fleet = path.join(uptime, 'fleet');
  fs.mkdirSync(fleet, { recursive: true });
  fs.writeFileSync(path.join(fleet, 'folder.json'), JSON.stringify({ version: 1, stands: Array.from({ length: STANDS }, (_, s) => ({ environmentId: `stand-${s}`, scheduled: false })) }));
  for (const [i, id] of fleetIds.entries()) {
    fs.writeFileSync(path.join(fleet, `${id}.monitor.json`), JSON.stringify({ ...hourlyMonitor(id, `Service ${id.slice(1)}`, `https://s${i}.example.com/health`), paused: true }));
  }
  const stored = seedHistory(database);
  console.log(`${AREAS + FLEET} monitors (${AREAS + FLEET * STANDS} targets) and ${stored} checks written in ${ms(Date.now() - written)}`);

  const restarted = Date.now();
  dravo = start(user);
  await dravo.address;
  console.log(`the program printed its address ${ms(Date.now() - restarted)} after its start`);
  await page.addInitScript(watchLongTasks);
  // The program may still be reopening the workspace itself when its page first shows.
  await reopenWorkspace(page, dravo, workspace.directory).catch(() => {});
  await page.locator('.app-shell').waitFor({ timeout: 300_000 });
  // The page's calls to the core on their way.
  await page.evaluate(async () => {
    const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
    const t = (await import(link.href)).transport();
    const call = t.call.bind(t);
    window.__transport = t;
    window.__inflight = 0;
    t.call = async (...args) => {
      window.__inflight++;
      try {
        return await call(...args);
      } finally {
        window.__inflight--;
      }
    };
  });
  await startRecording(page, await freePort());
  const proxyPort = (await core(page, 'SettingsService', 'Get')).proxy.port;
  await page.evaluate(() => (location.hash = '#/monitoring'));
  const total = AREAS + FLEET;
  await shownAt(page, `() => document.querySelector('.monitoring-page__count')?.textContent.replace(/\\D/g, '') === '${total}'`, 'the tree');
  // The first checks land and the page settles: its first overview of every target's recent
  // checks takes the core seconds to send.
  await quiet(page, 2000, 180_000, true);
  if (TRACE) await browser.startTracing(page, { path: TRACE, categories: TRACE_CATEGORIES });
  const cdp = PROFILE ? await page.context().newCDPSession(page) : null;

  // The first area folder open: its monitors are the ones edited.
  await page.locator('.monitor-tree [role="treeitem"][aria-expanded="false"]', { hasText: /^\s*area-00\s*$/ }).click();
  await page.locator('.monitor-tree__name[data-monitor="bench-0000"]').waitFor();
  const fileOf = (i) => path.join(uptime, `area-${String(Math.floor(i / PER_FOLDER)).padStart(2, '0')}`, `Service ${i}.monitor.json`);
  const rename = (i, name) => {
    const file = fileOf(i);
    const monitor = JSON.parse(fs.readFileSync(file, 'utf8'));
    fs.writeFileSync(file, JSON.stringify({ ...monitor, name }, null, 2));
  };

  // One file edited on disk.
  await measure(page, cdp, 'one file edited', async () => rename(3, 'Edited on disk'), () => document.querySelector('.monitor-tree__name[data-monitor="bench-0003"]')?.textContent === 'Edited on disk');

  // A checkout: CHECKOUT files renamed, 20 new in the first folder, the last 20 area monitors gone.
  const checkout = async () => {
    for (let i = 0; i < Math.min(CHECKOUT, AREAS - 20); i++) rename(i, `Checked out ${i}`);
    for (let i = 0; i < 20; i++) {
      const monitor = { ...JSON.parse(fs.readFileSync(fileOf(0), 'utf8')), id: `bench-new-${i}`, name: `Aa new ${i}` };
      fs.writeFileSync(path.join(path.dirname(fileOf(0)), `New ${i}.monitor.json`), JSON.stringify(monitor, null, 2));
    }
    for (let i = AREAS - 20; i < AREAS; i++) fs.rmSync(fileOf(i));
  };
  await measure(
    page,
    cdp,
    `checkout of ${CHECKOUT + 40} files`,
    checkout,
    (total) =>
      document.querySelector('.monitor-tree__name[data-monitor="bench-0001"]')?.textContent === 'Checked out 1' &&
      [...document.querySelectorAll('.monitor-tree__name')].some((el) => el.textContent === 'Aa new 0') &&
      document.querySelector('.monitoring-page__count')?.textContent.replace(/\D/g, '') === String(total),
    AREAS + FLEET,
  );

  // "Create 3 monitors" from three endpoints recorded through the proxy.
  const authority = `127.0.0.1:${upstream.port}`;
  for (const p of ['/made/one', '/made/two', '/made/three']) await curlThroughProxy(proxyPort, `http://${authority}${p}`);
  await page.evaluate(() => (location.hash = '#/traffic'));
  await page.locator('.traffic').waitFor();
  const endpoints = page.locator('.endpoint-tree');
  if (!(await endpoints.isVisible())) await page.locator('.traffic__toolbar').getByRole('button', { name: 'Endpoints', exact: true }).click();
  const host = endpoints.locator(`[data-tree-id="${authority}"]`);
  await host.waitFor();
  await host.focus();
  await page.keyboard.press('Shift+F10');
  await page.getByRole('menu').getByRole('menuitem', { name: 'Add to monitoring' }).click();
  const create = page.getByRole('button', { name: 'Create 3 monitors' });
  await create.waitFor();
  await measure(
    page,
    cdp,
    'Create 3 monitors',
    () => create.click(),
    (total) => {
      const names = [...document.querySelectorAll('.monitor-tree__name')].map((el) => el.textContent);
      return document.querySelector('.monitoring-page__count')?.textContent.replace(/\D/g, '') === String(total) && names.some((n) => /made/i.test(n));
    },
    AREAS + FLEET + 3,
  );

  // The fleet's insight over the week, refreshed as its live refresh does it.
  const fleetRow = page.locator('.monitor-tree [role="treeitem"][aria-expanded]', { hasText: /^\s*fleet\s*$/ });
  // The tree renders only the rows near its view: scroll until the last root folder is one.
  for (let step = 0; step < 200 && !(await fleetRow.count()); step++) {
    await page.evaluate(() => {
      const list = document.querySelector('.monitor-tree .ruvel-virtual');
      list.scrollTop += list.clientHeight;
      return new Promise(requestAnimationFrame);
    });
  }
  await fleetRow.scrollIntoViewIfNeeded();
  await fleetRow.click({ button: 'right' });
  await page.getByRole('menuitem', { name: 'Insight' }).click();
  const panel = page.locator('.insight-panel');
  await panel.locator('.insight-panel__period').getByRole('radio', { name: 'Week' }).click();
  await panel.locator('.insight-ribbon__row').first().waitFor({ timeout: 120_000 });
  const settled = () => !document.querySelector('.insight-panel .ruvel-spinner') && !!document.querySelector('.insight-panel__taken');
  await shownAt(page, settled, 'the insight');
  await pause(2000);
  for (let round = 1; round <= ROUNDS; round++) {
    const taken = await panel.locator('.insight-panel__taken').innerText();
    // The time it shows has seconds: the next one differs.
    await pause(1100);
    await measure(
      page,
      cdp,
      `insight refresh ${round} (${FLEET * STANDS} targets)`,
      () => panel.locator('.insight-panel__refresh').click(),
      (before) => {
        const t = document.querySelector('.insight-panel__taken');
        return !document.querySelector('.insight-panel .ruvel-spinner') && t && t.textContent !== before;
      },
      taken,
    );
  }
  if (TRACE) await browser.stopTracing();

  const worst = Math.max(...results.map((r) => r.longest));
  const slowest = Math.max(...results.map((r) => r.shown));
  console.log(`all changes: longest task ${ms(worst)} (goal ${TASK_GOAL} ms: ${worst <= TASK_GOAL ? 'met' : 'not met'}), slowest shown ${ms(slowest)} (goal ${SHOWN_GOAL} ms: ${slowest <= SHOWN_GOAL ? 'met' : 'not met'})`);
} finally {
  await browser.close();
  if (dravo) await stop(dravo);
  await upstream.close();
  user.remove();
}
