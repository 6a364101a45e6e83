// Chains and collection groups from recorded traffic in headless Chromium against the real core:
// a small app's sign-in and reads recorded through the proxy become a chain from the traffic
// list's selection, which runs green against the app with its token kept in the environment;
// a host group of the endpoint tree is saved as collection requests.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { checkPage, core, switchLook } from './frontend.mjs';
import { findOnPath, makeUser, sourceDir, stop, within } from './support.mjs';
import { curlThroughProxy, openTrafficPage } from './traffic_support.mjs';

const catalogue = {
  en: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/en.json'), 'utf8')),
  ru: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/ru.json'), 'utf8')),
};
const TOKEN = 'tok-7f3a9c2b51e04d8a';


/** Every file below `dir` with its bytes. */
function snapshot(dir) {
  if (!fs.existsSync(dir)) return '';
  return fs
    .readdirSync(dir, { recursive: true })
    .sort()
    .map((name) => {
      const full = path.join(dir, name);
      return `${name}\n${fs.statSync(full).isFile() ? fs.readFileSync(full, 'utf8') : ''}`;
    })
    .join('\n');
}

describe('chains and groups from recorded traffic', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let app;
  let authority;
  let proxyPort;
  let workspaceDir;
  const text = (lang, key) => catalogue[lang][key];

  before(async () => {
    assert.ok(findOnPath('curl'), 'curl is needed');
    // Signs in with a token and answers the user and their orders only to that token.
    app = http.createServer((req, res) => {
      const json = (code, body) => {
        res.writeHead(code, { 'content-type': 'application/json' });
        res.end(JSON.stringify(body));
      };
      req.resume();
      req.on('end', () => {
        if (req.method === 'POST' && req.url === '/login') return json(200, { token: TOKEN, userId: 'a7f3c9e1' });
        if (req.headers.authorization !== `Bearer ${TOKEN}`) return json(401, { error: 'sign in first' });
        if (req.url === '/users/a7f3c9e1') return json(200, { id: 'a7f3c9e1', name: 'Ann' });
        if (req.url === '/users/a7f3c9e1/orders') return json(200, [{ id: 'ord-5521', total: 12 }]);
        if (req.url === '/api/shop/items') return json(200, { items: [] });
        return json(404, {});
      });
    });
    await new Promise((resolve) => app.listen(0, '127.0.0.1', resolve));
    authority = `127.0.0.1:${app.address().port}`;
    ({ browser, page, dravo, proxyPort, workspaceDir, problems } = await openTrafficPage(user, 'Chains'));
    await core(page, 'ProxyService', 'Start');
    await page.getByText(`127.0.0.1:${proxyPort}`).first().waitFor();
    const bearer = ['-H', `Authorization: Bearer ${TOKEN}`];
    await curlThroughProxy(proxyPort, `http://${authority}/login`, ['-X', 'POST', '-H', 'Content-Type: application/json', '--data', '{"user":"ann","password":"pw-9d2e7c"}']);
    await curlThroughProxy(proxyPort, `http://${authority}/users/a7f3c9e1`, bearer);
    await curlThroughProxy(proxyPort, `http://${authority}/users/a7f3c9e1/orders`, bearer);
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    app?.close();
    user.remove();
  });

  test('the selection becomes a chain that runs green, with the token in the environment only', async () => {
    await switchLook(page, 'en', 'light');
    const env = await core(page, 'ClientService', 'SaveEnvironment', [{ id: '', name: 'Dev', variables: [] }]);
    const rows = page.locator('.traffic-row');
    await within(10000, 'three rows', async () => (await rows.count()) === 3);
    // Keyboard only: every row, the selection's menu, the entry.
    await rows.first().click();
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menuitem', { name: text('en', 'chains.traffic.title') }).click();
    const dialog = page.getByRole('dialog', { name: text('en', 'chains.traffic.title') });
    await dialog.waitFor();
    await dialog.getByText('/users/{{userId}}/orders').first().waitFor();
    await dialog.getByRole('combobox', { name: text('en', 'chains.traffic.environment') }).selectOption(env.id);
    await within(10000, 'the plan for the environment', async () => !(await dialog.locator('.chain-traffic__progress--on').count()));
    // The page behind the dialog holds times and ports of this run.
    await checkPage(page, 'chain-from-traffic-en-light', [], [dialog.locator('code')], '.traffic');
    await dialog.getByRole('button', { name: text('en', 'chains.traffic.create') }).click();
    await page.waitForURL(/#\/api-client/);

    const collections = path.join(workspaceDir, 'collections');
    const chainFile = fs.readdirSync(collections, { recursive: true }).find((n) => n.endsWith('.chain.json'));
    assert.ok(chainFile, 'a chain file was written');
    assert.match(chainFile, /^From traffic\//);
    assert.doesNotMatch(snapshot(collections), new RegExp(TOKEN), 'no request file holds the token');
    const saved = (await core(page, 'ClientService', 'Environments')).find((e) => e.id === env.id);
    assert.ok(saved.variables.some((v) => v.secret), JSON.stringify(saved.variables.map((v) => v.key)));
    const chainId = JSON.parse(fs.readFileSync(path.join(collections, chainFile), 'utf8')).id;
    const ran = await core(page, 'ChainService', 'Run', [chainId, null, env.id]);
    assert.equal(ran.run?.state, 'passed', JSON.stringify(ran));
    assert.deepEqual(problems, []);
  });

  test('more than 1000 exchanges are refused', async () => {
    const ids = Array.from({ length: 1001 }, (_, i) => `x-${i}`);
    await assert.rejects(core(page, 'ChainService', 'PlanFromTraffic', [{ exchangeIds: ids, include: {}, environmentId: '' }]), /Select at most 1000 exchanges to create a chain/);
  });

  for (const [lang, theme] of [['en', 'dark'], ['ru', 'light']]) {
    test(`${lang}: a host group is saved as collection requests from the endpoint tree`, async () => {
      await curlThroughProxy(proxyPort, `http://${authority}/api/shop/items`);
      await switchLook(page, lang, theme);
      await page.goto(page.url().replace(/#.*$/, '') + '#/traffic');
      const tree = page.getByRole('tree', { name: text(lang, 'traffic.tree.title') });
      if (!(await tree.count())) await page.locator('.traffic__toolbar').getByRole('button', { name: text(lang, 'traffic.tree.title'), exact: true }).click();
      const host = tree.locator(`[data-tree-id="${authority}"]`);
      await host.waitFor();
      await host.focus();
      await page.keyboard.press('Shift+F10');
      await page.getByRole('menu').getByRole('menuitem', { name: text(lang, 'mocks.endpoint-tree.save-group') }).click();
      // Shared values open the dialog first; a group without any is saved at once.
      const dialog = page.locator('.branch-variables');
      const notice = page.locator('.ruvel-notice').filter({ hasText: authority });
      await dialog.or(notice).first().waitFor();
      if (await dialog.count()) {
        await checkPage(page, `branch-variables-${lang}-${theme}`, [], [dialog.locator('code'), page.locator('.ruvel-dialog__title')], '.traffic');
        await page.locator('.branch-variables__save').focus();
        await page.keyboard.press('Enter');
      }
      await notice.waitFor();
      const collections = path.join(workspaceDir, 'collections');
      const items = fs.readdirSync(collections, { recursive: true }).filter((n) => n.endsWith('items.request.json'));
      assert.ok(items.some((n) => n.includes(`${path.sep}api${path.sep}shop${path.sep}`)), items.join(', '));
    });
  }
});
