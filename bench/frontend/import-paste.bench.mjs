// A real OpenAPI document (the petstore) pasted into the requests page's import dialog, on
// Debian's chromium against the real program with a workspace open: per round, the time from the
// paste until the dialog has recognised it, and the renderer's long tasks (50 ms and more) in
// between. The page should stay responsive: no long task at all is the goal.
//
//   node bench/frontend/import-paste.bench.mjs            # ROUNDS=5

import { createRequire } from 'node:module';
import fs from 'node:fs';

import { launchChromium } from '../../tests/frontend.mjs';
import { makeUser, start, stop } from '../../tests/support.mjs';
import { ms, openWorkspace, percentile } from './measure.mjs';

const require = createRequire(new URL('../../tests/', import.meta.url));
const PETSTORE = fs.readFileSync(require.resolve('@readme/oas-examples/3.0/json/petstore.json'), 'utf8');
const ROUNDS = Number(process.env.ROUNDS ?? 5);

const user = makeUser();
const dravo = start(user);
const { browser, page } = await launchChromium();
try {
  await openWorkspace(page, dravo, user.root, 'Import paste');
  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.locator('.client-page').waitFor();
  const origin = new URL(page.url()).origin;
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
  await page.evaluate((text) => navigator.clipboard.writeText(text), PETSTORE);

  const recognised = [];
  const longest = [];
  for (let round = 0; round < ROUNDS; round++) {
    await page.getByRole('button', { name: 'Import', exact: true }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Import to Requests' });
    await dialog.waitFor();
    await page.evaluate(() => {
      window.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__longTasks.push(entry.duration);
      }).observe({ type: 'longtask' });
    });
    await page.locator('#import-text').focus();
    const t0 = Date.now();
    await page.keyboard.press('Control+V');
    await dialog.locator('.import__tag', { hasText: /^OpenAPI 3/ }).waitFor({ timeout: 60_000 });
    recognised.push(Date.now() - t0);
    const tasks = await page.evaluate(() => window.__longTasks);
    longest.push(Math.max(0, ...tasks));
    console.log(`round ${round + 1}: recognised after ${ms(recognised.at(-1))}, long tasks ${tasks.length ? tasks.map((d) => ms(d)).join(', ') : 'none'}`);
    await page.keyboard.press('Escape');
    const discard = page.getByRole('button', { name: 'Discard', exact: true });
    await Promise.race([dialog.waitFor({ state: 'detached' }), discard.waitFor().then(() => discard.click())]);
    await dialog.waitFor({ state: 'detached' });
  }
  console.log(`recognised: median ${ms(percentile(recognised, 50))}, longest ${ms(Math.max(...recognised))}`);
  console.log(`longest task per round: median ${ms(percentile(longest, 50))}, longest ${ms(Math.max(...longest))} (goal: under 50 ms)`);
} finally {
  await browser.close();
  await stop(dravo);
  user.remove();
}
