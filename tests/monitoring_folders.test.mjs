// The folders of the monitoring page in headless Chromium against the real core and a loopback
// upstream: the folder editor shows how settings spread over a folder of two request monitors
// and one chain monitor and applies a slow limit to the request monitors only; stands added and
// reordered by keys and by dragging land in the folder's stands file; a check of the folder over
// two stands opens the stand-run table, limited by the stands choice; a folder is paused, gets a
// sub-folder that is renamed, and is deleted after a confirmation that counts what goes with it;
// the same in Russian and both themes, with screenshots left as artifacts.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import en from '../resources/l10n/en.json' with { type: 'json' };
import ru from '../resources/l10n/ru.json' with { type: 'json' };
import { LOOKS, core, frames, inspectContrast, inspectTexts, openProgram, switchLook } from './frontend.mjs';
import { makeUser, sourceDir, stop, within } from './support.mjs';

const artifacts = path.join(sourceDir, 'build/artifacts/monitoring-folders');

function upstream() {
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'content-type': 'application/json' });
    response.end(JSON.stringify({ path: request.url, ok: true }));
  });
  const listening = new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
  return { server, listening };
}

const requestMonitor = (id, name, intervalSeconds, url) => ({
  id,
  name,
  intervalSeconds,
  retries: 0,
  retryIntervalSeconds: 60,
  assertions: [{ kind: 'status', target: '', operator: 'equals', value: '200' }],
  request: { name, method: 'GET', url },
});

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

describe('the monitor folders', () => {
  const user = makeUser();
  let problems = [];
  const peer = upstream();
  let run;
  let browser;
  let page;
  let uptime;
  let dev;
  let prod;

  const row = (name) => page.locator('[role="treeitem"]', { has: page.locator('.monitor-tree__name', { hasText: new RegExp(`^${name}$`) }) });
  const folderRow = (name) => page.locator('[role="treeitem"][aria-expanded]', { hasText: new RegExp(`^\\s*${name}\\s*$`) });
  const editor = () => page.locator('.folder-editor');

  /** Opens the folder's menu from its row by keys and chooses an item. */
  async function folderAction(folder, label) {
    await folderRow(folder).focus();
    await page.keyboard.press('Shift+F10');
    const item = page.getByRole('menuitem', { name: label, exact: true });
    await item.waitFor();
    await item.focus();
    await page.keyboard.press('Enter');
  }

  before(async () => {
    const port = await peer.listening;
    let workspaceDir;
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Shop API' }));
    const env = (name) =>
      core(page, 'ClientService', 'SaveEnvironment', [
        { id: '', name, variables: [{ key: 'baseUrl', value: `http://127.0.0.1:${port}/${name.toLowerCase()}`, enabled: true, secret: false }] },
      ]);
    dev = (await env('Dev')).id;
    prod = (await env('Prod')).id;
    assert.ok(dev && prod);

    uptime = path.join(workspaceDir, 'monitors', 'uptime');
    const write = (file, value) => {
      fs.mkdirSync(path.dirname(path.join(uptime, file)), { recursive: true });
      fs.writeFileSync(path.join(uptime, file), JSON.stringify(value, null, 2));
    };
    write('shop/Orders.monitor.json', requestMonitor('orders', 'Orders', 600, `http://127.0.0.1:${port}/orders`));
    write('shop/Stock.monitor.json', requestMonitor('stock', 'Stock', 1200, `http://127.0.0.1:${port}/stock`));
    write('shop/Flow.monitor.json', { id: 'flow', name: 'Flow', intervalSeconds: 900, retries: 0, retryIntervalSeconds: 60, chain: 'checkout-flow' });
    write('old/Legacy.monitor.json', requestMonitor('legacy', 'Legacy', 600, `http://127.0.0.1:${port}/legacy`));
    write('old/inner/Deep.monitor.json', requestMonitor('deep', 'Deep', 600, `http://127.0.0.1:${port}/deep`));

    await page.evaluate(() => (location.hash = '#/monitoring'));
    await page.locator('.monitoring-page').waitFor();
    await within(30_000, 'the folders in the tree', async () => (await folderRow('shop').isVisible()) && (await folderRow('old').isVisible()));
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    peer.server.close();
    user.remove();
  });

  test('a folder row opens its summary, a second click folds it', async () => {
    await folderRow('shop').click();
    await page.locator('.folder-summary').waitFor();
    await row('Orders').waitFor();
    assert.match(await page.locator('.folder-summary__counts').innerText(), /3 monitors/);
    await folderRow('shop').click();
    await within(5000, 'the folder folded', async () => (await row('Orders').count()) === 0);
    await folderRow('shop').click();
    await row('Orders').waitFor();
  });

  test('the editor shows the spread and applies a slow limit to the request monitors only', async () => {
    const flowBefore = fs.readFileSync(path.join(uptime, 'shop/Flow.monitor.json'), 'utf8');
    await folderAction('shop', 'Edit settings');
    await editor().locator('.folder-editor__grid').waitFor();
    assert.match(await editor().locator('.folder-editor__current[data-setting="intervalSeconds"]').innerText(), /Mixed: 600–1,200/);
    assert.match(await editor().locator('.folder-editor__scope').innerText(), /3 monitors, 1 of them a chain monitor/);
    await editor().locator('input[data-setting="slowMs"]').fill('800');
    await page.locator('.folder-editor__save').click();
    await within(15_000, 'the editor closed', async () => (await editor().count()) === 0);
    const notice = await page.locator('.folder-update').innerText();
    assert.match(notice, /2 monitors updated\./);
    assert.match(notice, /Slow response, ms: skipped for 1 chain monitor\./);
    for (const file of ['shop/Orders.monitor.json', 'shop/Stock.monitor.json']) assert.equal(readJson(path.join(uptime, file)).slowMs, 800, file);
    // The intervals were not touched and stay as they were.
    assert.equal(readJson(path.join(uptime, 'shop/Stock.monitor.json')).intervalSeconds, 1200);
    assert.equal(fs.readFileSync(path.join(uptime, 'shop/Flow.monitor.json'), 'utf8'), flowBefore);
  });

  test('stands added and reordered by keys, by dragging and by "Move to…" are saved to the folder file', async () => {
    await folderAction('shop', 'Edit settings');
    await editor().locator('.folder-stands').waitFor();
    const choice = editor().locator('.folder-stands__add-choice select');
    await choice.selectOption({ label: 'Dev' });
    await editor().locator('.folder-stands__add-button').click();
    await choice.selectOption({ label: 'Prod' });
    await editor().locator('.folder-stands__add-button').click();
    const order = () => editor().locator('.folder-stands__item').evaluateAll((items) => items.map((i) => i.dataset.stand).join());
    const item = (id) => editor().locator(`[data-stand="${id}"]`);
    await item(prod).focus();
    await page.keyboard.press('Alt+ArrowUp');
    await within(5000, 'Prod first by Alt+Up', async () => (await order()) === [prod, dev].join());
    assert.equal(await page.evaluate(() => document.activeElement?.dataset.stand), prod, 'the moved stand keeps the focus');
    await item(dev).dragTo(item(prod));
    await within(5000, 'Dev first by dragging', async () => (await order()) === [dev, prod].join());
    await item(prod).locator('.ruvel-menu__trigger').focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menuitem', { name: 'Position 1', exact: true }).press('Enter');
    await within(5000, 'Prod first by "Move to…"', async () => (await order()) === [prod, dev].join());
    assert.match(await editor().locator(`[data-stand="${dev}"] .folder-stands__address`).innerText(), /\/dev$/);
    await page.locator('.folder-editor__save').click();
    await within(15_000, 'the editor closed', async () => (await editor().count()) === 0);
    const file = readJson(path.join(uptime, 'shop/folder.json'));
    assert.deepEqual(
      file.stands.map((s) => [s.environmentId, s.scheduled === true]),
      [
        [prod, true],
        [dev, true],
      ],
    );
  });

  test('a check of the folder over two stands opens the stand-run table', async () => {
    // New stands are checked a few seconds after they are saved; a run meanwhile would leave out
    // the targets being checked, so it waits for those first checks. The next ones are minutes away.
    const standsUp = async (name) => (await row(name).locator('.monitor-tree__stand--up').count()) === 2;
    await within(60_000, 'the first checks of the stands', async () => (await standsUp('Orders')) && (await standsUp('Stock')));
    await folderAction('shop', 'Check now');
    const table = page.locator('.stand-run');
    await table.waitFor({ timeout: 60_000 });
    const heads = await table.locator('thead th').allInnerTexts();
    assert.deepEqual(heads.slice(-2), ['Prod', 'Dev'], 'the stands in the folder order');
    const orders = table.locator('tr[data-monitor="orders"] td');
    assert.equal(await orders.count(), heads.length - 1);
    assert.match(await table.locator(`tr[data-monitor="orders"] td[data-column="${prod}"]`).innerText(), /\d+ ms|\d,\d+ s|\d\.\d+ s/);
    await page.keyboard.press('Escape');
    await within(5000, 'the table closed', async () => (await table.count()) === 0);
  });

  test('the stands choice limits the next run to the chosen stand', async () => {
    const choose = async (label) => {
      await page.getByRole('button', { name: 'Stands to check' }).click();
      await page.getByRole('menuitem', { name: label, exact: true }).click();
    };
    await choose('Prod');
    await within(5000, 'the choice shown', async () => (await page.locator('.stands-choice__button').innerText()) === 'Prod');
    await folderAction('shop', 'Check now');
    const table = page.locator('.stand-run');
    await table.waitFor({ timeout: 60_000 });
    const heads = await table.locator('thead th').allInnerTexts();
    assert.ok(heads.includes('Prod') && !heads.includes('Dev'), heads.join());
    await page.keyboard.press('Escape');
    await choose('All stands');
    await within(5000, 'every stand again', async () => (await page.locator('.stands-choice__button').innerText()) === 'All stands');
  });

  test('pausing a folder pauses every monitor in it, nested ones too', async () => {
    await folderAction('old', 'Pause all');
    const paused = (file) => readJson(path.join(uptime, file)).paused === true;
    await within(15_000, 'the monitor files paused', async () => paused('old/Legacy.monitor.json') && paused('old/inner/Deep.monitor.json'));
    await folderRow('old').focus();
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menuitem', { name: 'Resume all', exact: true }).waitFor();
    await page.keyboard.press('Escape');
  });

  test('a sub-folder is created and renamed from the keyboard', async () => {
    await folderAction('old', 'New subfolder');
    await page.locator('.folder-name__field').fill('eu');
    await page.keyboard.press('Enter');
    // The dialog closes once the tree holds the new name; until then it keeps the focus.
    await page.locator('.folder-name__field').waitFor({ state: 'detached', timeout: 15_000 });
    await within(15_000, 'the new folder shown and on disk', async () => (await folderRow('eu').isVisible()) && fs.existsSync(path.join(uptime, 'old/eu')));
    await folderRow('eu').focus();
    await page.keyboard.press('F2');
    await page.locator('.folder-name__field').fill('europe');
    await page.keyboard.press('Enter');
    // The dialog closes once the tree holds the new name; until then it keeps the focus.
    await page.locator('.folder-name__field').waitFor({ state: 'detached', timeout: 15_000 });
    await within(15_000, 'the folder renamed', async () => (await folderRow('europe').isVisible()) && fs.existsSync(path.join(uptime, 'old/europe')));
    assert.equal(fs.existsSync(path.join(uptime, 'old/eu')), false);
    // The menu's entry opens the same dialog, whose button renames.
    await folderAction('europe', /^Rename…/);
    await page.getByRole('dialog').getByRole('button', { name: 'Rename', exact: true }).waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.folder-name__field').waitFor({ state: 'detached' });
  });

  test('deleting a folder says what goes with it', async () => {
    await folderRow('old').focus();
    await page.keyboard.press('Delete');
    const text = page.locator('.folder-delete__text');
    await text.waitFor();
    assert.match(await text.innerText(), /2 monitors and 2 nested folders/);
    await page.locator('.ruvel-confirm__confirm').click();
    await within(15_000, 'the folder gone', async () => (await folderRow('old').count()) === 0 && !fs.existsSync(path.join(uptime, 'old')));
  });

  test('in Russian no English text of the catalogue is left, in both themes', async () => {
    const english = new Set(
      Object.entries(en)
        .filter(([k, v]) => !k.startsWith('@') && typeof v === 'string' && ru[k] !== v && !/[{}]/.test(v) && v.length > 3)
        .map(([, v]) => v),
    );
    fs.mkdirSync(artifacts, { recursive: true });
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await page.mouse.move(5, 630);
      await frames(page);
      await page.screenshot({ path: path.join(artifacts, `folder-summary-${lang}-${appearance}.png`) });
      const summary = await page.evaluate(inspectTexts);
      if (lang === 'ru') assert.deepEqual(summary.texts.filter((t) => english.has(t)), [], `English texts on the Russian page`);
      assert.deepEqual(summary.clipped, [], `${lang} ${appearance}: clipped texts of the page`);
      await folderAction('shop', lang === 'en' ? 'Edit settings' : 'Изменить настройки');
      await editor().locator('.folder-stands__item').first().waitFor();
      await page.mouse.move(5, 630);
      await frames(page);
      await page.screenshot({ path: path.join(artifacts, `folder-editor-${lang}-${appearance}.png`) });
      const { texts, clipped } = await page.evaluate(inspectTexts);
      if (lang === 'ru') assert.deepEqual(texts.filter((t) => english.has(t)), [], `English texts in the Russian editor`);
      assert.deepEqual(clipped, [], `${lang} ${appearance}: clipped texts`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast`);
      await page.keyboard.press('Escape');
      await within(5000, 'the editor closed', async () => (await editor().count()) === 0);
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'treeitem', 'the focus back on the folder row');

      await folderAction('shop', lang === 'en' ? 'Check now' : 'Проверить сейчас');
      await page.locator('.stand-run').waitFor({ timeout: 60_000 });
      await page.mouse.move(5, 630);
      await frames(page);
      await page.screenshot({ path: path.join(artifacts, `stand-run-${lang}-${appearance}.png`) });
      const run = await page.evaluate(inspectTexts);
      if (lang === 'ru') assert.deepEqual(run.texts.filter((t) => english.has(t)), [], `English texts in the Russian stand run`);
      assert.deepEqual(run.clipped, [], `${lang} ${appearance}: clipped texts of the stand run`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast of the stand run`);
      await page.keyboard.press('Escape');
      await within(5000, 'the stand run closed', async () => (await page.locator('.stand-run').count()) === 0);
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
