// The folder menus of every tree in headless Chromium against the real core: opened by the mouse
// on a folder with rows below it, in a narrow window and a wide one, each menu stands whole inside
// the window and over everything, so that the point at each entry's centre is that entry; a click
// on an entry does what it says.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { VIEWPORT, core } from './frontend.mjs';
import { findOnPath, makeUser, stop, within } from './support.mjs';
import { curlThroughProxy, openTrafficPage } from './traffic_support.mjs';

const FOLDERS = ['alpha', 'bravo', 'charlie', 'delta', 'echo', 'foxtrot'];
const WIDE = { width: 1600, height: 900 };

describe('folder menus', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let workspaceDir;
  let origin;
  let authority;

  const write = (file, value) => {
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, typeof value === 'string' ? value : JSON.stringify(value, null, 2));
  };

  // Each entry of the open menu against what the window shows at its centre, and whether it lies
  // inside the window.
  const entries = () =>
    page.evaluate(() => {
      const menu = document.querySelector('[role="menu"]');
      if (!menu) return null;
      return [...menu.querySelectorAll('[role="menuitem"]')].map((item) => {
        const box = item.getBoundingClientRect();
        const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
        const whole = box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
        return { label: item.textContent.trim(), hit: item.contains(hit), whole };
      });
    });

  /** Opens the menu of the folder row `row` by the mouse on its button named `button`, checks every
   *  entry, and closes it with Escape. */
  async function checkMenu(what, row, button) {
    for (const size of [VIEWPORT, WIDE]) {
      await page.setViewportSize(size);
      await row.hover();
      await row.getByRole('button', { name: button }).click();
      await page.getByRole('menu').waitFor();
      const shown = await entries();
      assert.ok(shown.length >= 2, `${what}: ${JSON.stringify(shown)}`);
      const wrong = shown.filter((entry) => !entry.hit || !entry.whole);
      assert.deepEqual(wrong, [], `${what} at ${size.width} px: entries hidden or cut`);
      await page.keyboard.press('Escape');
      await page.getByRole('menu').waitFor({ state: 'detached' });
    }
    await page.setViewportSize(VIEWPORT);
  }

  before(async () => {
    assert.ok(findOnPath('curl'), 'curl is needed');
    origin = http.createServer((req, res) => {
      req.resume();
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end('{}');
    });
    await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
    authority = `127.0.0.1:${origin.address().port}`;
    let proxyPort;
    ({ browser, page, dravo, proxyPort, workspaceDir, problems } = await openTrafficPage(user, 'Menus', { lang: 'en' }));

    // Six folders in each tree, the first with the others below it.
    for (const [i, name] of FOLDERS.entries()) {
      write(path.join(workspaceDir, 'notes', name, `Note ${i}.md`), `# Note ${i}\n`);
      write(path.join(workspaceDir, 'monitors', 'uptime', name, `M${i}.monitor.json`), {
        id: `m${i}`,
        name: `M${i}`,
        intervalSeconds: 86_400,
        retries: 0,
        retryIntervalSeconds: 60,
        assertions: [{ kind: 'status', target: '', operator: 'equals', value: '200' }],
        request: { name: `M${i}`, method: 'GET', url: `http://${authority}/m${i}` },
      });
      write(path.join(workspaceDir, 'monitors', 'cert-checks', name, `Set ${i}.certs.json`), {
        id: `set-${i}`,
        name: `Set ${i}`,
        hosts: [{ host: 'api.example.com', port: 443 }],
      });
      const folder = await core(page, 'ClientService', 'CreateFolder', ['', name]);
      const request = await core(page, 'ClientService', 'NewRequest', [`Request ${i}`]);
      await core(page, 'ClientService', 'SaveRequest', [folder, { ...request, url: `http://${authority}/r${i}` }]);
    }
    const server = await core(page, 'MockServerService', 'Create', ['Shop']);
    for (const name of FOLDERS) await core(page, 'MockServerService', 'CreateFolder', [server.id, '', name]);

    // Recorded traffic: one host with paths below it.
    await core(page, 'ProxyService', 'Start');
    for (const name of FOLDERS) await curlThroughProxy(proxyPort, `http://${authority}/${name}`);
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    origin?.close();
    user.remove();
  });

  test('the requests tree: whole and on top, and a click on "Rename…" renames', async () => {
    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
    await page.getByRole('radio', { name: 'Collections' }).click();
    const row = page.locator('.collection-tree [role="treeitem"]', { hasText: 'alpha' });
    await row.waitFor();
    await checkMenu('requests', row, 'Folder actions');
    // The click reaches the entry, not the row under it.
    await row.hover();
    await row.getByRole('button', { name: 'Folder actions' }).click();
    await page.getByRole('menuitem', { name: 'Rename…' }).click();
    await page.locator('.collection-tree__edit').waitFor();
    assert.equal(await page.locator('.collection-tree__edit').inputValue(), 'alpha');
    await page.keyboard.press('Escape');
  });

  test('the endpoint, monitoring, certificate, notes and mock server trees', async () => {
    await page.evaluate(() => (location.hash = '#/traffic'));
    await page.locator('.traffic').waitFor();
    const tree = page.locator('.endpoint-tree');
    if (!(await tree.isVisible())) await page.locator('.traffic__toolbar').getByRole('button', { name: 'Endpoints', exact: true }).click();
    const host = tree.locator(`[data-tree-id="${authority}"]`);
    await within(20_000, 'the recorded host', async () => (await host.count()) === 1 && /6/.test(await host.innerText()));
    await checkMenu('endpoints', host, `Actions for ${authority}`);

    await page.evaluate(() => (location.hash = '#/monitoring'));
    const monitorFolder = page.locator('.monitor-tree [role="treeitem"][aria-expanded]', { hasText: 'alpha' });
    await monitorFolder.waitFor();
    await checkMenu('monitoring', monitorFolder, 'Folder actions');

    await page.getByRole('radio', { name: 'Certificates' }).click();
    const setFolder = page.locator('.cert-list__row', { hasText: 'alpha' }).first();
    await setFolder.waitFor();
    await checkMenu('certificates', setFolder, 'Folder actions');

    await page.evaluate(() => (location.hash = '#/notes'));
    const noteFolder = page.locator('.notes-tree [role="treeitem"]', { hasText: 'alpha' });
    await noteFolder.waitFor();
    await checkMenu('notes', noteFolder, 'Folder actions');

    await page.evaluate(() => (location.hash = '#/mock-servers'));
    await page.locator('.servers-page__server', { hasText: 'Shop' }).click();
    const endpointFolder = page.locator('.endpoints__row', { hasText: 'alpha' });
    await endpointFolder.waitFor();
    await checkMenu('mock server', endpointFolder, 'Actions for folder “alpha”');
    assert.deepEqual(problems, []);
  });
});
