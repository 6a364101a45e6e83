// The monitoring page in headless Chromium against the real core and a loopback upstream that is
// told how to answer: a monitor turns down in the tree within one check interval and up again,
// the sidebar counts it as down on any page, "Check now" lists its beat at once, the changed-only switch keeps only the check whose response
// model changed, and screenshots in both languages and both themes are left as artifacts.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, core, frames, inspectContrast, inspectTexts, openProgram, switchLook } from './frontend.mjs';
import { makeUser, sourceDir, stop, within } from './support.mjs';

const INTERVAL = 20;
// One interval, the check's own time and the page's update on a loaded machine.
const ONE_INTERVAL = (INTERVAL + 25) * 1000;
const artifacts = path.join(sourceDir, 'build/artifacts/monitoring');

// Answers by mode: "ok" and "changed" send JSON of two shapes, "fail" a server error.
function upstream() {
  const state = { mode: 'ok', hits: 0 };
  const server = http.createServer((request, response) => {
    state.hits++;
    if (state.mode === 'fail') {
      response.writeHead(500, { 'content-type': 'text/plain' });
      response.end('broken');
      return;
    }
    const body = state.mode === 'changed' ? { id: 'o-1', total: '12.50', items: [] } : { id: 1, total: 12.5, items: [] };
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify(body));
  });
  const listening = new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
  return { state, server, listening };
}

describe('the monitoring page', () => {
  const user = makeUser();
  let problems = [];
  const peer = upstream();
  let run;
  let browser;
  let page;

  const row = (name) => page.locator('[role="treeitem"]', { has: page.locator('.monitor-tree__name', { hasText: new RegExp(`^${name}$`) }) });
  const treeStatus = (name) => row(name).locator('.monitor-tree__dot').getAttribute('data-status');
  const beatIds = () => page.locator('.beat-list__row').evaluateAll((items) => items.map((i) => Number(i.dataset.beat)));

  before(async () => {
    const port = await peer.listening;
    let workspaceDir;
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Shop API' }));
    const folder = path.join(workspaceDir, 'monitors', 'uptime', 'shop');
    fs.mkdirSync(folder, { recursive: true });
    const monitor = {
      id: 'orders-health',
      name: 'Orders',
      intervalSeconds: INTERVAL,
      retries: 0,
      retryIntervalSeconds: INTERVAL,
      assertions: [{ kind: 'status', target: '', operator: 'equals', value: '200' }],
      request: { name: 'Orders', method: 'GET', url: `http://127.0.0.1:${port}/orders` },
    };
    fs.writeFileSync(path.join(folder, 'Orders.monitor.json'), JSON.stringify(monitor, null, 2));
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await page.locator('.monitoring-page').waitFor();
    const shop = page.locator('[role="treeitem"]', { hasText: 'shop' });
    await within(30_000, 'the monitor folder in the tree', () => shop.isVisible());
    await shop.focus();
    await page.keyboard.press('ArrowRight');
    await row('Orders').waitFor();
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    peer.server.close();
    user.remove();
  });

  test('the monitor turns down within one interval and up again, and the sidebar counts it meanwhile', async () => {
    const counter = page.locator('.ruvel-sidebar-item[href="#/monitoring"] .ruvel-sidebar-item__count');
    await within(ONE_INTERVAL, 'the first check up', async () => (await treeStatus('Orders')) === 'up');
    assert.equal(await counter.count(), 0);
    peer.state.mode = 'fail';
    await within(ONE_INTERVAL, 'the monitor down in the tree', async () => (await treeStatus('Orders')) === 'down');
    await within(5000, 'the sidebar counter', async () => (await counter.count()) === 1 && (await counter.innerText()) === '1');
    assert.equal(await counter.getAttribute('aria-label'), '1 monitor down');
    // Its danger tone keeps its text readable in both themes.
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      if (lang === 'ru') assert.equal(await counter.getAttribute('aria-label'), '1 монитор недоступен');
      const low = (await page.evaluate(inspectContrast)).filter((failure) => failure.includes('ruvel-sidebar-item__count'));
      assert.deepEqual(low, [], `${lang}-${appearance}`);
    }
    await switchLook(page, 'en', 'light');

    // Away from the monitoring page the counter still follows the monitor.
    await page.evaluate(() => (location.hash = '#/traffic'));
    await page.locator('.monitoring-page').waitFor({ state: 'detached' });
    peer.state.mode = 'ok';
    await within(ONE_INTERVAL, 'the counter gone with the monitor up', async () => (await counter.count()) === 0);
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await within(ONE_INTERVAL, 'the monitor up again', async () => (await treeStatus('Orders')) === 'up');
  });

  // Scheduled checks may land meanwhile: the manual one is the newest beat marked manual.
  const manualAfter = async (newest) => {
    const first = page.locator('.beat-list__row').first();
    const id = Number(await first.getAttribute('data-beat'));
    return id > newest && (await first.locator('.beat-list__manual').count()) === 1 ? id : 0;
  };

  test('opened by keys, "Check now" lists its beat at once', async () => {
    await row('Orders').focus();
    await page.keyboard.press('Enter');
    await page.locator('.monitor-detail').waitFor();
    await within(10_000, 'the beat list', async () => (await beatIds()).length > 0);
    const [newest] = await beatIds();
    const hits = peer.state.hits;
    await page.locator('.monitor-detail__check').click();
    await within(10_000, 'the manual beat', () => manualAfter(newest));
    assert.ok(peer.state.hits > hits);
    assert.equal(await page.locator('.heartbeat-strip__cell').count(), 30);
  });

  // The outage of the first test: the core's one incident, closed, as the detail lists it.
  test('the outage shows as one closed incident with its times and cause', async () => {
    const { incidents } = await core(page, 'MonitoringService', 'Stats', ['orders-health', 'day']);
    assert.equal(incidents.length, 1, JSON.stringify(incidents));
    const [incident] = incidents;
    assert.ok(Date.parse(incident.endedAt) > Date.parse(incident.startedAt), JSON.stringify(incident));
    assert.equal(incident.statusCode, 500);
    const item = page.locator('.monitor-detail__incident');
    await within(10_000, 'the incident in the detail', async () => (await item.count()) === 1);
    const [started, lasted, cause] = await item.locator('span').allTextContents();
    // A moment of today is its time on the 24-hour clock with seconds; of an earlier day, with that day.
    const expectedStart = await page.evaluate((at) => {
      const d = new Date(at);
      const pad = (n) => String(n).padStart(2, '0');
      const today = d.toDateString() === new Date().toDateString();
      const clock = `${pad(d.getHours())}:${pad(d.getMinutes())}${today ? `:${pad(d.getSeconds())}` : ''}`;
      return today ? clock : `${d.toLocaleString('en-US', { month: 'short' })} ${d.getDate()}, ${clock}`;
    }, incident.startedAt);
    assert.equal(started, expectedStart);
    // Closed: a duration of whole seconds or minutes, never the open mark.
    assert.match(lasted, /^\d+ (s|min)( \d+ s)?$/);
    assert.match(cause, /500/);
  });

  test('the changed-only switch keeps only the checks whose model changed', async () => {
    const before = await beatIds();
    peer.state.mode = 'changed';
    await page.locator('.monitor-detail__check').click();
    let changed = 0;
    await within(10_000, 'the check of the new model', async () => (changed = await manualAfter(before[0])) > 0);
    peer.state.mode = 'ok';
    await page.locator('.beat-list__changed-only').click();
    await within(10_000, 'the changed checks only', async () => {
      const ids = await beatIds();
      return ids.length > 0 && ids.includes(changed) && !ids.some((id) => before.includes(id));
    });
    const marks = await page.locator('.beat-list__row').evaluateAll((items) => items.map((i) => !!i.querySelector('.beat-list__shape')));
    assert.ok(marks.every(Boolean), 'every listed check changed the model');
    await page.locator('.monitor-detail__shape').waitFor();
  });

  test('screenshots in both languages and themes', async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await page.locator('.monitor-detail__check', { hasText: lang === 'en' ? 'Check now' : 'Проверить сейчас' }).waitFor();
      await page.mouse.move(600, 20);
      await frames(page);
      const { clipped } = await page.evaluate(inspectTexts);
      assert.deepEqual(clipped, [], `${lang}-${appearance}: clipped texts`);
      await page.screenshot({ path: path.join(artifacts, `monitoring-${lang}-${appearance}.png`) });
      // The header's actions hold on one row at this width.
      await page.locator('.monitor-detail__head').scrollIntoViewIfNeeded();
      const rows = await page.locator('.monitor-detail__actions > *').evaluateAll((items) => new Set(items.map((i) => Math.round(i.getBoundingClientRect().top))).size);
      assert.equal(rows, 1, `${lang}-${appearance}: the detail's actions on one row`);
      await page.screenshot({ path: path.join(artifacts, `monitoring-head-${lang}-${appearance}.png`) });
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
