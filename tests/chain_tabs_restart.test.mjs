// Chain tabs of the requests page outlive a restart of the program: opened from the tree by
// keyboard, one edited and left unsaved, another chosen; after the restart they are back in their
// places with the chosen one active and the edit kept, and the tab of a chain deleted meanwhile is
// closed with a notice naming it. An edited chain whose file went with a checked-out branch keeps
// its edits over reloads, also once the file is back, and is saved again, saved as a new chain or
// discarded; a tab read while the core was away is kept and read at the next start.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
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
const nameField = () => page.locator('.chain-tab').getByLabel('Name', { exact: true });
// The kept tab record that holds `text`, of whichever workspace.
const stored = (text) =>
  page.evaluate((text) => {
    const key = Object.keys(localStorage).find((k) => k.startsWith('varnholt.client.tabs.') && localStorage.getItem(k).includes(text));
    return key ? JSON.parse(localStorage.getItem(key)) : null;
  }, text);

async function chain(name) {
  const saved = await call('ChainService', 'Save', ['', { id: '', name, saveTo: 'run', auth: null, steps: [] }]);
  assert.equal(saved.problem, null, JSON.stringify(saved));
  return saved.chain.id;
}

async function showRequests() {
  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.locator('.client-page').waitFor();
}

/** Opens a chain from the tree by keyboard and types `suffix` at the end of its name. */
async function openAndRename(name, suffix) {
  await row(name).waitFor();
  await row(name).focus();
  await page.keyboard.press('Enter');
  await within(10_000, `the tab of ${name}`, async () => (await nameField().inputValue().catch(() => '')) === name);
  await nameField().focus();
  await page.keyboard.press('End');
  await page.keyboard.type(suffix);
  await within(5000, `the typed name of ${name}`, async () => (await nameField().inputValue().catch(() => '')) === name + suffix);
}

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
  await within(10_000, 'the tab of beta', async () => (await nameField().inputValue().catch(() => '')) === 'beta');
  await nameField().focus();
  await page.keyboard.press('End');
  await page.keyboard.type(' draft');
  await within(5000, 'the typed name', async () => (await nameField().inputValue().catch(() => '')) === 'beta draft');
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
  // The clean tab of the deleted chain closed, and the page says which.
  const closed = page.getByTestId('chains-closed');
  await closed.waitFor({ timeout: 10_000 });
  assert.equal(await closed.locator('.ruvel-notice__title').innerText(), 'Closed 1 chain tab: its chain no longer exists');
  assert.deepEqual(await closed.locator('.ruvel-notice__items li').allInnerTexts(), ['gamma']);
  assert.equal(await page.locator('.client-page .ruvel-notice--danger').count(), 0, 'a deleted chain was taken for a failure');
  await closed.getByRole('button', { name: 'Dismiss' }).click();
  await closed.waitFor({ state: 'detached' });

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

test('an edited chain whose file went with a branch keeps its edits over reloads, and is saved again, as a new chain or discarded', async () => {
  const repo = path.join(user.root, 'repo');
  fs.mkdirSync(repo);
  assert.ok((await call('WorkspaceService', 'Open', [repo])).id);
  const ids = {};
  for (const name of ['delta', 'epsilon', 'zeta']) ids[name] = await chain(name);
  const git = (...args) => execFileSync('git', ['-c', 'user.name=Dravo Test', '-c', 'user.email=test@example.invalid', ...args], { cwd: repo, stdio: 'pipe' });
  const files = ['delta', 'epsilon', 'zeta'].map((name) => `collections/${name}.chain.json`);
  // The chain a file of the collections' root holds under `name`, or null.
  const chainFile = (name) =>
    fs
      .readdirSync(path.join(repo, 'collections'))
      .filter((file) => file.endsWith('.chain.json'))
      .map((file) => JSON.parse(fs.readFileSync(path.join(repo, 'collections', file), 'utf8')))
      .find((chain) => chain.name === name) ?? null;
  git('init', '-q', '-b', 'main');
  git('add', 'collections');
  git('commit', '-qm', 'chains');
  git('checkout', '-qb', 'bare');
  git('rm', '-q', ...files);
  git('commit', '-qm', 'no chains');
  git('checkout', '-q', 'main');

  await showRequests();
  await page.getByRole('radio', { name: 'Collections' }).click();
  for (const name of ['delta', 'epsilon', 'zeta']) await openAndRename(name, ' draft');
  await within(5000, 'the stored edits', async () => {
    const kept = JSON.stringify(await stored(ids.delta));
    return ['delta draft', 'epsilon draft', 'zeta draft'].every((name) => kept.includes(name));
  });

  // The branch without the files, and a reload: the edits are there, the tab says its file is gone.
  git('checkout', '-q', 'bare');
  await page.reload();
  await showRequests();
  await within(15_000, 'the restored tabs', async () => JSON.stringify(await stripNames()) === JSON.stringify(['delta', 'epsilon', 'zeta']));
  await page.locator('.client-tab', { hasText: 'delta' }).click();
  await within(10_000, 'the kept edit', async () => (await nameField().inputValue().catch(() => '')) === 'delta draft');
  const gone = page.getByTestId('chain-gone');
  await gone.waitFor({ timeout: 10_000 });
  assert.equal(await gone.locator('.ruvel-notice__title').innerText(), 'The chain’s file is gone');
  assert.match(await page.getByTestId('chain-save').innerText(), /•/);
  assert.equal(await page.getByTestId('chains-closed').count(), 0, 'an edited tab was closed');

  // The file back, and a reload: the tab is still edited, and its file is there again.
  git('checkout', '-q', 'main');
  await page.reload();
  await showRequests();
  await row('delta').waitFor({ timeout: 15_000 });
  await page.locator('.client-tab', { hasText: 'delta' }).click();
  await within(10_000, 'the edit kept with the file back', async () => (await nameField().inputValue().catch(() => '')) === 'delta draft');
  assert.match(await page.getByTestId('chain-save').innerText(), /•/);
  await gone.waitFor({ state: 'detached' });

  // Gone while the page shows them: each tab says so as the tree follows the branch.
  git('checkout', '-q', 'bare');
  await row('delta').waitFor({ state: 'detached', timeout: 15_000 });
  await gone.waitFor({ timeout: 10_000 });
  // Saved again where it was: the same chain, in a file of its new name.
  await gone.getByRole('button', { name: 'Save again' }).click();
  await gone.waitFor({ state: 'detached', timeout: 10_000 });
  assert.equal(chainFile('delta draft')?.id, ids.delta);
  assert.doesNotMatch(await page.getByTestId('chain-save').innerText(), /•/);
  // Saved as a new chain: another identity, the tab now that chain's.
  await page.locator('.client-tab', { hasText: 'epsilon' }).click();
  await within(10_000, 'the epsilon tab', async () => (await nameField().inputValue().catch(() => '')) === 'epsilon draft');
  await gone.getByRole('button', { name: 'Save as new chain' }).click();
  await gone.waitFor({ state: 'detached', timeout: 10_000 });
  const made = chainFile('epsilon draft');
  assert.ok(made && made.id !== ids.epsilon, JSON.stringify(made));
  assert.equal(await activeName(), 'epsilon draft');
  // Discarded: the tab goes without a question.
  await page.locator('.client-tab', { hasText: 'zeta' }).click();
  await within(10_000, 'the zeta tab', async () => (await nameField().inputValue().catch(() => '')) === 'zeta draft');
  await gone.getByRole('button', { name: 'Discard' }).click();
  await within(5000, 'the discarded tab', async () => JSON.stringify(await stripNames()) === JSON.stringify(['delta draft', 'epsilon draft']));
  assert.equal(await page.getByRole('dialog').count(), 0);

  await page.reload();
  await showRequests();
  await within(15_000, 'the tabs as left', async () => JSON.stringify(await stripNames()) === JSON.stringify(['delta draft', 'epsilon draft']));
  assert.equal((await stored(ids.delta)).chains.map((c) => c.chain.id).join(), [ids.delta, made.id].join());
});

test('a chain tab read while the core is away is kept, and read at the next start', async () => {
  await showRequests();
  await page.locator('.client-tab', { hasText: 'epsilon draft' }).click();
  await within(10_000, 'epsilon read', async () => (await nameField().inputValue().catch(() => '')) === 'epsilon draft');
  await page.locator('.client-tab', { hasText: 'delta draft' }).click();
  await within(10_000, 'delta read', async () => (await nameField().inputValue().catch(() => '')) === 'delta draft');

  await stop(run);
  await page.locator('.disconnected').waitFor({ timeout: 10_000 });
  // Shown again, the clean tab reads its file: nothing answers. The page under the notice takes
  // no input, so the click is the page's own event.
  await page.locator('.client-tab', { hasText: 'epsilon draft' }).dispatchEvent('click');
  await page.getByTestId('chain-broken').waitFor({ timeout: 10_000 });
  assert.match(await page.getByTestId('chain-broken').innerText(), /The app core didn’t respond to the request/);

  run = start(user);
  const { url } = await run.address;
  await page.goto(url);
  await page.locator('.app-shell').waitFor();
  await showRequests();
  await within(15_000, 'both tabs back', async () => JSON.stringify(await stripNames()) === JSON.stringify(['delta draft', 'epsilon draft']));
  await page.locator('.client-tab', { hasText: 'epsilon draft' }).click();
  await within(10_000, 'epsilon read again', async () => (await nameField().inputValue().catch(() => '')) === 'epsilon draft');
  assert.equal(await page.getByTestId('chain-broken').count(), 0);
});
