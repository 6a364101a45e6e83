// The monitoring report dialog in headless Chromium against the real core and a loopback upstream:
// a folder with checked history shows its plan with the estimate the core gives, the period
// choice plans again (custom dates and everything), the dialog is driven by keys and gives the
// focus back; the save passes forward through its stages and leaves the HTML and CSV pair whose
// CSV sum is shown; the HTML of two months, opened in Chromium, titles its band of day cells by
// day, keeps every axis label whole and its column headers at 4.5:1; the same in Russian and both
// themes with screenshots.
//
// Saving needs the save dialog: a tab without the program's window gets the files as downloads,
// and the program can neither open nor show them there.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, afterEach, before, describe, test } from 'node:test';

import en from '../resources/l10n/en.json' with { type: 'json' };
import ru from '../resources/l10n/ru.json' with { type: 'json' };
import { LOOKS, core, frames, inspectContrast, inspectTexts, openProgram, switchLook } from './frontend.mjs';
import { hourlyMonitor } from './history_support.mjs';
import { makeUser, sourceDir, stop, within } from './support.mjs';

const artifacts = path.join(sourceDir, 'build/artifacts/monitoring-reports');
// What the core says when it has no save or open dialog to show.
const noDialogs = ['core.desktop.window.error.no-dialogs', 'api.file-saver.error.unavailable', 'api.shell.error.unavailable'].map((k) => en[k].toLowerCase());

function upstream() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify({ path: request.url, ok: true }));
  });
  const listening = new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
  return { server, listening };
}

const englishTexts = new Set(
  Object.entries(en)
    .filter(([k, v]) => !k.startsWith('@') && typeof v === 'string' && ru[k] !== v && !/[{}]/.test(v) && v.length > 3)
    .map(([, v]) => v),
);

describe('the monitoring report dialog', () => {
  const user = makeUser();
  const peer = upstream();
  let problems = [];
  let run;
  let browser;
  let page;

  const dialog = () => page.locator('[role="dialog"]', { has: page.locator('.report-dialog__body') });
  const folderRow = (name) => page.locator('[role="treeitem"][aria-expanded]', { hasText: new RegExp(`^\\s*${name}\\s*$`) });
  const plan = (period) => core(page, 'MonitoringService', 'PlanReport', [{ kind: 'folder', id: 'shop', environmentId: '' }, period]);
  const checks = (n) => new Intl.NumberFormat('en-US').format(n);
  // Save waits for the plan of the period chosen last: the plan shown, no longer asked for.
  const planned = () => dialog().locator('.report-dialog__plan:not([aria-busy])').waitFor();
  // The local calendar date `days` before now, as the date pickers take it.
  const dayBefore = (days) => {
    const d = new Date();
    d.setDate(d.getDate() - days);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  };

  /** Saves the report of the dialog's period through the tab's downloads; the HTML's path. */
  async function saveReport(into) {
    fs.mkdirSync(into, { recursive: true });
    const saved = [];
    const onDownload = (download) => saved.push(download.saveAs(path.join(into, download.suggestedFilename())).then(() => path.join(into, download.suggestedFilename())));
    page.on('download', onDownload);
    try {
      await dialog().locator('.report-dialog__save').click();
      await dialog().locator('.report-dialog__sha').waitFor({ timeout: 60_000 });
      // The browser may tell of the two downloads after the dialog shows the result.
      await within(30_000, 'the HTML and the CSV downloaded', () => saved.length >= 2);
      return (await Promise.all(saved)).find((n) => n.endsWith('.html'));
    } finally {
      page.off('download', onDownload);
    }
  }

  async function openReport(label = 'Report…') {
    await folderRow('shop').focus();
    await page.keyboard.press('Shift+F10');
    const item = page.getByRole('menuitem', { name: label, exact: true });
    await item.waitFor();
    await item.focus();
    await page.keyboard.press('Enter');
    await dialog().locator('.report-dialog__estimate').waitFor();
  }

  before(async () => {
    const port = await peer.listening;
    let workspaceDir;
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Shop API' }));
    const uptime = path.join(workspaceDir, 'monitors', 'uptime', 'shop');
    fs.mkdirSync(uptime, { recursive: true });
    fs.writeFileSync(path.join(uptime, 'Orders.monitor.json'), JSON.stringify(hourlyMonitor('orders', 'Orders', `http://127.0.0.1:${port}/orders`)));
    fs.writeFileSync(path.join(uptime, 'Stock.monitor.json'), JSON.stringify(hourlyMonitor('stock', 'Stock', `http://127.0.0.1:${port}/stock`)));
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await page.locator('.monitoring-page').waitFor();
    await within(30_000, 'the folder in the tree', () => folderRow('shop').isVisible());
    // History: the folder checked a few times over.
    for (let i = 0; i < 4; i++) await core(page, 'MonitoringService', 'CheckFolder', ['shop']);
  });

  // A test that failed midway leaves its dialog or panel open: the next starts on a fresh page.
  afterEach(async () => {
    const left = page.locator('[role="dialog"], .insight-panel');
    if ((await left.count()) === 0) return;
    // Closing the dialog also stops a save that is still running.
    if (await dialog().count()) await dialog().locator('.ruvel-dialog__close').click().catch(() => {});
    await page.reload();
    await page.locator('.monitoring-page').waitFor();
    await within(30_000, 'the folder in the tree', () => folderRow('shop').isVisible());
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    peer.server.close();
    user.remove();
  });

  test('a folder with history shows the plan and estimate, and each period plans again', async () => {
    await openReport();
    const week = await plan({ kind: 'week', from: '', to: '' });
    assert.ok(week.checks >= 8, `the seeded checks are planned (${week.checks})`);
    assert.equal(await dialog().locator('.report-dialog__name').innerText(), week.name);
    assert.equal(await dialog().locator('.report-dialog__monitors').innerText(), '2 monitors, 2 targets');
    assert.match(await dialog().locator('.report-dialog__estimate').innerText(), new RegExp(`^about ${checks(week.checks)} checks, CSV about \\d`));

    // Dates long before the history: nothing to report; everything: all of it.
    await dialog().getByRole('radio', { name: 'Dates' }).click();
    await dialog().locator('.period-choice__from').fill('2020-01-01');
    await dialog().locator('.period-choice__to').fill('2020-01-31');
    await within(15_000, 'the custom plan', async () => /^about 0 checks/.test(await dialog().locator('.report-dialog__estimate').innerText()));
    // The period in the one range style of dates with times.
    assert.match(await dialog().locator('.report-dialog__period').innerText(), /^Jan 1, 2020, 00:00 – (Jan 31, 2020, 23:59|Feb 1, 2020, 00:00)$/);
    // Out of order, or ending after today, the dates are refused before the core sees them, and
    // the period they replace is not saved in their name.
    const save = dialog().locator('.report-dialog__save');
    await planned();
    assert.equal(await save.isDisabled(), false);
    await dialog().locator('.period-choice__from').fill('2020-02-15');
    await dialog().locator('.period-choice__invalid[data-problem="reversed"]').waitFor();
    assert.equal(await save.isDisabled(), true, 'Save with reversed dates');
    // The plan of the earlier period is not shown beside dates that are none.
    assert.equal(await dialog().locator('.report-dialog__plan').count(), 0, 'a plan beside reversed dates');
    await dialog().locator('.period-choice__from').fill('2020-01-01');
    await dialog().locator('.period-choice__invalid').waitFor({ state: 'detached' });
    await planned();
    assert.equal(await save.isDisabled(), false);
    await dialog().locator('.period-choice__to').fill(dayBefore(-1));
    await dialog().locator('.period-choice__invalid[data-problem="future"]').waitFor();
    assert.equal(await save.isDisabled(), true, 'Save with a future end');
    await dialog().getByRole('radio', { name: 'Everything' }).click();
    const all = await plan({ kind: 'all', from: '', to: '' });
    await within(15_000, 'the plan of everything', async () =>
      (await dialog().locator('.report-dialog__estimate').innerText()).startsWith(`about ${checks(all.checks)} checks`),
    );
    assert.ok(all.checks >= week.checks);
    await planned();
    assert.equal(await save.isDisabled(), false);

    // Keys: Escape closes and the focus is back on the folder row.
    await page.keyboard.press('Escape');
    await within(5000, 'the dialog closed', async () => (await dialog().count()) === 0);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'treeitem');
  });

  test('a monitor opens the report of itself', async () => {
    const orders = page.locator('[role="treeitem"]', { hasText: /^\s*Orders/ }).first();
    if (!(await orders.isVisible())) await folderRow('shop').click();
    await orders.click();
    await page.locator('.monitor-detail__report').click();
    await dialog().locator('.report-dialog__estimate').waitFor();
    assert.equal(await dialog().locator('.report-dialog__monitors').innerText(), '1 monitor, 1 target');
    await page.keyboard.press('Escape');
    await within(5000, 'the dialog closed', async () => (await dialog().count()) === 0);
  });

  test("a host's insight opens the report of the host over the insight's period", async () => {
    const orders = page.locator('[role="treeitem"]', { hasText: /^\s*Orders/ }).first();
    if (!(await orders.isVisible())) await folderRow('shop').click();
    await orders.click();
    const hostInsight = page.locator('.monitor-detail__host-insight');
    const host = (await hostInsight.getAttribute('aria-label')).replace(/^Insight of /, '');
    await hostInsight.click();
    const panel = page.locator('.insight-panel[data-scope="host"]');
    await panel.locator('.insight-panel__tiles').waitFor({ timeout: 30_000 });
    await panel.getByRole('radio', { name: 'Everything' }).click();
    await within(30_000, 'the insight of everything', async () => (await panel.locator('.ruvel-spinner').count()) === 0);

    await panel.locator('.insight-panel__report').focus();
    await page.keyboard.press('Enter');
    await dialog().locator('.report-dialog__estimate').waitFor();
    const all = await core(page, 'MonitoringService', 'PlanReport', [{ kind: 'host', id: host, environmentId: '' }, { kind: 'all', from: '', to: '' }]);
    assert.ok(all.checks >= 8, `the host's checks are planned (${all.checks})`);
    assert.equal(await dialog().getByRole('radio', { name: 'Everything' }).getAttribute('aria-checked'), 'true');
    assert.equal(await dialog().locator('.report-dialog__name').innerText(), all.name);
    assert.equal(await dialog().locator('.report-dialog__monitors').innerText(), '2 monitors, 2 targets');
    assert.match(await dialog().locator('.report-dialog__estimate').innerText(), new RegExp(`^about ${checks(all.checks)} checks, CSV about \\d`));

    await page.keyboard.press('Escape');
    await within(5000, 'the dialog closed', async () => (await dialog().count()) === 0);
    await panel.locator('.insight-panel__close').click();
  });

  test('saving passes forward through its stages and leaves the pair with the shown CSV sum', async () => {
    const into = path.join(user.root, 'downloads');
    fs.mkdirSync(into, { recursive: true });
    const saved = [];
    const onDownload = (download) => saved.push(download.saveAs(path.join(into, download.suggestedFilename())).then(() => download.suggestedFilename()));
    page.on('download', onDownload);
    try {
      await openReport();
      await dialog().getByRole('radio', { name: 'Everything' }).click();
      // Every stage the dialog shows, in order.
      await page.evaluate(() => {
        window.reportStages = [];
        new MutationObserver(() => {
          const stage = document.querySelector('.report-dialog__stage')?.dataset.stage;
          if (stage !== undefined && window.reportStages.at(-1) !== stage) window.reportStages.push(stage);
        }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['data-stage'] });
      });
      await dialog().locator('.report-dialog__save').click();
      const outcome = await within(60_000, 'the report saved or refused', async () => {
        if (await dialog().locator('.report-dialog__sha').count()) return 'saved';
        const text = (await dialog().innerText()).toLowerCase();
        if (noDialogs.some((m) => text.includes(m))) return 'no-dialogs';
        return undefined;
      });
      assert.equal(outcome, 'saved', 'the report saved through the tab');
      // The result takes the focus on its Close, and Escape closes it at once.
      assert.equal(await dialog().locator('.report-dialog__primary').evaluate((el) => el === document.activeElement), true, 'the focus on Close');
      assert.equal(await dialog().locator('.report-dialog__open, .report-dialog__reveal').count(), 0);
      const shown = (await dialog().locator('.report-dialog__sha').innerText()).trim();
      assert.match(shown, /^[0-9a-f]{64}$/);
      const stages = await page.evaluate(() => window.reportStages.filter(Boolean));
      const order = ['read', 'bodies', 'write'];
      assert.deepEqual([...stages].sort((a, b) => order.indexOf(a) - order.indexOf(b)), stages, `stages in order: ${stages}`);
      await within(30_000, 'the HTML and the CSV downloaded', () => saved.length >= 2);
      const names = await Promise.all(saved);
      const csv = names.find((n) => n.endsWith('.csv'));
      assert.ok(csv && names.some((n) => n.endsWith('.html')), `both files: ${names}`);
      const sum = spawnSync('sha256sum', [path.join(into, csv)], { encoding: 'utf8' }).stdout.split(' ')[0];
      assert.equal(sum, shown);
      // The files are named as the browser got them, not by the staged place, which is gone.
      const listed = (await dialog().locator('.report-dialog__path').allInnerTexts()).map((text) => text.trim());
      assert.deepEqual(listed.sort(), [...names].sort());
      await dialog().getByText('Both files went to the browser’s downloads under these names.').waitFor();
      await page.keyboard.press('Escape');
      await within(2000, 'the dialog closed by Escape', async () => (await dialog().count()) === 0);
    } finally {
      page.off('download', onDownload);
    }
  });

  test('the HTML of two months titles its day band by day, keeps its axis labels whole and its headers at 4.5:1', async () => {
    await openReport();
    await dialog().getByRole('radio', { name: 'Dates' }).click();
    await dialog().locator('.period-choice__from').fill(dayBefore(60));
    await dialog().locator('.period-choice__to').fill(dayBefore(0));
    const first = new Date();
    first.setDate(first.getDate() - 60);
    const month = first.toLocaleString('en-US', { month: 'short' });
    await within(15_000, 'the plan of two months', async () => (await dialog().locator('.report-dialog__period').innerText()).includes(month));
    await planned();
    const html = await saveReport(path.join(user.root, 'two-months'));
    await dialog().locator('.ruvel-dialog__close').click();
    const report = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    try {
      for (const scheme of ['light', 'dark']) {
        await report.emulateMedia({ colorScheme: scheme });
        await report.goto(pathToFileURL(html).href);
        assert.equal(await report.evaluate(() => document.querySelector('.card.band').previousElementSibling.textContent), 'By day');
        const cut = await report.locator('.bd > span').evaluateAll((ticks) => ticks.filter((t) => t.scrollWidth > t.clientWidth).map((t) => t.textContent));
        assert.deepEqual(cut, [], `${scheme}: axis labels cut`);
        assert.ok((await report.locator('.bd > span').allInnerTexts()).filter(Boolean).length >= 8, 'a label for each week');
        // The column headers and the unclassed axis labels.
        const low = (await report.evaluate(inspectContrast)).filter((f) => / th\.| span\. /.test(f));
        assert.deepEqual(low, [], `${scheme}: contrast`);
      }
    } finally {
      await report.close();
    }
  });

  test('in Russian no English text is left, in both themes', async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await openReport(lang === 'en' ? 'Report…' : 'Отчёт…');
      await page.mouse.move(5, 630);
      await frames(page);
      await page.screenshot({ path: path.join(artifacts, `report-${lang}-${appearance}.png`) });
      const { texts, clipped } = await page.evaluate(inspectTexts);
      if (lang === 'ru') assert.deepEqual(texts.filter((text) => englishTexts.has(text)), [], 'English texts in the Russian dialog');
      assert.deepEqual(clipped, [], `${lang} ${appearance}: clipped texts`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast`);
      // The custom dates, refused as out of order, with the hint beside them.
      await dialog().locator('.period-choice [role="radio"]').last().click();
      await dialog().locator('.period-choice__from').fill('2020-02-15');
      await dialog().locator('.period-choice__to').fill('2020-01-31');
      await dialog().locator('.period-choice__invalid[data-problem="reversed"]').waitFor();
      await frames(page);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast of the refused dates`);
      await page.keyboard.press('Escape');
      await within(5000, 'the dialog closed', async () => (await dialog().count()) === 0);
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
