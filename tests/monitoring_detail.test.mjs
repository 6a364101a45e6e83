// The monitor detail in headless Chromium against the real core and loopback upstreams: a stand
// whose JSON is shaped unlike the reference stand's shows the differing fields; its address shows
// the stand's plain variables filled in and its secret one as a placeholder; a monitor that fails
// on one of two servers names that server in its instability line; all of it in Russian and dark
// with its texts and contrast checked.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, core, frames, inspectContrast, inspectTexts, openProgram, switchLook, tokenColour } from './frontend.mjs';
import { hourlyMonitor } from './history_support.mjs';
import { freePort, makeUser, stop, within } from './support.mjs';

// Two stands of one API answer orders in two shapes; "/flaky" answers on the first address only.
const SHAPES = {
  '/prod/orders': { id: 1, total: 12.5, currency: 'EUR' },
  '/dev/orders': { id: 'o-1', total: 12.5 },
};
function upstream(host, answer) {
  const server = http.createServer((request, response) => {
    const [status, body] = answer(request.url.split('?')[0]);
    response.writeHead(status, { 'content-type': 'application/json' });
    response.end(JSON.stringify(body));
  });
  const listening = new Promise((resolve) => server.listen(0, host, () => resolve(`http://${host}:${server.address().port}`)));
  return { server, listening };
}
// "/thirds" fails every third request: two checks up, then one down.
let thirds = 0;
const good = upstream('127.0.0.1', (p) => (p === '/thirds' && ++thirds % 3 === 0 ? [500, { error: 'third' }] : [200, SHAPES[p] ?? { ok: true }]));
const bad = upstream('127.0.0.2', () => [500, { error: 'broken' }]);

const monitor = (id, name, url, extra = {}) => ({ ...hourlyMonitor(id, name, url), ...extra });
const variable = (key, value, secret = false) => ({ key, value, enabled: true, secret });

describe('the monitor detail', () => {
  const user = makeUser();
  let problems = [];
  let run;
  let browser;
  let page;
  let prod;
  let dev;
  let goodBase;
  let badBase;
  let uptime;

  const row = (name) => page.locator('[role="treeitem"]', { has: page.locator('.monitor-tree__name', { hasText: new RegExp(`^${name}$`) }) });
  const folderRow = (name) => page.locator('[role="treeitem"][aria-expanded]', { hasText: new RegExp(`^\\s*${name}\\s*$`) });
  const detail = () => page.locator('.monitor-detail');

  before(async () => {
    [goodBase, badBase] = await Promise.all([good.listening, bad.listening]);
    let workspaceDir;
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Shop API' }));
    const env = (name, variables) => core(page, 'ClientService', 'SaveEnvironment', [{ id: '', name, variables }]);
    prod = (await env('Prod', [variable('base', `${goodBase}/prod`), variable('key', 'prod-key-1', true)])).id;
    dev = (await env('Dev', [variable('base', `${goodBase}/dev`), variable('key', 'dev-key-2', true)])).id;

    uptime = path.join(workspaceDir, 'monitors', 'uptime');
    fs.mkdirSync(path.join(uptime, 'shop'), { recursive: true });
    fs.writeFileSync(path.join(uptime, 'shop', 'Orders.monitor.json'), JSON.stringify(monitor('orders', 'Orders', '{{base}}/orders?key={{key}}')));
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await within(30_000, 'the folder in the tree', () => folderRow('shop').isVisible());
    await core(page, 'MonitoringService', 'SaveFolderStands', ['shop', [{ environmentId: prod, scheduled: true }, { environmentId: dev, scheduled: true }], '', false]);
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    good.server.close();
    bad.server.close();
    user.remove();
  });

  test('a stand shaped unlike the reference shows what differs, and its address without the secret', async () => {
    // Each stand learns its model from a few answers; the comparison follows the last of them.
    await within(60_000, 'the stand models compared', async () => {
      await core(page, 'MonitoringService', 'CheckNow', [['orders']]);
      return (await core(page, 'MonitoringService', 'StandDiff', ['orders', dev])).state === 'differ';
    });
    await folderRow('shop').click();
    await row('Orders').click();
    await detail().waitFor();
    await detail().locator('.monitor-detail__target', { hasText: /^Dev/ }).click();
    const band = detail().locator('.stand-diff');
    await band.waitFor({ timeout: 30_000 });
    assert.match(await band.innerText(), /Answers unlike Prod/);
    const fields = await band.locator('.stand-diff__field').allInnerTexts();
    assert.deepEqual(fields.sort(), ['currency only on Prod (string)', 'id string here, number on Prod']);
    const address = detail().locator('.monitor-detail__address');
    await within(30_000, 'the filled address', async () => (await address.innerText()) === `GET ${goodBase}/dev/orders?key={{key}}`);

    // The reference stand itself differs from nothing: no band, its own address.
    await detail().locator('.monitor-detail__target', { hasText: /^Prod/ }).click();
    await within(30_000, 'the reference address', async () => (await address.innerText()) === `GET ${goodBase}/prod/orders?key={{key}}`);
    assert.equal(await band.count(), 0);
    assert.doesNotMatch(await detail().innerText(), /prod-key-1|dev-key-2/);
  });

  test('a monitor failing on one of its two servers names it in its instability line', async () => {
    const edge = await core(page, 'ClientService', 'SaveEnvironment', [{ id: '', name: 'Edge', variables: [variable('host', goodBase)] }]);
    fs.writeFileSync(path.join(uptime, 'Flaky.monitor.json'), JSON.stringify(monitor('flaky', 'Flaky', '{{host}}/flaky', { environmentId: edge.id })));
    await row('Flaky').waitFor({ timeout: 30_000 });
    const pointAt = (host) => core(page, 'ClientService', 'SaveEnvironment', [{ ...edge, variables: [variable('host', host)] }]);
    // Failures on the second address between answers on the first: separate runs of failures.
    await within(90_000, 'the instability window', async () => {
      await pointAt(goodBase);
      await core(page, 'MonitoringService', 'CheckNow', [['flaky']]);
      await pointAt(badBase);
      await core(page, 'MonitoringService', 'CheckNow', [['flaky']]);
      const { states } = await core(page, 'MonitoringService', 'Overview', [1]);
      return states.find((s) => s.id === 'flaky')?.unstable?.servers?.length >= 2;
    });
    // Answering again: the window stays open, the monitor is no longer down.
    await pointAt(goodBase);
    await core(page, 'MonitoringService', 'CheckNow', [['flaky']]);
    await row('Flaky').click();
    const line = detail().locator('.instability-line');
    await line.waitFor({ timeout: 30_000 });
    assert.match(await line.locator('.instability-line__text').innerText(), /^Unstable since .+: [1-9]\d* of \d+ checks failed$/);
    assert.match(await line.locator('.instability-line__server').innerText(), new RegExp(`^Most failures on ${badBase.slice(7).replace(/\./g, '\\.')}`));
  });

  test('a manual check that fails says a retry follows, its line follows the retry, and the incident is listed as it opens', async () => {
    const dead = `http://127.0.0.1:${await freePort()}`;
    fs.writeFileSync(path.join(uptime, 'Dead.monitor.json'), JSON.stringify(monitor('dead', 'Dead', `${dead}/health`, { retries: 2, retryIntervalSeconds: 20 })));
    const stateOf = async () => (await core(page, 'MonitoringService', 'Overview', [1])).states.find((s) => s.id === 'dead');
    // A new monitor's first check is a planned one, a moment after it appears.
    await within(30_000, 'the first planned check', async () => (await stateOf())?.status === 'pending');
    await row('Dead').click();
    await detail().locator('.monitor-detail__status[data-status="pending"]').waitFor({ timeout: 30_000 });
    await detail().getByRole('button', { name: 'Check now' }).click();
    const run = detail().locator('.monitor-detail__run');
    await within(30_000, 'the run summary', async () => (await run.count()) === 1 && (await run.innerText()) === '0 of 1 up · 1 pending: a retry follows');
    await detail().getByText('No incidents.').waitFor({ timeout: 30_000 });

    // The planned retry turns it down: the run's line says so.
    await detail().locator('.monitor-detail__status[data-status="down"]').waitFor({ timeout: 40_000 });
    const shownAt = Date.now();
    await detail().locator('.monitor-detail__incident', { hasText: 'ongoing' }).waitFor({ timeout: 30_000 });
    const late = Date.now() - shownAt;
    assert.ok(late < 3500, `the open incident listed ${late} ms after the monitor showed down`);
    await within(5_000, 'the run line following the state', async () => (await run.innerText()) === '0 of 1 up · 1 down');

    // The line belongs to the monitor's detail: another screen does not show it.
    await folderRow('shop').click();
    await page.locator('.folder-summary').first().waitFor({ timeout: 10_000 });
    assert.equal(await page.locator('.monitoring-page__run').count(), 0);
    await row('Dead').click();
    await detail().locator('.monitor-detail__status[data-status="down"]').waitFor({ timeout: 10_000 });
    assert.equal(await run.count(), 0);
    fs.rmSync(path.join(uptime, 'Dead.monitor.json'));
    await within(30_000, 'the monitor gone', async () => (await row('Dead').count()) === 0);
  });

  test("the state's duration ticks between checks, the chart draws its checks as bars, and insight's figures add up", async () => {
    fs.writeFileSync(path.join(uptime, 'Thirds.monitor.json'), JSON.stringify(monitor('thirds', 'Thirds', `${goodBase}/thirds`)));
    const checksOf = async () => (await core(page, 'MonitoringService', 'Overview', [1])).states.find((s) => s.id === 'thirds')?.status;
    // The planned first check, then two by hand: up, up, down.
    await within(30_000, 'the first planned check', async () => (await checksOf()) === 'up');
    await core(page, 'MonitoringService', 'CheckNow', [['thirds']]);
    await core(page, 'MonitoringService', 'CheckNow', [['thirds']]);
    await within(30_000, 'the third check down', async () => (await checksOf()) === 'down');
    await row('Thirds').click();
    await detail().locator('.monitor-detail__status[data-status="down"]').waitFor({ timeout: 30_000 });

    // An hourly monitor's "for …" moves on each second without a check.
    const since = detail().locator('.monitor-detail__since');
    const seconds = async () => Number(/^for (\d+) s$/.exec(await since.innerText())?.[1] ?? NaN);
    const first = await seconds();
    assert.ok(first >= 0, await since.innerText());
    await within(10_000, `“for …” past ${first + 2} s`, async () => (await seconds()) >= first + 2);

    // The hour's chart: one column a minute, the checked one a neutral bar marked for its failure,
    // a value axis; the keys read a column out.
    const chart = detail().locator('.latency-chart');
    const columns = chart.locator('.latency-bars__column');
    const checked = chart.locator('.latency-bars__column[data-empty="false"]');
    await within(30_000, 'the checked minute in the chart', async () => (await checked.count()) === 1);
    assert.ok((await columns.count()) >= 1);
    assert.equal(await checked.getAttribute('data-failed'), 'true');
    const bar = checked.locator('.latency-bars__bar');
    assert.ok((await bar.evaluate((el) => el.getBoundingClientRect().height)) > 1, 'the bar has a height');
    const rgb = await bar.evaluate((el) => getComputedStyle(el).backgroundColor.match(/\d+/g).slice(0, 3).map(Number));
    assert.deepEqual(rgb, await page.evaluate(tokenColour, '--ruvel-text-primary'));
    assert.deepEqual((await chart.locator('.latency-bars__tick').allInnerTexts()).map((x) => /\d/.test(x)), [true, true, true]);
    await checked.focus();
    assert.match(await chart.locator('.latency-bars__readout').innerText(), /· \d+ ms · 1 failure$/);

    // Insight over the same three checks: availability and the server's failed share add up.
    await detail().locator('.monitor-detail__insight').click();
    const panel = page.locator('.insight-panel');
    await panel.locator('.insight-tile--availability strong').waitFor({ timeout: 30_000 });
    await within(30_000, 'the three checks in insight', async () => (await panel.locator('.insight-tile--failures small').innerText()) === 'of 3 checks');
    assert.equal(await panel.locator('.insight-tile--availability strong').innerText(), '66.66 %');
    const server = panel.locator('.insight-panel__servers .insight-share');
    assert.equal(await server.locator('.insight-panel__muted').innerText(), '33.34 % failed of 3 checks');
    // Short of room the server's address gives way from its start: its port stays in sight.
    const name = server.locator('.insight-share__name');
    assert.equal(await name.innerText(), goodBase.slice(7));
    const cut = await name.evaluate((el) => {
      el.style.width = '60px';
      const range = document.createRange();
      range.selectNodeContents(el);
      const text = range.getBoundingClientRect();
      const box = el.getBoundingClientRect();
      return { cut: el.scrollWidth > el.clientWidth, endShown: text.right <= box.right + 1 };
    });
    assert.deepEqual(cut, { cut: true, endShown: true });
    await panel.locator('.insight-panel__close').click();
    fs.rmSync(path.join(uptime, 'Thirds.monitor.json'));
    await within(30_000, 'the monitor gone', async () => (await row('Thirds').count()) === 0);
  });

  test('in Russian and dark the texts are Russian and readable', async () => {
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await row('Orders').click();
      await detail().locator('.monitor-detail__target', { hasText: /^Dev/ }).click();
      const band = detail().locator('.stand-diff');
      await band.waitFor({ timeout: 30_000 });
      if (lang === 'ru') {
        assert.match(await band.innerText(), /Отвечает не так, как Prod/);
        assert.ok((await band.locator('.stand-diff__field').allInnerTexts()).includes('currency только на Prod (строка)'));
      }
      await frames(page);
      assert.deepEqual((await page.evaluate(inspectTexts)).clipped, [], `${lang} ${appearance}: clipped texts`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast of the band`);

      await row('Flaky').click();
      const line = detail().locator('.instability-line');
      await line.waitFor({ timeout: 30_000 });
      if (lang === 'ru') {
        assert.match(await line.innerText(), /Нестабилен с .+: сбоев \d+ из \d+ провер/);
        assert.match(await line.innerText(), /Больше всего сбоев на 127\.0\.0\.2/);
      }
      await frames(page);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast of the instability line`);
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
