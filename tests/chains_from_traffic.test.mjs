// Chains and collection groups from recorded traffic in headless Chromium against the real core:
// a small app's sign-in and reads recorded through the proxy become a chain from the traffic
// list's selection, saved into a chosen folder and opened in its tab with a notice of what was
// written, which runs green against the app with its token kept in the environment; the tab asks
// before its unsaved edits are lost; a host group of the endpoint tree is saved as collection
// requests.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { checkPage, core, inspectContrast, switchLook } from './frontend.mjs';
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

  /** Selects every recorded row by keys and opens the chain dialog from the selection's menu. */
  async function openChainDialog(lang) {
    await page.goto(page.url().replace(/#.*$/, '') + '#/traffic');
    const rows = page.locator('.traffic-row');
    await within(30_000, 'three rows', async () => (await rows.count()) === 3);
    await rows.first().click();
    await page.keyboard.press('Control+a');
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menuitem', { name: text(lang, 'chains.traffic.title') }).click();
    const dialog = page.getByRole('dialog', { name: text(lang, 'chains.traffic.title') });
    await dialog.waitFor();
    await dialog.getByText('/users/{{userId}}/orders').first().waitFor();
    return dialog;
  }

  /** The chain file written last below the collections, relative to them, with its content. */
  function newestChain(before = []) {
    const collections = path.join(workspaceDir, 'collections');
    const name = fs.readdirSync(collections, { recursive: true }).find((n) => n.endsWith('.chain.json') && !before.includes(n));
    assert.ok(name, 'a chain file was written');
    return { name, chain: JSON.parse(fs.readFileSync(path.join(collections, name), 'utf8')) };
  }

  /** The created chain shows in its own active tab with the notice of what was written. */
  async function createdChainShown(lang, chain, title) {
    await page.waitForURL(/#\/api-client/);
    // The page's own tab strip: a request or chain open in it has tab lists of its own.
    const tab = page.locator('.client-tab[aria-selected="true"]');
    await within(30000, 'the chain tab', async () => (await tab.innerText()).includes(chain.name));
    const notice = page.getByTestId('chain-created');
    await notice.waitFor({ timeout: 30000 });
    // Pointing at the notice holds it while it is read.
    await notice.hover();
    assert.ok((await notice.innerText()).includes(title), await notice.innerText());
    const low = await page.evaluate(inspectContrast);
    assert.deepEqual(low, [], `${lang}: low contrast`);
    return notice;
  }

  /** Edits the open chain's name by keys and closes its tab with Ctrl+W: the unsaved dialog asks. */
  async function closeEdited(lang, name) {
    const field = page.getByLabel(text(lang, 'chains.props.name'), { exact: true });
    await field.focus();
    await page.keyboard.press('End');
    await page.keyboard.type(' v2');
    const open = await page.getByRole('tab').count();
    await page.keyboard.press('Control+w');
    const prompt = page.getByRole('dialog', { name: text(lang, 'ruvel.unsaved.title') });
    await prompt.waitFor();
    assert.equal((await prompt.locator('.ruvel-unsaved__text').innerText()).trim(), text(lang, 'chains.unsaved.text').replace('{name}', name));
    const closed = () => within(30_000, 'the closed tab', async () => (await page.getByRole('tab').count()) === open - 1);
    return { field, prompt, closed };
  }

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

  test('the selection becomes a chain in the chosen folder that opens in its tab and runs green, with the token in the environment only', async () => {
    await switchLook(page, 'en', 'light');
    const env = await core(page, 'ClientService', 'SaveEnvironment', [{ id: '', name: 'Dev', variables: [] }]);
    await core(page, 'ClientService', 'CreateFolder', ['', 'Shop']);
    const dialog = await openChainDialog('en');
    await dialog.getByRole('combobox', { name: text('en', 'chains.traffic.environment') }).selectOption(env.id);
    await within(30_000, 'the plan for the environment', async () => !(await dialog.locator('.chain-traffic__progress--on').count()));
    const folder = dialog.getByRole('combobox', { name: text('en', 'chains.traffic.folder') });
    assert.deepEqual(await folder.locator('option').allInnerTexts(), ['From traffic — new folder', 'Shop']);
    await folder.selectOption('Shop');
    // The page behind the dialog holds times and ports of this run.
    await checkPage(page, 'chain-from-traffic-en-light', [], [dialog.locator('code')], '.traffic');
    await dialog.getByRole('button', { name: text('en', 'chains.traffic.create') }).click();
    await page.waitForURL(/#\/api-client/);
    const { name: chainFile, chain } = newestChain();
    assert.match(chainFile, /^Shop\/[^/]+\.chain\.json$/);
    const collections = path.join(workspaceDir, 'collections');
    assert.doesNotMatch(snapshot(collections), new RegExp(TOKEN), 'no request file holds the token');
    const saved = (await core(page, 'ClientService', 'Environments')).find((e) => e.id === env.id);
    const secrets = saved.variables.filter((v) => v.secret).map((v) => v.key);
    assert.ok(secrets.length, JSON.stringify(saved.variables.map((v) => v.key)));
    const notice = await createdChainShown('en', chain, 'Chain created from 3 exchanges.');
    const steps = chain.steps.length;
    assert.match(await notice.innerText(), new RegExp(`^${steps} steps?(, \\d+ values? passed on)?(, \\d+ exchanges? left out)?\\. `, 'm'));
    assert.match(await notice.innerText(), new RegExp(`Secret values went to the “Dev” environment: ${secrets.join(', ')}\\.`));

    // Keep editing stays in the tab with the edit and the focus where they were; discard closes it.
    const file = path.join(collections, chainFile);
    const before = fs.readFileSync(file, 'utf8');
    const { field, prompt, closed } = await closeEdited('en', chain.name);
    await page.keyboard.press('Escape');
    await prompt.waitFor({ state: 'detached' });
    assert.equal(await field.inputValue(), `${chain.name} v2`);
    assert.ok(await field.evaluate((el) => el === document.activeElement), 'the name field has the focus again');
    await page.keyboard.press('Control+w');
    await prompt.waitFor();
    await page.keyboard.press('Shift+Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), text('en', 'ruvel.unsaved.discard'));
    await page.keyboard.press('Enter');
    await closed();
    assert.equal(fs.readFileSync(file, 'utf8'), before, 'discarding leaves the file as it was');

    const ran = await core(page, 'ChainService', 'Run', [chain.id, null, env.id]);
    assert.equal(ran.run?.state, 'passed', JSON.stringify(ran));
    assert.deepEqual(problems, []);
  });

  test('ru: a second chain reuses the saved requests, and saving from the unsaved dialog writes the edit', async () => {
    await switchLook(page, 'ru', 'dark');
    const earlier = [newestChain().name];
    const dialog = await openChainDialog('ru');
    await within(30_000, 'the plan', async () => !(await dialog.locator('.chain-traffic__progress--on').count()));
    // Every step now sends a request of the collection.
    await dialog.getByText(text('ru', 'chains.traffic.hint.all-reused')).waitFor();
    const folder = dialog.getByRole('combobox', { name: text('ru', 'chains.traffic.folder') });
    assert.equal((await folder.locator('option').first().innerText()).trim(), 'Shop › From traffic — новая папка');
    await dialog.getByRole('button', { name: text('ru', 'chains.traffic.create') }).click();
    await page.waitForURL(/#\/api-client/);
    const { name: chainFile, chain } = newestChain(earlier);
    assert.match(chainFile, /^Shop\/From traffic\//);
    await createdChainShown('ru', chain, 'Цепочка создана из 3 обменов.');

    const { prompt, closed } = await closeEdited('ru', chain.name);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), text('ru', 'ruvel.unsaved.save'));
    await page.keyboard.press('Enter');
    await prompt.waitFor({ state: 'detached' });
    await closed();
    // Saving may rename the file after the chain: it is found by its id.
    const written = (await core(page, 'ChainService', 'Get', [chain.id])).chain;
    assert.equal(written.name, `${chain.name} v2`);
    assert.deepEqual(problems, []);
  });

  test('more than 1000 exchanges are refused', async () => {
    await switchLook(page, 'en', 'light');
    const ids = Array.from({ length: 1001 }, (_, i) => `x-${i}`);
    await assert.rejects(core(page, 'ChainService', 'PlanFromTraffic', [{ exchangeIds: ids, include: {}, environmentId: '' }]), /Select at most 1,000 exchanges to create a chain/);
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
