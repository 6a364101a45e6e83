// Monitors made from other pages in headless Chromium against the real core: traffic recorded by
// curl through the real proxy from a loopback upstream becomes monitors from the endpoint tree
// (the dialog for a host, at once for a GET), a request tab and a collections folder become
// monitors from the requests page, each checked in the monitor files on disk and on the
// monitoring page; the dialog in Russian leaves no English of the catalogue, in both themes.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, core, frames, inspectContrast, inspectTexts, switchLook } from './frontend.mjs';
import { findOnPath, sourceDir, makeUser, stop, within } from './support.mjs';
import { curlThroughProxy, openTrafficPage } from './traffic_support.mjs';

const catalogue = {
  en: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/en.json'), 'utf8')),
  ru: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/ru.json'), 'utf8')),
};
const artifacts = path.join(sourceDir, 'build/artifacts/monitoring-from-elsewhere');


describe('monitors from other pages', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let origin;
  let authority;
  let proxyPort;
  let uptime;
  let lang = 'en';
  let listOrders;
  const text = (key) => catalogue[lang][key];

  // The request of every monitor file, by path relative to the monitors folder.
  function monitorFiles() {
    const out = new Map();
    const walk = (dir) => {
      if (!fs.existsSync(dir)) return;
      for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory()) walk(full);
        else if (entry.name.endsWith('.monitor.json')) out.set(path.relative(uptime, full), JSON.parse(fs.readFileSync(full, 'utf8')));
      }
    };
    walk(uptime);
    return out;
  }
  const requestsOnDisk = () => [...monitorFiles().values()].map((m) => `${m.request?.method} ${m.request?.url}`).sort();

  const tree = () => page.locator('.endpoint-tree');
  const dialog = () => page.getByRole('dialog', { name: text('traffic.monitor.title') });
  const candidate = (key) => dialog().locator(`[data-key="${key}"]`);
  const monitorRow = (name) => page.locator('.monitor-tree [role="treeitem"]', { has: page.locator('.monitor-tree__name', { hasText: new RegExp(`^${name}$`) }) });

  async function toTraffic() {
    await page.evaluate(() => (location.hash = '#/traffic'));
    await page.locator('.traffic').waitFor();
    // At the test's window size the tree waits behind the toolbar's button.
    if (!(await tree().isVisible())) await page.locator('.traffic__toolbar').getByRole('button', { name: text('traffic.tree.title'), exact: true }).click();
    await tree().locator(`[data-tree-id="${authority}"]`).waitFor();
  }

  /** Opens the dialog of the host node by keys: the menu key on its row, then the menu entry. */
  async function openHostDialog() {
    await toTraffic();
    const host = tree().locator(`[data-tree-id="${authority}"]`);
    await host.focus();
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menu').getByRole('menuitem', { name: text('traffic.monitor.action') }).click();
    await dialog().waitFor();
  }

  before(async () => {
    assert.ok(findOnPath('curl'), 'curl is needed');
    fs.mkdirSync(artifacts, { recursive: true });
    origin = http.createServer((req, res) => {
      req.resume();
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ path: req.url, method: req.method }));
    });
    await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
    authority = `127.0.0.1:${origin.address().port}`;
    let workspaceDir;
    ({ browser, page, dravo, proxyPort, workspaceDir, problems } = await openTrafficPage(user, 'Shop', { lang: 'en' }));
    uptime = path.join(workspaceDir, 'monitors', 'uptime');
    await core(page, 'ProxyService', 'Start');
    await page.getByText(`127.0.0.1:${proxyPort}`).first().waitFor();
    await curlThroughProxy(proxyPort, `http://${authority}/a`);
    await curlThroughProxy(proxyPort, `http://${authority}/b`, ['-H', 'Authorization: Bearer recorded-secret']);
    await curlThroughProxy(proxyPort, `http://${authority}/c`, ['-X', 'POST', '-H', 'content-type: application/json', '-d', '{"n":1}']);
    await toTraffic();
    const host = tree().locator(`[data-tree-id="${authority}"] .endpoint-tree__count`);
    await within(20_000, 'three exchanges under the host', async () => (await host.innerText()).trim() === '3');
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    origin?.close();
    user.remove();
  });

  test('a host opens the choice: the reading ones chosen, the POST marked and left; only the chosen one is made', async () => {
    await openHostDialog();
    assert.equal(await candidate('GET /a').locator('input').isChecked(), true);
    assert.equal(await candidate('GET /b').locator('input').isChecked(), true);
    assert.equal(await candidate('POST /c').locator('input').isChecked(), false);
    await candidate('POST /c').getByText(text('traffic.monitor.state.unsafe')).waitFor();
    // The warning comes with a chosen POST and goes with it.
    await candidate('POST /c').locator('input').check();
    await dialog().getByText(text('traffic.monitor.unsafe-selected')).waitFor();
    await candidate('POST /c').locator('input').uncheck();
    await dialog().getByText(text('traffic.monitor.unsafe-selected')).waitFor({ state: 'detached' });
    // By keys: focus /b's box and Space unchooses it.
    await candidate('GET /b').locator('input').focus();
    await page.keyboard.press('Space');
    assert.equal(await candidate('GET /b').locator('input').isChecked(), false);
    await dialog().getByRole('button', { name: /^Create 1 monitor$/ }).click();
    await page.waitForURL(/#\/monitoring/);
    // The traffic page went with the button: the focus goes on to the monitoring page's heading.
    await within(5000, 'the focus on the heading', () => page.evaluate(() => document.activeElement?.classList.contains('monitoring-page__title') === true));
    await within(20_000, 'one monitor file', () => monitorFiles().size === 1);
    assert.deepEqual(requestsOnDisk(), [`GET http://${authority}/a`]);
    // A host answers no single monitor: its list opens with the new monitor in view.
    await monitorRow('GET a').waitFor();
  });

  test('a POST node asks first with its request marked; Escape makes nothing and gives the focus back to its row', async () => {
    await toTraffic();
    await tree().locator(`[data-tree-id="${authority}/c"]`).focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');
    const post = `${authority}/c#POST`;
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('data-tree-id')), post);
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menu').getByRole('menuitem', { name: text('traffic.monitor.action') }).click();
    await dialog().waitFor();
    assert.equal(await candidate('POST /c').locator('input').isChecked(), false);
    await candidate('POST /c').getByText(text('traffic.monitor.state.unsafe')).waitFor();
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    await within(10_000, 'the focus back on the node', async () => (await page.evaluate(() => document.activeElement?.getAttribute('data-tree-id'))) === post);
    assert.equal(monitorFiles().size, 1);
    // What is watched now links to its monitor instead of being offered.
    await openHostDialog();
    await candidate('GET /a').getByRole('button', { name: text('traffic.monitor.state.existing') }).waitFor();
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
  });

  test('a GET method node is added without a dialog and the monitoring page opens on it; its badge opens it again', async () => {
    await toTraffic();
    await tree().locator(`[data-tree-id="${authority}/b"]`).focus();
    await page.keyboard.press('ArrowRight');
    const b = tree().locator(`[data-tree-id="${authority}/b#GET"]`);
    await b.locator('.endpoint-tree__more').click();
    await page.getByRole('menuitem', { name: text('traffic.monitor.action') }).click();
    await page.waitForURL(/#\/monitoring/);
    assert.equal(await dialog().count(), 0);
    await within(20_000, 'two monitor files', () => monitorFiles().size === 2);
    const made = [...monitorFiles().values()].find((m) => m.request.url.endsWith('/b'));
    // The recording's credential stays out of the file, and the page says so.
    assert.ok(!JSON.stringify(made).includes('recorded-secret'), JSON.stringify(made));
    await page.locator('.monitoring-page__withheld', { hasText: 'Authorization' }).waitFor();
    await within(20_000, 'the new monitor selected', async () => (await monitorRow('GET b').getAttribute('aria-selected')) === 'true');
    await page.screenshot({ path: path.join(artifacts, 'monitoring-made-en-light.png') });

    await toTraffic();
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await monitorRow('GET a').click();
    await toTraffic();
    const badge = tree().locator(`[data-tree-id="${authority}/b#GET"] .endpoint-tree__monitor`);
    await within(20_000, 'the badge of the watched endpoint', () => badge.isVisible());
    await badge.click();
    await page.waitForURL(/#\/monitoring/);
    await within(20_000, 'the badge opens its monitor', async () => (await monitorRow('GET b').getAttribute('aria-selected')) === 'true');
  });

  test('a request tab makes a monitor of the request as edited, and a collections folder one per request', async () => {
    const draft = await core(page, 'ClientService', 'NewRequest', ['List orders']);
    await core(page, 'ClientService', 'CreateFolder', ['', 'Orders']);
    listOrders = await core(page, 'ClientService', 'SaveRequest', ['Orders', { ...draft, name: 'List orders', url: `http://${authority}/orders` }]);
    const second = await core(page, 'ClientService', 'NewRequest', ['One order']);
    await core(page, 'ClientService', 'SaveRequest', ['Orders', { ...second, name: 'One order', url: `http://${authority}/orders/1` }]);
    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
    await page.getByRole('radio', { name: 'Collections' }).click();
    const row = (name) => page.locator('.collection-tree [role="treeitem"]', { has: page.locator('.collection-tree__name', { hasText: new RegExp(`^${name}$`) }) });
    await row('Orders').click();
    await row('List orders').click();
    // Edited and not saved: the monitor checks what the tab shows.
    const url = page.locator('.editor__url');
    await within(20_000, 'the saved request in its tab', async () => (await url.inputValue()) === `http://${authority}/orders`);
    await url.fill(`http://${authority}/orders/edited`);
    await page.screenshot({ path: path.join(artifacts, 'request-editor-en-light.png') });
    await page.locator('.editor__monitor').click();
    await page.waitForURL(/#\/monitoring/);
    await within(20_000, 'the request monitor on disk', () => requestsOnDisk().some((r) => r.includes('/orders/edited')));
    await within(20_000, 'the new monitor selected', async () => (await page.locator('.monitor-tree [aria-selected="true"]').count()) === 1);

    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
    await page.getByRole('radio', { name: 'Collections' }).click();
    await row('Orders').hover();
    await row('Orders').getByRole('button', { name: 'Check all requests in the folder in Monitoring' }).click();
    await page.waitForURL(/#\/monitoring/);
    await within(20_000, 'one monitor per request of the folder', () => {
      const made = requestsOnDisk();
      return made.filter((r) => r === `GET http://${authority}/orders`).length === 1 && made.filter((r) => r === `GET http://${authority}/orders/1`).length === 1;
    });
    assert.deepEqual(problems, []);
  });

  test('the chain header makes a chain monitor and the monitoring page opens on it', async () => {
    const step = { id: '', requestId: listOrders.id, pauseMs: 0, until: null, repeat: null, override: null, expect: [] };
    const saved = await core(page, 'ChainService', 'Save', ['', { id: '', name: 'Checkout', saveTo: 'run', auth: null, steps: [step] }]);
    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
    await page.getByRole('radio', { name: 'Collections' }).click();
    await page.locator('.collection-tree [role="treeitem"]', { hasText: 'Checkout' }).click();
    // The editor is narrow at the test's window: Runs and Add to monitoring share one menu.
    await page.locator('.chain-tab__header').getByText('1 step', { exact: false }).waitFor();
    await page.getByRole('button', { name: text('chains.header.actions') }).click();
    await page.getByRole('menuitem', { name: new RegExp(`^${text('client.monitoring.add.label')}`) }).click();
    await page.waitForURL(/#\/monitoring/);
    await within(20_000, 'the chain monitor on disk', () => [...monitorFiles().values()].some((m) => m.chain === saved.chain.id));
    await within(20_000, 'the chain monitor selected', async () => (await monitorRow('Checkout').getAttribute('aria-selected')) === 'true');
  });

  test('the dialog in both languages and themes: no English left in Russian, contrast kept', async () => {
    const english = new Set(
      Object.entries(catalogue.en)
        .filter(([key]) => key.startsWith('traffic.monitor.') || key.startsWith('traffic.tree.') || key.startsWith('ruvel.'))
        .filter(([key, value]) => catalogue.ru[key] !== value)
        .map(([, value]) => value),
    );
    for (const [language, appearance] of LOOKS) {
      lang = language;
      await switchLook(page, lang, appearance);
      await openHostDialog();
      await candidate('POST /c').locator('input').check();
      await dialog().getByText(text('traffic.monitor.unsafe-selected')).waitFor();
      await page.mouse.move(5, 5);
      await frames(page);
      const { clipped, texts } = await page.evaluate(inspectTexts);
      assert.deepEqual(clipped, [], `${lang}-${appearance}: clipped texts`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang}-${appearance}: contrast`);
      if (lang === 'ru') assert.deepEqual(texts.filter((x) => english.has(x)), [], `${appearance}: English left`);
      await page.screenshot({ path: path.join(artifacts, `dialog-${lang}-${appearance}.png`) });
      await page.keyboard.press('Escape');
      await dialog().waitFor({ state: 'detached' });
      // The tree with the badges of the watched endpoints.
      await tree().locator(`[data-tree-id="${authority}/b#GET"] .endpoint-tree__monitor`).waitFor();
      await frames(page);
      await page.screenshot({ path: path.join(artifacts, `tree-${lang}-${appearance}.png`) });
    }
    lang = 'en';
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
