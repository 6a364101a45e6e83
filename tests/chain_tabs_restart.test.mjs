// Chain tabs of the requests page outlive a restart of the program: opened from the tree by
// keyboard, one edited and left unsaved, another chosen; after the restart they are back in their
// places with the chosen one active and the edit kept, and a chain deleted meanwhile is gone
// without a word.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openProgram } from './frontend.mjs';
import { makeUser, pageCall, start, stop, within } from './support.mjs';

const user = makeUser();
const profile = fs.mkdtempSync(path.join(user.root, 'chromium-'));
let run;
let browser;
let page;

const call = (service, method, args) => pageCall(page, service, method, args);
const row = (name) => page.locator('.collection-tree [role="treeitem"]', { hasText: name });
const stripNames = () => page.locator('.client-tab .client-tab__name').allInnerTexts();
const activeName = () => page.locator('.client-tab--active .client-tab__name').innerText();

async function startProgram() {
  ({ browser, page, run } = await openProgram(user, { profile }));
}

async function closeProgram() {
  await browser?.close();
  browser = null;
  await stop(run);
}

before(startProgram);

after(async () => {
  await closeProgram();
  user.remove();
});

test('chain tabs come back after a restart in their places, the chosen one active, edits kept', async () => {
  await call('LanguageService', 'Set', ['en']);
  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  assert.ok((await call('WorkspaceService', 'Open', [folder])).id);
  const chain = async (name) => {
    const saved = await call('ChainService', 'Save', ['', { id: '', name, saveTo: 'run', auth: null, steps: [] }]);
    assert.equal(saved.problem, null, JSON.stringify(saved));
    return saved.chain.id;
  };
  await chain('alpha');
  await chain('beta');
  await chain('gamma');
  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.locator('.client-page').waitFor();
  await page.getByRole('radio', { name: 'Collections' }).click();

  for (const name of ['alpha', 'beta', 'gamma']) {
    await row(name).waitFor();
    await row(name).focus();
    await page.keyboard.press('Enter');
    await within(10_000, `the tab of ${name}`, async () => (await activeName().catch(() => '')) === name);
  }

  // beta gets an unsaved name, then alpha is chosen.
  await page.locator('.client-tab', { hasText: 'beta' }).click();
  const nameField = () => page.locator('.chain-tab').getByLabel('Name', { exact: true });
  await nameField().focus();
  await page.keyboard.press('End');
  await page.keyboard.type(' draft');
  await page.locator('.client-tab', { hasText: 'alpha' }).click();
  await within(5000, 'the stored tabs', () =>
    page.evaluate(() => {
      const key = Object.keys(localStorage).find((k) => k.startsWith('varnholt.client.tabs.'));
      const stored = key ? JSON.parse(localStorage.getItem(key)) : null;
      return stored?.chains?.length === 3 && JSON.stringify(stored).includes('beta draft') && stored.active?.endsWith(':' + stored.chains[0].chain.id);
    }),
  );

  await closeProgram();
  const gammaFile = path.join(folder, 'collections', 'gamma.chain.json');
  assert.ok(fs.existsSync(gammaFile), `no ${gammaFile}`);
  fs.rmSync(gammaFile);

  await startProgram();
  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.locator('.client-page').waitFor();
  await within(15_000, 'the restored tabs', async () => JSON.stringify(await stripNames()) === JSON.stringify(['alpha', 'beta']));
  assert.equal(await activeName(), 'alpha');
  assert.equal(await page.locator('.client-page .ruvel-notice--danger').count(), 0, 'a deleted chain was announced');

  await page.locator('.client-tab', { hasText: 'beta' }).click();
  await within(10_000, 'the kept edit', async () => (await nameField().inputValue().catch(() => '')) === 'beta draft');
  assert.match(await page.getByTestId('chain-save').innerText(), /•/);
});

test('a tab left open over a restart says where the new address is, loads it at once, and the page comes back as it was left', async () => {
  await call('ClientService', 'CreateFolder', ['', 'archive']);
  await call('ClientService', 'CreateFolder', ['archive', 'old']);
  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.getByRole('radio', { name: 'Collections' }).click();
  await row('archive').waitFor();
  await row('archive').focus();
  await page.keyboard.press('ArrowRight');
  await row('old').waitFor();
  await within(5000, 'the stored tabs', () => page.evaluate(() => Object.keys(localStorage).some((k) => k.startsWith('varnholt.client.tabs.'))));

  // The program goes and comes back with a new token on its port: the old page asks for its
  // page, is refused, says so and stops asking.
  const asked = [];
  page.on('request', (request) => {
    if (new URL(request.url()).pathname === '/') asked.push(Date.now());
  });
  await stop(run);
  await page.locator('.disconnected__title', { hasText: 'Dravo isn’t running' }).waitFor({ timeout: 10_000 });
  run = start(user);
  const { url } = await run.address;
  await page.locator('.disconnected__title', { hasText: 'Dravo was restarted' }).waitFor({ timeout: 15_000 });
  assert.match(await page.locator('.disconnected__text').innerText(), /Open the new address that Dravo printed when it started: the line beginning with “Varnholt Dravo:”/);
  const refusedAt = asked.length;
  await page.waitForTimeout(3000);
  assert.equal(asked.length, refusedAt, 'the refused page kept asking');

  // The new address in the same tab connects at once.
  const loadStarted = Date.now();
  await page.goto(url);
  await page.locator('.app-shell').waitFor();
  const took = Date.now() - loadStarted;
  assert.ok(took < 2500, `the shell after ${took} ms`);

  // Leaving a page that never showed the requests keeps the tabs it never read.
  await page.reload();
  await page.locator('.app-shell').waitFor();
  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.locator('.client-page').waitFor();
  await within(15_000, 'the restored tabs', async () => JSON.stringify(await stripNames()) === JSON.stringify(['alpha', 'beta']));
  assert.equal(await page.getByRole('radio', { name: 'Collections' }).getAttribute('aria-checked'), 'true');
  await row('old').waitFor({ timeout: 10_000 });
  assert.equal(await row('archive').getAttribute('aria-expanded'), 'true');
});
