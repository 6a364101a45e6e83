// The monitoring page's insight in headless Chromium against the real core: a folder whose monitor
// a loopback upstream fails with 503 for a while shows that monitor's cells in the warning and down
// colours and "5xx code" as the cause of every failure; a monitor with 40 days of history written
// with sqlite3 shows day cells for a custom period of 15 days and week columns for one of 32,
// compares with the period before and with dates that have no checks, and pages through its
// failures 50 at a time; a chain made a monitor from the chain editor and broken at its second step
// marks that step as the worst, and its latency says every check failed. The figures say when they
// were taken, refresh on demand and by themselves as checks arrive; dates after today are refused
// beside the pickers, the scope keeping its name; the latency chart has a value axis, dates and
// keys. Then the same in Russian and dark: no English of the catalogue. A workspace of 6,000 targets
// answers every standard period, its ribbon virtual and filled as it is scrolled.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, VIEWPORT, core, frames, inspectContrast, inspectTexts, launchChromium, openProgram, switchLook } from './frontend.mjs';
import { historyFile, hourlyMonitor, rebuildRollups, sqlite } from './history_support.mjs';
import { freePort, makeUser, sourceDir, start, stop, within } from './support.mjs';

const catalogue = {
  en: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/en.json'), 'utf8')),
  ru: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/ru.json'), 'utf8')),
};
const artifacts = path.join(sourceDir, 'build/artifacts/monitoring-insight');
const HOUR = 3_600_000;
// The local calendar date `days` before now, as the date fields take it.
const dayBefore = (days) => {
  const d = new Date();
  d.setDate(d.getDate() - days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

const monitor = hourlyMonitor;

describe('the insight of the monitoring page', () => {
  const user = makeUser();
  const state = { failing: false };
  const upstream = http.createServer((request, response) => {
    const fail = state.failing && request.url.startsWith('/flaky');
    response.writeHead(fail ? 503 : 200, { 'content-type': 'application/json' });
    response.end(JSON.stringify({ ok: !fail }));
  });
  let base;
  let dravo;
  let browser;
  let page;
  const problems = [];
  let lang = 'en';
  const text = (key) => catalogue[lang][key];

  const row = (name) => page.locator('[role="treeitem"]', { has: page.locator('.monitor-tree__name', { hasText: new RegExp(`^${name}$`) }) });
  const folderRow = (name) => page.locator('[role="treeitem"][aria-expanded]', { hasText: new RegExp(`^\\s*${name}\\s*$`) });
  const panel = () => page.locator('.insight-panel');
  const failureRows = () => panel().locator('.failure-list__row');
  const diff = (figure) => panel().locator(`.insight-compare__table tr[data-figure="${figure}"] .insight-compare__diff`);
  const checksTile = () => panel().locator('.insight-tile--failures small');
  const token = (name) => page.evaluate((n) => { const probe = document.createElement('span'); probe.style.color = `var(${n})`; document.body.append(probe); const c = getComputedStyle(probe).color; probe.remove(); return c; }, name);

  async function openFolderInsight(name) {
    await folderRow(name).click({ button: 'right' });
    await page.getByRole('menuitem', { name: text('monitoring.insight.open') }).click();
    await panel().locator('.insight-panel__tiles').waitFor({ timeout: 30_000 });
  }

  async function showMonitor(name) {
    await row(name).click();
    await page.locator('.monitor-detail__name', { hasText: new RegExp(`^${name}$`) }).waitFor({ timeout: 30_000 });
  }

  async function choosePeriod(choice) {
    await panel().locator('.insight-panel__period').getByRole('radio', { name: text(`monitoring.period.${choice}`) }).click();
  }

  async function customPeriod(from, to) {
    await choosePeriod('custom');
    await panel().locator('.period-choice__from').fill(from);
    await panel().locator('.period-choice__to').fill(to);
    await within(30_000, `the period ${from} – ${to}`, async () => (await panel().getAttribute('data-from'))?.startsWith(from) && (await panel().locator('.ruvel-spinner').count()) === 0);
  }

  // The whole panel in a window tall enough to hold it, where a shortened cell can be judged, with
  // its screenshot; then the window as it was.
  async function inspectWhole(name) {
    await page.mouse.move(5, 5);
    const tall = await page.locator('.monitoring-page__content').evaluate((el) => el.scrollHeight + 60);
    await page.setViewportSize({ width: VIEWPORT.width, height: tall });
    await frames(page);
    await page.screenshot({ path: path.join(artifacts, `${name}.png`) });
    const { clipped, texts } = await page.evaluate(inspectTexts);
    const contrast = await page.evaluate(inspectContrast);
    await page.setViewportSize(VIEWPORT);
    return { clipped, texts, contrast };
  }

  before(async () => {
    base = await new Promise((resolve) => upstream.listen(0, '127.0.0.1', () => resolve(`http://127.0.0.1:${upstream.address().port}`)));
    fs.mkdirSync(artifacts, { recursive: true });
    ({ browser, page } = await launchChromium());
    page.on('pageerror', (error) => problems.push(error.message));
    dravo = start(user);
    await page.goto((await dravo.address).url);
    await page.locator('.welcome, .app-shell').first().waitFor();
    await core(page, 'LanguageService', 'Set', ['en']);
    const workspace = (await core(page, 'WorkspaceService', 'Create', [user.root, 'Orders API'])).directory;
    await page.locator('.app-shell').waitFor();
    const database = historyFile(user.root);
    await page.goto('about:blank');
    await stop(dravo);

    const uptime = path.join(workspace, 'monitors', 'uptime');
    fs.mkdirSync(path.join(uptime, 'shop'), { recursive: true });
    fs.mkdirSync(path.join(uptime, 'history'), { recursive: true });
    fs.writeFileSync(path.join(uptime, 'shop', 'Flaky.monitor.json'), JSON.stringify(monitor('flaky', 'Flaky', `${base}/flaky`)));
    fs.writeFileSync(path.join(uptime, 'shop', 'Steady.monitor.json'), JSON.stringify(monitor('steady', 'Steady', `${base}/steady`)));
    fs.writeFileSync(path.join(uptime, 'history', 'Archive.monitor.json'), JSON.stringify(monitor('archive', 'Archive', `${base}/archive`)));
    // Archive: a check an hour for 40 days, every eighth a 500 (cause 2, "server-error") without
    // an incident: 120 failures. Flaky: one failed check three hours ago, the rest up.
    const now = Date.now();
    sqlite(
      database,
      `BEGIN;
INSERT INTO monitor_keys ("key", monitor_id) VALUES (1, 'archive'), (2, 'flaky');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 960)
INSERT INTO monitor_checks (monitor, at, status, code, total, ttfb, cause, size)
SELECT 1, ${now - 2 * HOUR} - n.i * ${HOUR}, CASE WHEN n.i % 8 = 0 THEN 4 ELSE 1 END, CASE WHEN n.i % 8 = 0 THEN 500 ELSE 200 END,
       2000 + (n.i % 7) * 1000, 1500, CASE WHEN n.i % 8 = 0 THEN 2 ELSE 0 END, 20
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12)
INSERT INTO monitor_checks (monitor, at, status, code, total, ttfb, cause, size)
SELECT 2, ${now - 30 * 60_000} - n.i * ${20 * 60_000}, CASE WHEN n.i = 8 THEN 4 ELSE 1 END, CASE WHEN n.i = 8 THEN 503 ELSE 200 END,
       3000, 2000, CASE WHEN n.i = 8 THEN 2 ELSE 0 END, 20
FROM n;
${rebuildRollups()}
COMMIT;
`,
    );
    dravo = start(user);
    await page.goto((await dravo.address).url);
    await page.locator('.app-shell, .welcome').first().waitFor();
    if (await page.locator('.welcome').isVisible()) await core(page, 'WorkspaceService', 'Open', [workspace]);
    await page.locator('.app-shell').waitFor();
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await within(30_000, 'the folders in the tree', async () => (await folderRow('shop').isVisible()) && (await folderRow('history').isVisible()));
    // Steady and Archive are due at once, so their first planned checks come seconds after the
    // workspace opens; the tests count checks, so they wait for those, which leave nothing due
    // for an hour.
    const planned = `.timeout 5000
SELECT count(*) FROM monitor_checks c JOIN monitor_keys k ON k."key" = c.monitor
WHERE k.monitor_id IN ('steady', 'archive') AND c.at > ${now};`;
    await within(30_000, 'the first planned checks', async () => Number(sqlite(database, planned).trim()) >= 2);
  });

  after(async () => {
    await page?.screenshot({ path: path.join(artifacts, 'last.png'), fullPage: true }).catch(() => {});
    await browser?.close();
    await stop(dravo);
    upstream.close();
    user.remove();
  });

  test("a folder's insight shows the failing monitor's cells warning and down, and its one cause at 100 %", async () => {
    await folderRow('shop').click();
    await within(30_000, 'the monitors shown', async () => (await row('Flaky').isVisible()) && (await row('Steady').isVisible()));
    await showMonitor('Flaky');
    state.failing = true;
    for (let i = 0; i < 2; i++) {
      const before = await page.locator('.beat-list__row').count();
      await page.locator('.monitor-detail__check').click();
      await within(30_000, 'the failed check listed', async () => (await page.locator('.beat-list__row').count()) > before);
    }
    await page.locator('.monitor-detail__status[data-status="down"]').waitFor({ timeout: 30_000 });
    state.failing = false;

    await openFolderInsight('shop');
    await choosePeriod('week');
    await within(30_000, 'hour cells with a down one', async () => (await panel().locator('[data-target="flaky"] [data-state="down"]').count()) > 0);
    assert.equal(await panel().locator('.insight-panel__ribbon h3').innerText(), 'Status by hour');
    const flaky = panel().locator('[data-target="flaky"]');
    assert.ok((await flaky.locator('[data-state="warn"]').count()) >= 1, 'the seeded failure an hour without incident warns');
    const colours = await flaky.locator('.insight-ribbon__cells path').evaluateAll((paths) => paths.map((p) => `${p.dataset.state} ${getComputedStyle(p).fill}`));
    assert.ok(colours.includes(`warn ${await token('--ruvel-status-warning')}`), `warn colour: ${colours}`);
    assert.ok(colours.includes(`down ${await token('--ruvel-status-danger')}`), `down colour: ${colours}`);
    assert.equal(await panel().locator('[data-target="steady"] [data-state="warn"], [data-target="steady"] [data-state="down"]').count(), 0);

    const cause = panel().locator('.insight-panel__causes .insight-share');
    assert.equal(await cause.count(), 1);
    assert.equal(await cause.locator('.insight-share__name').innerText(), '5xx code');
    assert.equal(await cause.locator('.insight-share__value').innerText(), '100 %');
    await page.screenshot({ path: path.join(artifacts, 'folder-en-light.png'), fullPage: true });

    // The cause filter of a cause that never happened: the empty state.
    await panel().locator('.failure-list__cause select').selectOption('timeout');
    await panel().locator('.failure-list__empty').getByText('No failed checks match').waitFor({ timeout: 30_000 });
    await panel().locator('.failure-list__cause select').selectOption('server-error');
    await within(30_000, 'the three failures of the week', async () => (await failureRows().count()) === 3);
  });

  test('the figures say when they were taken, refresh on demand and as checks of the scope arrive', async () => {
    await openFolderInsight('shop');
    await choosePeriod('week');
    await within(30_000, 'the week', async () => (await panel().locator('.ruvel-spinner').count()) === 0);
    const taken = panel().locator('.insight-panel__taken');
    assert.match(await taken.innerText(), /^Figures as of \d\d:\d\d:\d\d$/);
    const calls = () => page.evaluate(() => window.__insights ?? 0);
    await page.evaluate(async () => {
      const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
      const t = (await import(link.href)).transport();
      const call = t.call.bind(t);
      t.call = async (s, m, args, options) => {
        if (m === 'Insight') window.__insights = (window.__insights ?? 0) + 1;
        return call(s, m, args, options);
      };
    });
    const before = await taken.innerText();
    await page.waitForTimeout(1100);
    await panel().locator('.insight-panel__refresh').click();
    await within(30_000, 'the figures taken again', async () => (await taken.innerText()) !== before);
    assert.equal(await calls(), 1);

    // Both monitors checked once more: the panel hears the checks and counts them by itself.
    const checks = async () => Number((await checksTile().innerText()).replace(/\D/g, ''));
    const counted = await checks();
    await core(page, 'MonitoringService', 'CheckFolder', ['shop']);
    await within(30_000, 'the new checks counted', async () => (await checks()) === counted + 2);
    assert.equal(await calls(), 2, 'one refresh for the checks heard');
  });

  test('dates after today are refused beside the pickers and the scope keeps its name', async () => {
    await openFolderInsight('history');
    const heading = await panel().locator('.insight-panel__name').innerText();
    assert.equal(heading, 'Folder history');
    await customPeriod(dayBefore(3), dayBefore(0));
    for (const field of ['.period-choice__from', '.period-choice__to', 'input.failure-list__from', 'input.failure-list__to']) {
      assert.equal(await panel().locator(field).getAttribute('type'), 'date', `${field} is a date picker`);
      assert.equal(await panel().locator(field).getAttribute('max'), dayBefore(0), `${field} offers no day after today`);
    }
    // Typed past the picker's end: said inline, nothing asked, the figures and the name stay.
    await panel().locator('.period-choice__to').fill(dayBefore(-1));
    await panel().locator('.period-choice__invalid[data-problem="future"]').getByText(text('monitoring.period.future')).waitFor();
    await panel().locator('input.failure-list__to').fill(dayBefore(-2));
    await panel().locator('.failure-list__invalid[data-problem="future"]').waitFor();
    await frames(page);
    assert.equal(await panel().locator('.ruvel-notice').count(), 0, 'no failure');
    assert.equal(await panel().locator('.insight-panel__name').innerText(), heading);
    assert.ok((await panel().getAttribute('data-from')).startsWith(dayBefore(3)), 'the last period stays');
    await panel().locator('input.failure-list__to').fill('');
  });

  test("a monitor's insight opened by keys takes the focus to its heading, and closed gives it to the detail's", async () => {
    const focused = () => page.evaluate(() => document.activeElement?.className ?? '');
    if (!(await row('Steady').isVisible())) await folderRow('shop').click();
    await showMonitor('Steady');
    await page.locator('.monitor-detail__insight').focus();
    await page.keyboard.press('Enter');
    await panel().locator('.insight-panel__tiles').waitFor({ timeout: 30_000 });
    await within(5000, 'the focus on the insight heading', async () => (await focused()).includes('insight-panel__name'));
    // Escape closes the panel from where the focus is.
    await page.keyboard.press('Escape');
    await panel().waitFor({ state: 'detached' });
    await within(5000, 'the focus on the detail heading', async () => (await focused()).includes('monitor-detail__name'));
    // So does its close button, by the mouse.
    await page.locator('.monitor-detail__insight').click();
    await panel().locator('.insight-panel__close').click();
    await panel().waitFor({ state: 'detached' });
    await within(5000, 'the focus on the detail heading again', async () => (await focused()).includes('monitor-detail__name'));
  });

  test('the latency chart draws neutral bars on a value axis with dates, and the keys read them out', async () => {
    await openFolderInsight('history');
    await choosePeriod('day');
    await within(30_000, 'the day', async () => (await panel().locator('.ruvel-spinner').count()) === 0);
    const chart = panel().locator('.insight-latency');
    const columns = chart.locator('.latency-bars__column');
    const n = await columns.count();
    assert.ok(n >= 1 && n <= 2, `a day is one or two calendar days: ${n}`);
    for (const box of await chart.locator('.latency-bars__bar').evaluateAll((bs) => bs.map((b) => b.getBoundingClientRect().width))) assert.ok(box <= 38, `a narrow bar: ${box}`);
    assert.deepEqual((await chart.locator('.latency-bars__tick').allInnerTexts()).map((x) => /\d/.test(x)), [true, true, true], 'three values on the axis');
    assert.match(await chart.locator('.latency-bars__date').first().innerText(), /\d{4}/);
    const [p50, p95] = await chart.locator('.latency-bars__bar').evaluateAll((bars) => [bars[0], bars[1]].map((b) => getComputedStyle(b).backgroundColor));
    assert.equal(p50, await token('--ruvel-text-tertiary'));
    assert.equal(p95, await token('--ruvel-text-primary'));

    await chart.locator('.latency-bars__column[tabindex="0"]').focus();
    await page.keyboard.press('End');
    assert.equal(await page.evaluate(() => document.activeElement === [...document.querySelectorAll('.latency-bars__column')].at(-1)), true);
    assert.match(await chart.locator('.latency-bars__readout').innerText(), /· p50 [\d.,]+\s\S+ · p95 [\d.,]+\s\S+$/);
  });

  test('a week of latency spreads its days over the chart, its dates never meet, and a difference of points keeps its unit whole', async () => {
    // The chart's columns, bars and dates as drawn, each date by its text's own box.
    const drawn = () =>
      panel()
        .locator('.insight-latency')
        .evaluate((el) => {
          const box = (node) => {
            const range = document.createRange();
            range.selectNodeContents(node);
            return range.getBoundingClientRect();
          };
          const plot = el.querySelector('.latency-bars__plot').getBoundingClientRect();
          const columns = [...el.querySelectorAll('.latency-bars__column')].map((c) => c.getBoundingClientRect());
          return {
            plot: [plot.left, plot.right],
            columns: [columns[0].left, columns.at(-1).right, columns.length],
            bars: [...el.querySelectorAll('.latency-bars__bar')].map((b) => b.getBoundingClientRect().width),
            dates: [...el.querySelectorAll('.latency-bars__date')].map((d) => [d.textContent, box(d).left, box(d).right]),
          };
        });
    try {
      for (const [language, width] of [
        ['en', 1600],
        ['ru', 1600],
        ['ru', VIEWPORT.width],
      ]) {
        lang = language;
        await switchLook(page, lang, 'light');
        await page.setViewportSize({ width, height: VIEWPORT.height });
        await openFolderInsight('history');
        await choosePeriod('week');
        await within(30_000, 'the week', async () => (await panel().locator('.ruvel-spinner').count()) === 0 && (await panel().locator('.insight-latency .latency-bars__column').count()) >= 7);
        await frames(page);
        const { plot, columns, bars, dates } = await drawn();
        const at = `${lang} at ${width} px`;
        assert.ok(columns[0] - plot[0] <= 2 && plot[1] - columns[1] <= 2, `${at}: ${columns[2]} columns from ${columns[0]} to ${columns[1]}, the plot from ${plot[0]} to ${plot[1]}`);
        assert.ok(bars.every((w) => w > 0 && w <= 38), `${at}: bars ${bars}`);
        assert.ok(dates.length >= 2, `${at}: dates ${JSON.stringify(dates)}`);
        for (let i = 1; i < dates.length; i++) assert.ok(dates[i - 1][2] + 4 <= dates[i][1], `${at}: ${JSON.stringify(dates[i - 1])} runs into ${JSON.stringify(dates[i])}`);
        assert.ok(dates.at(-1)[2] <= plot[1] + 1, `${at}: the last date ends past the chart`);
        if (lang === 'ru' && width === VIEWPORT.width) {
          // Both weeks hold checks: their availabilities differ by points, figure and unit on one line.
          await panel().locator('.insight-compare').getByRole('radio', { name: text('monitoring.insight.compare.previous') }).click();
          await within(30_000, 'the comparison', async () => /\d/.test(await diff('availability').innerText().catch(() => '')));
          const [shown, lines] = await diff('availability').evaluate((el) => {
            const range = document.createRange();
            range.selectNodeContents(el);
            return [el.textContent, new Set([...range.getClientRects()].map((b) => Math.round(b.top))).size];
          });
          assert.match(shown, /\d\u00a0п\.\u00a0п\.$/);
          assert.equal(lines, 1, shown);
        }
      }
    } finally {
      lang = 'en';
      await page.setViewportSize(VIEWPORT);
      await switchLook(page, 'en', 'light');
    }
  });

  test('a day reads one figure in the tree, on the card and in insight, and the tree names its period', async () => {
    await showMonitor('Flaky');
    const card = page.locator('.monitor-detail__card', { hasText: 'Uptime, 24 hours' }).locator('strong');
    await within(30_000, 'the day on the card', async () => /^\d+(\.\d\d)? %$/.test(await card.innerText()));
    const figure = row('Flaky').locator('.monitor-tree__uptime');
    await within(30_000, 'the same figure in the tree', async () => (await figure.innerText()) === (await card.innerText()));
    assert.equal(await figure.getAttribute('title'), text('monitoring.tree.uptime'));
    const day = await card.innerText();
    await openFolderInsight('shop');
    await choosePeriod('day');
    const ribbon = panel().locator('[data-target="flaky"] .insight-ribbon__share');
    await within(30_000, 'the same figure in insight', async () => (await ribbon.innerText()) === day);
  });

  test('a custom period of 15 days shows day cells and one of 32 days week columns; the comparison signs its differences', async () => {
    await openFolderInsight('history');
    await customPeriod(dayBefore(14), dayBefore(0));
    assert.equal(await panel().locator('.insight-panel__ribbon h3').innerText(), 'Status by day');
    assert.equal(await panel().locator('[data-target="archive"] .insight-ribbon__cells').getAttribute('data-cells'), '15');
    assert.equal(await panel().locator('.insight-latency').getAttribute('data-column'), 'day');
    await customPeriod(dayBefore(31), dayBefore(0));
    assert.equal(await panel().locator('.insight-latency').getAttribute('data-column'), 'week');
    assert.match(await panel().locator('.insight-latency figcaption').innerText(), /^Latency by week/);

    // 32 days against the 32 before: 8 of those lie in the seeded history, with fewer failures.
    await panel().locator('.insight-compare').getByRole('radio', { name: 'Compare with previous' }).click();
    await within(30_000, 'the comparison', async () => (await diff('failures').count()) === 1);
    assert.match(await diff('failures').innerText(), /^\+\d+$/);
    assert.notEqual(await diff('availability').innerText(), '—');
    // Dates long before any check: the figures one side lacks have no difference.
    await panel().locator('.insight-compare').getByRole('radio', { name: 'Compare with dates' }).click();
    await panel().locator('input.insight-compare__from').fill('2020-01-01');
    await panel().locator('input.insight-compare__to').fill('2020-01-31');
    await within(30_000, 'the empty side', async () => (await diff('availability').innerText()) === '—');
    assert.equal(await diff('p95').innerText(), '—');
    assert.match(await diff('failures').innerText(), /^\+\d+$/);
    await page.screenshot({ path: path.join(artifacts, 'history-en-light.png'), fullPage: true });
  });

  test('120 failures page as 50, 50 and 20 rows, none repeated, and a row opens its check', async () => {
    // Each answer of the page's own Failures calls: the `before` it sent and the rows it got.
    await page.evaluate(async () => {
      const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
      const t = (await import(link.href)).transport();
      const call = t.call.bind(t);
      window.__pages = [];
      t.call = async (s, m, args, options) => {
        const out = await call(s, m, args, options);
        if (m === 'Failures') window.__pages.push({ filter: JSON.stringify(args[1]), before: args[2], rows: out.map((b) => b.id) });
        return out;
      };
    });
    await choosePeriod('all');
    const list = panel().locator('.failure-list__rows');
    await within(30_000, 'the first page', async () => (await failureRows().count()) > 0);
    await within(30_000, 'every page', async () => {
      await list.evaluate((el) => (el.scrollTop = el.scrollHeight));
      return (await panel().locator('.failure-list__more').count()) === 0 && (await panel().locator('.failure-list__count').innerText()).startsWith('120 ');
    });
    // An answer for the period shown before may still arrive once the hook is in: only the
    // pages of the period chosen count.
    const heard = await page.evaluate(() => window.__pages);
    const pages = heard.filter((p) => p.filter === heard.at(-1).filter);
    assert.deepEqual(pages.map((p) => p.rows.length), [50, 50, 20]);
    assert.deepEqual(pages.map((p) => p.before), [0, pages[0].rows[49], pages[1].rows[49]], 'each page from the last row before it');
    assert.equal(new Set(pages.flatMap((p) => p.rows)).size, 120, 'none repeated');
    // Rows are virtual: all of them, scrolled through, are the 120 of the pages.
    const ids = new Set();
    for (let top = 0; top <= 120 * 46; top += 150) {
      await list.evaluate((el, y) => (el.scrollTop = y), top);
      await frames(page);
      for (const id of await failureRows().evaluateAll((rows) => rows.map((r) => r.dataset.beat))) ids.add(Number(id));
    }
    assert.deepEqual([...ids].sort(), pages.flatMap((p) => p.rows).sort());

    await list.evaluate((el) => (el.scrollTop = 0));
    await frames(page);
    await failureRows().locator(`xpath=self::*[@data-beat="${pages[0].rows[0]}"]`).focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.locator('.beat-exchange').waitFor({ timeout: 30_000 });
    // Row elements are reused in any order: the second row by its check's id.
    assert.equal(await panel().locator(`.failure-list__row[data-beat="${pages[0].rows[1]}"]`).getAttribute('aria-selected'), 'true');
  });

  test('a chain made a monitor from its editor and broken at step 2 marks step 2 as the worst', async () => {
    const closed = await freePort();
    const request = async (name, url) => {
      const draft = await core(page, 'ClientService', 'NewRequest', [name]);
      return core(page, 'ClientService', 'SaveRequest', ['Cart calls', { ...draft, name, url }]);
    };
    await core(page, 'ClientService', 'CreateFolder', ['', 'Cart calls']);
    const first = await request('List carts', `${base}/carts`);
    const second = await request('Pay', `http://127.0.0.1:${closed}/pay`);
    const step = (requestId) => ({ id: '', requestId, pauseMs: 0, until: null, repeat: null, override: null, expect: [] });
    await core(page, 'ChainService', 'Save', ['', { id: '', name: 'Checkout', saveTo: 'run', auth: null, steps: [step(first.id), step(second.id)] }]);

    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
    await page.getByRole('radio', { name: 'Collections' }).click();
    await page.locator('.collection-tree [role="treeitem"]', { hasText: 'Checkout' }).last().click();
    await page.locator('.chain-tab__header').getByText('2 steps', { exact: false }).waitFor();
    await page.getByRole('button', { name: text('chains.header.actions') }).click();
    await page.getByRole('menuitem', { name: new RegExp(`^${text('client.monitoring.add.label')}`) }).click();
    await page.waitForURL(/#\/monitoring/);
    await within(30_000, 'the chain monitor in the tree, selected', async () => (await row('Checkout').getAttribute('aria-selected')) === 'true');

    // A retry may come first: checked until the chain is down and its break an incident.
    await within(60_000, 'the chain down', async () => {
      if ((await page.locator('.monitor-detail__status[data-status="down"]').count()) === 1) return true;
      if (await page.locator('.monitor-detail__check').isEnabled()) await page.locator('.monitor-detail__check').click();
      return false;
    });
    await page.locator('.monitor-detail__insight').click();
    const steps = panel().locator('.chain-insight__step');
    await within(30_000, 'the steps of the chain', async () => (await steps.count()) === 2);
    assert.equal(await panel().locator('.chain-insight__step[data-worst="true"]').getAttribute('data-step'), '2');
    assert.equal(await steps.nth(1).locator('.chain-insight__worst').innerText(), 'worst');
    assert.equal(await panel().locator('.chain-insight__break').count(), 1);
    // Every check failed before a timing: the latency says so beside the count of checks.
    assert.match(await checksTile().innerText(), /^of [1-9]\d* checks?$/);
    assert.equal(await panel().locator('.insight-latency .latency-bars__empty').innerText(), text('monitoring.insight.latency.all-failed'));
  });

  test('in Russian and dark no English of the catalogue is left, texts fit and keep their contrast', async () => {
    const english = new Set(
      Object.entries(catalogue.en)
        .filter(([key, value]) => key.startsWith('monitoring.insight.') && typeof value === 'string' && catalogue.ru[key] !== value && !value.includes('{'))
        .map(([, value]) => value),
    );
    for (const [language, appearance] of LOOKS) {
      lang = language;
      await switchLook(page, lang, appearance);
      await openFolderInsight('shop');
      await choosePeriod('week');
      await panel().locator('.insight-compare').getByRole('radio', { name: text('monitoring.insight.compare.previous') }).click();
      await panel().locator('.insight-compare__table').waitFor({ timeout: 30_000 });
      await within(30_000, 'the failures', async () => (await failureRows().count()) > 0);
      const { clipped, texts, contrast } = await inspectWhole(`folder-${lang}-${appearance}`);
      assert.deepEqual(clipped, [], `${lang}-${appearance}: clipped texts`);
      assert.deepEqual(contrast, [], `${lang}-${appearance}: contrast`);
      if (lang === 'ru') {
        assert.deepEqual(texts.filter((x) => english.has(x)), [], `${appearance}: English left`);
        assert.equal(await panel().locator('.insight-panel__causes [data-cause="server-error"] .insight-share__name').innerText(), 'Код 5xx');
        // A host never breaks inside its port, even beside the widest tree pane: each server is one
        // line, cut whole into its tooltip.
        const splitter = page.getByRole('separator', { name: text('monitoring.tree.resize') });
        for (let i = 0; i < 16; i++) await splitter.press('ArrowRight');
        const servers = await panel()
          .locator('.insight-panel__servers .insight-share__name')
          .evaluateAll((names) =>
            names.map((el) => {
              const range = document.createRange();
              range.selectNodeContents(el);
              return [el.textContent, el.title, new Set([...range.getClientRects()].map((box) => Math.round(box.top))).size];
            }),
          );
        assert.ok(servers.some(([name]) => /^127\.0\.0\.1:\d+$/.test(name)) && servers.every(([name, title, lines]) => title === name && lines === 1), JSON.stringify(servers));
        // The narrowest tree pane keeps the count inside it.
        for (let i = 0; i < 22; i++) await splitter.press('ArrowLeft');
        const [count, pane] = await Promise.all(['.monitoring-page__count', '.monitoring-page__panel'].map((s) => page.locator(s).evaluate((el) => el.getBoundingClientRect().right)));
        assert.ok(count <= pane, `the count ends at ${count}, the pane at ${pane}: ${await page.locator('.monitoring-page__toolbar').evaluate((el) => [...el.children].map((c) => `${c.className}:${Math.round(c.getBoundingClientRect().left)}+${Math.round(c.getBoundingClientRect().width)}`).join(' '))}`);
        assert.equal(await page.locator('.monitoring-page__count').getAttribute('title'), await page.locator('.monitoring-page__count').textContent());
        await splitter.press('Enter');
      }
      await showMonitor('Checkout');
      await page.locator('.monitor-detail__insight').click();
      await panel().locator('.chain-insight__step').first().waitFor({ timeout: 30_000 });
      const chain = await inspectWhole(`chain-${lang}-${appearance}`);
      assert.deepEqual(chain.clipped, [], `${lang}-${appearance}: clipped texts of the chain`);
      assert.deepEqual(chain.contrast, [], `${lang}-${appearance}: contrast of the chain`);
      if (lang === 'ru') assert.deepEqual(chain.texts.filter((x) => english.has(x)), [], `${appearance}: English left in the chain`);
    }
    lang = 'en';
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});

// A workspace of 6,000 targets: 1,500 paused monitors on the four stands of their folder. Every
// standard period shows the insight of the folder and its comparison, a virtual ribbon whose rows
// far down get their cells as they are scrolled to, and plans the folder's report; the week's is
// saved.
describe('the insight of a workspace of 6,000 targets', () => {
  const user = makeUser();
  const MONITORS = 1500;
  const STANDS = 4;
  let run;
  let browser;
  let page;
  let problems = [];

  const panel = () => page.locator('.insight-panel');
  const ribbon = () => panel().locator('.insight-ribbon');
  const dialog = () => page.locator('[role="dialog"]', { has: page.locator('.report-dialog__body') });
  const settled = () => within(120_000, 'the insight answered', async () => (await panel().locator('.ruvel-spinner').count()) === 0 && (await panel().getAttribute('data-from')) !== null);

  before(async () => {
    let workspaceDir;
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Fleet' }));
    const fleet = path.join(workspaceDir, 'monitors', 'uptime', 'fleet');
    fs.mkdirSync(fleet, { recursive: true });
    const stands = Array.from({ length: STANDS }, (_, s) => ({ environmentId: `stand-${s}`, scheduled: false }));
    fs.writeFileSync(path.join(fleet, 'folder.json'), JSON.stringify({ version: 1, stands }));
    for (let i = 0; i < MONITORS; i++) {
      const id = `m${String(i).padStart(4, '0')}`;
      fs.writeFileSync(path.join(fleet, `${id}.monitor.json`), JSON.stringify({ ...hourlyMonitor(id, `Service ${id.slice(1)}`, `https://s${i}.example.com/health`), paused: true }));
    }
    await page.evaluate(() => (location.hash = '#/monitoring'));
    const folder = page.locator('[role="treeitem"][aria-expanded]', { hasText: /^\s*fleet\s*$/ });
    await within(60_000, 'the folder in the tree', () => folder.isVisible());
    await within(60_000, 'every monitor read', async () => (await core(page, 'MonitoringService', 'PlanReport', [{ kind: 'folder', id: 'fleet', environmentId: '' }, { kind: 'day', from: '', to: '' }])).targets === MONITORS * STANDS);
    await folder.click({ button: 'right' });
    await page.getByRole('menuitem', { name: catalogue.en['monitoring.insight.open'] }).click();
    await panel().locator('.insight-panel__tiles').waitFor({ timeout: 120_000 });
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    user.remove();
  });

  test('every standard period shows the folder, its comparison, the cells of rows far down and its report', async () => {
    const days = (n) => {
      const d = new Date();
      d.setDate(d.getDate() - n);
      return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    };
    await panel().locator('.insight-compare').getByRole('radio', { name: 'Compare with previous' }).click();
    for (const [choice, cell] of [['day', 'hour'], ['week', 'hour'], ['month', 'day'], ['custom', 'hour']]) {
      const radio = panel().locator('.insight-panel__period').getByRole('radio', { name: catalogue.en[`monitoring.period.${choice}`] });
      await radio.click();
      if (choice === 'custom') {
        // Fourteen whole dates before yesterday: the longest period of hour cells.
        await panel().locator('.period-choice__from').fill(days(15));
        await panel().locator('.period-choice__to').fill(days(2));
        await within(60_000, 'the 14 dates asked', async () => (await panel().getAttribute('data-from'))?.startsWith(days(15)));
      }
      await settled();
      assert.equal(await panel().locator('.ruvel-notice').count(), 0, `${choice}: no failure`);
      assert.equal(await panel().locator('.insight-panel__ribbon h3').innerText(), catalogue.en[`monitoring.insight.cells.${cell}`], choice);
      await within(60_000, `${choice}: the comparison`, async () => (await panel().locator('.insight-compare__table').count()) === 1);
      // Virtual: a few dozen rows of the 6,000 in the document, each with a whole strip.
      const rows = ribbon().locator('.insight-ribbon__row');
      assert.ok((await rows.count()) <= 40, `${choice}: ${await rows.count()} rows in the document`);
      const first = Number(await rows.first().locator('.insight-ribbon__cells').getAttribute('data-cells'));
      assert.ok(first >= 24, `${choice}: ${first} cells`);
      for (const at of [MONITORS * STANDS - 1, 4500]) {
        await ribbon().evaluate((el, y) => (el.scrollTop = y), at * 24);
        const row = ribbon().locator(`.insight-ribbon__row[data-target="m${String(Math.floor(at / STANDS)).padStart(4, '0')}~stand-${at % STANDS}"]`);
        await within(60_000, `${choice}: the cells of row ${at}`, async () => Number(await row.locator('.insight-ribbon__cells').getAttribute('data-cells')) === first);
      }
      await ribbon().evaluate((el) => (el.scrollTop = 0));

      await panel().locator('.insight-panel__report').click();
      await within(60_000, `${choice}: the plan`, async () => (await dialog().locator('.report-dialog__monitors').count()) === 1 && (await dialog().locator('.report-dialog__monitors').innerText()) === '1,500 monitors, 6,000 targets');
      if (choice === 'week') {
        const into = path.join(user.root, 'downloads');
        fs.mkdirSync(into, { recursive: true });
        const saved = [];
        const onDownload = (download) => saved.push(download.saveAs(path.join(into, download.suggestedFilename())).then(() => path.join(into, download.suggestedFilename())));
        page.on('download', onDownload);
        await dialog().locator('.report-dialog__save').click();
        await dialog().locator('.report-dialog__sha').waitFor({ timeout: 120_000 });
        // The browser may tell of the two downloads after the dialog shows the result.
        await within(30_000, 'the HTML and the CSV downloaded', () => saved.length >= 2);
        page.off('download', onDownload);
        const html = (await Promise.all(saved)).find((name) => name.endsWith('.html'));
        assert.ok(fs.readFileSync(html, 'utf8').includes('Service 1499'), 'the last monitor in the report');
      }
      await page.keyboard.press('Escape');
      await within(5000, 'the dialog closed', async () => (await dialog().count()) === 0);
    }
    // Keys move along the ribbon to its last row, which gets its cells.
    await ribbon().locator('.insight-ribbon__row[tabindex="0"]').focus();
    await page.keyboard.press('End');
    const last = ribbon().locator(`.insight-ribbon__row[data-target="m${MONITORS - 1}~stand-${STANDS - 1}"]`);
    assert.equal(await last.evaluate((el) => el === document.activeElement), true);
    await within(60_000, 'the last row’s cells', async () => Number(await last.locator('.insight-ribbon__cells').getAttribute('data-cells')) > 0);
    assert.deepEqual(problems, []);
  });

  test('in Russian the toolbar shows the count of 1,500 monitors whole beside the tree of the default width', async () => {
    await switchLook(page, 'ru', 'light');
    try {
      const count = page.locator('.monitoring-page__count');
      await within(10_000, 'the Russian count', async () => (await count.innerText()) === '1500 мониторов');
      await frames(page);
      const [scroll, client] = await count.evaluate((el) => [el.scrollWidth, el.clientWidth]);
      assert.ok(scroll <= client, `the count is cut: ${scroll} px in ${client} px`);
    } finally {
      await switchLook(page, 'en', 'light');
    }
  });

  // The wheel scrolls a focused row far out of the virtual list's window: the focus stays on that
  // row and the arrows go on from it, in the ribbon and in the tree alike.
  test('the focus stays on its row while the wheel scrolls it away, and the arrows go on from it', async () => {
    const target = (at) => `m${String(Math.floor(at / STANDS)).padStart(4, '0')}~stand-${at % STANDS}`;
    const focusedTarget = () => page.evaluate(() => document.activeElement?.dataset.target ?? document.activeElement?.tagName);
    await ribbon().evaluate((el) => (el.scrollTop = 0));
    await ribbon().locator(`.insight-ribbon__row[data-target="${target(0)}"]`).focus();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focusedTarget(), target(2));
    const box = await ribbon().boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 8; i++) await page.mouse.wheel(0, 1200);
    await within(10_000, 'the ribbon scrolled far down', async () => (await ribbon().evaluate((el) => el.scrollTop)) > 200 * 24);
    await frames(page);
    assert.equal(await focusedTarget(), target(2), 'the focus on its row');
    await page.keyboard.press('ArrowDown');
    await within(5000, 'the next row focused', async () => (await focusedTarget()) === target(3));
    const shown = await ribbon().evaluate((el, id) => {
      const row = el.querySelector(`[data-target="${id}"]`).getBoundingClientRect();
      const view = el.getBoundingClientRect();
      return row.top >= view.top - 1 && row.bottom <= view.bottom + 1;
    }, target(3));
    assert.ok(shown, 'the next row scrolled into view');

    // The tree: the fleet's monitors open, the third focused, then the wheel.
    const tree = page.locator('.monitor-tree .ruvel-virtual');
    const fleet = page.locator('.monitor-tree [role="treeitem"][aria-expanded]', { hasText: /^\s*fleet\s*$/ });
    if ((await fleet.getAttribute('aria-expanded')) === 'false') {
      await fleet.focus();
      await page.keyboard.press('ArrowRight');
    }
    await page.locator('.monitor-tree [data-tree-id="m0001"]').waitFor();
    await page.locator('.monitor-tree [data-tree-id="m0001"]').focus();
    await page.keyboard.press('ArrowDown');
    const treeFocus = () => page.evaluate(() => document.activeElement?.dataset.treeId ?? document.activeElement?.tagName);
    assert.equal(await treeFocus(), 'm0002');
    const treeBox = await tree.boundingBox();
    await page.mouse.move(treeBox.x + treeBox.width / 2, treeBox.y + treeBox.height / 2);
    for (let i = 0; i < 8; i++) await page.mouse.wheel(0, 1200);
    await within(10_000, 'the tree scrolled far down', async () => (await tree.evaluate((el) => el.scrollTop)) > 200 * 30);
    await frames(page);
    assert.equal(await treeFocus(), 'm0002', 'the focus on its tree row');
    await page.keyboard.press('ArrowDown');
    await within(5000, 'the next tree row focused', async () => (await treeFocus()) === 'm0003');
    assert.deepEqual(problems, []);
  });
});

// A team workspace whose folders hold monitors of the same name: the tree's search results and
// the insight ribbon name each one's folder, muted in the row's own line, in both languages; the
// rows keep their height and the names that do not repeat stand alone.
describe('monitors of the same name in a team workspace', () => {
  const user = makeUser();
  const FOLDERS = ['team/alpha', 'team/beta'];
  let run;
  let browser;
  let page;
  let problems = [];

  const results = () => page.locator('.monitor-tree [role="treeitem"]');
  const panel = () => page.locator('.insight-panel');
  // Each row's name with its folder, or null, and its height.
  const rowsOf = (rows, name, folder) =>
    rows.evaluateAll(
      (items, [name, folder]) => items.map((item) => [item.querySelector(name).textContent.trim(), item.querySelector(folder)?.textContent.trim() ?? null, item.getBoundingClientRect().height]),
      [name, folder],
    );

  before(async () => {
    let workspaceDir;
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Media' }));
    const uptime = path.join(workspaceDir, 'monitors', 'uptime');
    const write = (folder, id, name) => {
      fs.mkdirSync(path.join(uptime, folder), { recursive: true });
      fs.writeFileSync(path.join(uptime, folder, `${id}.monitor.json`), JSON.stringify({ ...hourlyMonitor(id, name, `https://${id}.example.com/health`), paused: true }));
    };
    write('', 'top-media', 'media 07');
    for (const [i, folder] of FOLDERS.entries()) write(folder, `media-${i}`, 'media 07');
    write('team/beta', 'media-other', 'media 08');
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await within(30_000, 'the monitors in the tree', async () => (await page.locator('.monitoring-page__count').innerText()) === '4 monitors');
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    user.remove();
  });

  test('search results and the insight ribbon name the folders of repeated names, in English and Russian', async () => {
    const search = page.locator('.monitoring-page__search input');
    await search.fill('media');
    await within(10_000, 'the search results', async () => (await results().count()) === 4);
    const top = { en: 'top level', ru: 'верхний уровень' };
    for (const lang of ['en', 'ru']) {
      await switchLook(page, lang, 'light');
      await within(10_000, `${lang}: the top level named`, async () => (await results().filter({ hasText: top[lang] }).count()) === 1);
      const rows = await rowsOf(results(), '.monitor-tree__name', '.monitor-tree__folder');
      assert.deepEqual(
        rows.map(([name, folder]) => [name, folder]).sort(),
        [['media 07', 'team/alpha'], ['media 07', 'team/beta'], ['media 07', top[lang]], ['media 08', null]],
        lang,
      );
      assert.ok(rows.every(([, , height]) => height === rows[0][2]), `${lang}: one row height ${JSON.stringify(rows)}`);
      const fits = await results().locator('.monitor-tree__folder').evaluateAll((items) => items.every((el) => el.getBoundingClientRect().height <= el.closest('[role="treeitem"]').getBoundingClientRect().height));
      assert.ok(fits, `${lang}: each folder in its row's line`);
    }
    await switchLook(page, 'en', 'light');
    await search.fill('');

    // The team folder's insight: the two of the same name each with its folder.
    const team = page.locator('.monitor-tree [role="treeitem"][aria-expanded]', { hasText: /^\s*team\s*$/ });
    await team.click({ button: 'right' });
    await page.getByRole('menuitem', { name: catalogue.en['monitoring.insight.open'] }).click();
    const ribbon = panel().locator('.insight-ribbon__row');
    await within(30_000, 'the ribbon', async () => (await ribbon.count()) === 3);
    for (const lang of ['en', 'ru']) {
      await switchLook(page, lang, 'light');
      await within(10_000, `${lang}: the ribbon again`, async () => (await ribbon.count()) === 3);
      const rows = await rowsOf(ribbon, '.insight-ribbon__label', '.insight-ribbon__folder');
      assert.deepEqual(rows.map(([name, folder]) => [name, folder]).sort(), [['media 07', 'team/alpha'], ['media 07', 'team/beta'], ['media 08', null]], lang);
      assert.ok(rows.every(([, , height]) => height === 24), `${lang}: 24 px rows ${JSON.stringify(rows)}`);
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
