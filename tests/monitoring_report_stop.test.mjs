// Stopping a monitoring report while it reads a long history, in headless Chromium against the
// real core: the dialog returns to its plan saying nothing was written, no download reaches the
// page, and no file, finished or temporary, is left anywhere under the user's folders.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { core, launchChromium } from './frontend.mjs';
import { historyFile, hourlyMonitor, rebuildRollups, sqlite } from './history_support.mjs';
import { makeUser, start, stop, within } from './support.mjs';

const CHECKS = 400_000;
const DAY = 24 * 3600_000;

// Every file under `root` but the databases' own journals, which the program keeps writing.
function filesUnder(root) {
  const found = new Set();
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (!/-(wal|shm|journal)$/.test(entry.name)) found.add(full);
    }
  };
  walk(root);
  return found;
}

describe('stopping a monitoring report', () => {
  const user = makeUser();
  let dravo;
  let browser;
  let page;
  const downloads = [];

  const dialog = () => page.locator('[role="dialog"]', { has: page.locator('.report-dialog__body') });

  before(async () => {
    ({ browser, page } = await launchChromium());
    dravo = start(user);
    await page.goto((await dravo.address).url);
    await page.locator('.welcome, .app-shell').first().waitFor();
    await core(page, 'LanguageService', 'Set', ['en']);
    const workspace = (await core(page, 'WorkspaceService', 'Create', [user.root, 'Bulk API'])).directory;
    await page.locator('.app-shell').waitFor();
    const database = historyFile(user.root);
    await page.goto('about:blank');
    await stop(dravo);

    const folder = path.join(workspace, 'monitors', 'uptime', 'bulk');
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, 'Bulk.monitor.json'), JSON.stringify(hourlyMonitor('bulk', 'Bulk', 'http://127.0.0.1:9/bulk')));
    // A check every few seconds over sixty days, long enough to read that Stop lands while it does.
    const now = Date.now();
    const step = Math.floor((60 * DAY) / CHECKS);
    sqlite(
      database,
      `BEGIN;
INSERT INTO monitor_keys ("key", monitor_id) VALUES (1, 'bulk');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${CHECKS})
INSERT INTO monitor_checks (monitor, at, status, code, total, ttfb, cause, size)
SELECT 1, ${now - DAY} - n.i * ${step}, CASE WHEN n.i % 50 = 0 THEN 4 ELSE 1 END, CASE WHEN n.i % 50 = 0 THEN 503 ELSE 200 END,
       2000 + (n.i % 7) * 1000, 1500, CASE WHEN n.i % 50 = 0 THEN 2 ELSE 0 END, 20
FROM n;
${rebuildRollups()}
COMMIT;
`,
    );
    dravo = start(user);
    page.on('download', (download) => downloads.push(download.suggestedFilename()));
    await page.goto((await dravo.address).url);
    await page.locator('.app-shell, .welcome').first().waitFor();
    if (await page.locator('.welcome').isVisible()) await core(page, 'WorkspaceService', 'Open', [workspace]);
    await page.locator('.app-shell').waitFor();
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await within(30_000, 'the folder in the tree', () => page.locator('[role="treeitem"][aria-expanded]', { hasText: /^\s*bulk\s*$/ }).isVisible());
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    user.remove();
  });

  test('Stop while reading leaves no file and no temporary file', async () => {
    const folderRow = page.locator('[role="treeitem"][aria-expanded]', { hasText: /^\s*bulk\s*$/ });
    await folderRow.focus();
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menuitem', { name: 'Report…', exact: true }).click();
    await dialog().locator('.report-dialog__estimate').waitFor();
    await dialog().getByRole('radio', { name: 'Everything' }).click();
    await within(30_000, 'the plan of the whole history', async () => /\d{3},\d{3} checks/.test(await dialog().locator('.report-dialog__estimate').innerText()));

    const before = filesUnder(user.root);
    // From the keyboard: Save's place is taken by Stop and Stop's by Save again, and the focus
    // goes with it each time.
    const focusedOn = (selector) => dialog().locator(selector).evaluate((el) => el === document.activeElement);
    await dialog().locator('.report-dialog__save').focus();
    await page.keyboard.press('Enter');
    await within(30_000, 'the report reading', async () => (await dialog().locator('.report-dialog__stage').getAttribute('data-stage')) === 'read');
    assert.equal(await focusedOn('.report-dialog__stop'), true, 'the focus on Stop');
    await page.keyboard.press('Enter');
    await dialog().locator('.report-dialog__stopped').waitFor({ timeout: 30_000 });
    assert.equal(await dialog().locator('.report-dialog__save').isEnabled(), true, 'back at the plan');
    assert.equal(await focusedOn('.report-dialog__save'), true, 'the focus on Save');

    // Whatever the report had begun is gone once the stop is answered, and stays gone.
    await page.waitForTimeout(1500);
    const left = [...filesUnder(user.root)].filter((file) => !before.has(file) && !file.endsWith('.log'));
    assert.deepEqual(left, []);
    assert.deepEqual(downloads, []);
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached', timeout: 2000 });
  });
});
