// The chain editor in headless Chromium against the real core and the chain tests' loopback token
// server, by keyboard: a chain made in a folder from the tree, a sign-in and two steps picked,
// a captured orderId passed on, a run painted step by step, a body override on a missing item
// refused before sending, the file on disk as the editor shows it, both languages and themes and
// the narrow layouts; the chain dialog of the traffic page over a recorded sign-in.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { LOOKS, VIEWPORT, frames, inspectContrast, openProgram, switchLook } from './frontend.mjs';
import { endGroup, findOnPath, freePort, makeUser, pageCall, sourceDir, startTokenOrigin, stop, within } from './support.mjs';
import { curlThroughProxy } from './traffic_support.mjs';

const catalogue = {
  en: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/en.json'), 'utf8')),
  ru: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/ru.json'), 'utf8')),
};

const user = makeUser();
let run;
let browser;
let page;
let origin;
let originPort;

const call = (service, method, args) => pageCall(page, service, method, args);
const text = (testId) => page.getByTestId(testId).innerText();
const focusedText = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? '');
const row = (name) => page.locator('.collection-tree [role="treeitem"]', { hasText: name });

before(async () => {
  ({ child: origin, port: originPort } = await startTokenOrigin(path.join(user.root, 'requests.log')));
  ({ browser, page, run } = await openProgram(user));
});

after(async () => {
  await browser?.close();
  await stop(run);
  await endGroup(origin);
  user.remove();
});

async function savedRequest(folder, name, method, route, extra = {}) {
  const request = await call('ClientService', 'NewRequest', [name]);
  Object.assign(request, { method, url: `http://127.0.0.1:${originPort}${route}`, ...extra });
  const saved = await call('ClientService', 'SaveRequest', [folder, request]);
  assert.ok(saved.id, JSON.stringify(saved));
  return saved.id;
}

const bearer = [{ key: 'Authorization', value: 'Bearer {{token}}', enabled: true, description: '' }];
const capture = (path, variable, secret = false) => ({ enabled: true, source: 'body', path, variable, secret, environment: false });

/** Opens the picker from the focused button, types a query and picks the best match. */
async function pickByKeyboard(query) {
  await page.keyboard.press('Enter');
  await page.locator('.chain-picker input').waitFor();
  await page.keyboard.type(query);
  await within(5000, `the match for ${query}`, async () => (await page.locator('.chain-picker [aria-selected="true"]').count()) === 1);
  await page.keyboard.press('Enter');
  await page.locator('.chain-picker').waitFor({ state: 'detached' });
}

async function focusButton(name) {
  const button = page.locator('.chain-tab').getByRole('button', { name, exact: true }).first();
  await button.focus();
}

test('a chain composed, saved and run by keyboard, with a refused override and its file on disk', async () => {
  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  assert.ok((await call('WorkspaceService', 'Open', [folder])).id);
  await call('ClientService', 'CreateFolder', ['', 'shop']);
  const login = await savedRequest('shop', 'Log in', 'POST', '/login', { captures: [capture('token', 'token', true)] });
  const list = await savedRequest('shop', 'List items', 'GET', '/items', { headers: bearer, captures: [capture('id', 'orderId')] });
  const order = await savedRequest('shop', 'Place order', 'POST', '/items?order={{orderId}}', {
    headers: bearer,
    body: { mode: 'json', text: '{"items": [1, 2]}', form: [] },
  });

  await page.evaluate(() => (location.hash = '#/api-client'));
  await page.locator('.client-page').waitFor();
  await page.getByRole('radio', { name: 'Collections' }).click();
  await row('shop').first().waitFor();

  // The folder's menu makes a chain in it; its name is edited in place.
  await row('shop').first().focus();
  const actions = row('shop').first().getByRole('button', { name: 'Folder actions' });
  for (let i = 0; i < 6 && !(await actions.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
  await page.getByRole('menuitem', { name: 'New chain in folder' }).waitFor();
  for (let i = 0; i < 5 && !/New chain in folder/.test(await focusedText()); i++) await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await page.locator('.collection-tree__edit').waitFor();
  await page.keyboard.press('Control+a');
  await page.keyboard.type('Orders flow');
  await page.keyboard.press('Enter');
  await within(10_000, 'the chain file', () => fs.existsSync(path.join(folder, 'collections/shop/Orders flow.chain.json')));
  await within(10_000, 'the chain tab', async () => /Orders flow/.test(await page.locator('.chain-tab__name').innerText()));
  // The renamed row takes the focus back once the tree has been read again.
  await within(10_000, 'the renamed row', async () => /Orders flow/.test(await focusedText()));
  await within(10_000, 'the tree at rest', () => page.evaluate(() => !document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('api-client').treeLoading));
  await frames(page);

  // Two steps from the picker, then the sign-in from the chain's pane.
  await focusButton('Add step');
  await pickByKeyboard('list it');
  await within(5000, 'step 1', async () => /List items/.test(await text('chain-step-1')));
  await focusButton('Add step');
  await pickByKeyboard('place');
  await within(5000, 'step 2', async () => /Place order/.test(await text('chain-step-2')));
  await page.keyboard.press('Escape');
  await focusButton('Sign in with a token…');
  await pickByKeyboard('log in');
  await within(5000, 'the sign-in block', async () => /Log in/.test(await text('chain-auth')));
  // The sign-in's capture names the token's path.
  await within(5000, 'the token path', async () => (await page.getByLabel('Token path').inputValue()) === 'token');
  // Step 2 uses the orderId that step 1 captures: the arrow between them shows it.
  assert.match(await page.locator('.chain-arrow').nth(1).innerText(), /orderId/);

  await page.keyboard.press('Control+s');
  await within(10_000, 'the saved chain', async () => !/•/.test(await page.getByTestId('chain-save').innerText()));
  const file = path.join(folder, 'collections/shop/Orders flow.chain.json');
  const jq = (filter) => {
    const out = spawnSync(findOnPath('jq') ?? 'jq', ['-c', filter, file], { encoding: 'utf8' });
    assert.equal(out.status, 0, out.stderr);
    return JSON.parse(out.stdout);
  };
  assert.deepEqual(jq('[.steps[].request]'), [list, order]);
  assert.deepEqual(jq('{signIn: .auth.signIn, tokenPath: .auth.tokenPath}'), { signIn: login, tokenPath: 'token' });

  // Run: the sign-in, then each step green with its time; the captured id reached step 2.
  await focusButton('Run');
  await page.keyboard.press('Enter');
  await within(20_000, 'the passed run', async () => /All 2 steps passed\./.test(await text('chain-run-notice').catch(() => '')));
  assert.match(await text('chain-auth'), /Signed in/);
  for (const n of [1, 2]) assert.match(await text(`chain-step-${n}`), /200[\s\S]*\d+\s?ms/);
  assert.match(fs.readFileSync(path.join(user.root, 'requests.log'), 'latin1'), /POST \/items\?order=42 Bearer/);
  // The run panel shows the selected step's exchange: its response, then by arrow key its
  // request; the secret token is masked there as everywhere on the tab.
  const panel = page.getByTestId('chain-run-panel');
  await page.getByTestId('chain-step-2').focus();
  await within(10_000, 'the response', async () => /X-Seen-Auth/i.test(await panel.innerText()));
  await panel.getByRole('tab', { name: 'Response' }).focus();
  await page.keyboard.press('ArrowRight');
  await within(10_000, 'the request', async () => /Authorization/.test(await panel.innerText()));
  assert.doesNotMatch(await page.locator('.chain-tab').innerText(), /tok-Secret-7f3a/);

  // Below 880 px the run panel holds the area under the column, under its splitter, with the
  // step's properties as its last tab; they start with what the run did at the step.
  assert.equal(await page.getByTestId('chain-splitter').count(), 1);
  const step2 = page.getByTestId('chain-step-2');
  await step2.focus();
  await panel.getByRole('tab', { name: 'Properties' }).focus();
  await page.keyboard.press('Enter');
  await within(5000, 'the run result', async () => /Run result[\s\S]*200/.test(await text('chain-run-result').catch(() => '')));
  await page.getByTestId('chain-step-1').focus();
  await within(5000, 'what step 1 got', async () => /Got[\s\S]*orderId = 42/.test(await text('chain-run-result').catch(() => '')));
  await step2.focus();

  // A body override on an item the body does not have: the step is not sent and its row is marked.
  await focusButton('Body field');
  await page.keyboard.press('Enter');
  // The path field offers the body's own paths, headed "In the request".
  await page.keyboard.type('ite');
  await within(5000, 'the body paths', async () => /In the request[\s\S]*items\[0\][\s\S]*items\[1\]/.test(await text('chain-suggestions').catch(() => '')));
  await page.keyboard.type('ms[5]');
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await page.keyboard.type('9');
  await within(5000, 'the change badge', async () => /1 change/.test(await text('chain-step-2')));
  await focusButton('Run');
  await page.keyboard.press('Enter');
  await within(20_000, 'the refused step', async () => /Not sent/.test(await text('chain-step-2')));
  await step2.focus();
  await within(5000, 'the marked override row', async () => (await page.locator('[data-testid="chain-overrides"] .chain-pane__invalid').count()) === 1);
  // Its frame and its message stay inside the pane that holds them.
  const outside = await page.locator('[data-testid="chain-overrides"] .chain-pane__invalid').evaluate((row) => {
    const style = getComputedStyle(row);
    const reach = Math.max(0, parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth));
    const r = row.getBoundingClientRect();
    let clip = row.parentElement;
    while (clip && getComputedStyle(clip).overflowX === 'visible' && getComputedStyle(clip).overflowY === 'visible') clip = clip.parentElement;
    const c = clip.getBoundingClientRect();
    const message = row.querySelector('.chain-pane__error');
    return {
      left: Math.max(0, c.left + clip.clientLeft - (r.left - reach)),
      right: Math.max(0, r.right + reach - (c.left + clip.clientLeft + clip.clientWidth)),
      message: message ? Math.max(0, message.scrollWidth - message.clientWidth) : 0,
    };
  });
  assert.deepEqual(outside, { left: 0, right: 0, message: 0 });

  // Saved again, the file holds the override as the pane shows it.
  await page.keyboard.press('Control+s');
  await within(10_000, 'the saved override', async () => !/•/.test(await page.getByTestId('chain-save').innerText()));
  assert.deepEqual(jq('.steps[1].override.body[0] | {path, value}'), { path: 'items[5]', value: '9' });

  // Reordering by keyboard, and a removed step put back with Ctrl+Z.
  await page.getByTestId('chain-step-2').focus();
  await page.keyboard.press('Alt+ArrowUp');
  await within(5000, 'the moved step', async () => /Place order/.test(await text('chain-step-1')));
  await page.keyboard.press('Alt+ArrowDown');
  await within(5000, 'the step moved back', async () => /Place order/.test(await text('chain-step-2')));
  await focusButton('Remove from chain');
  await page.keyboard.press('Enter');
  await within(5000, 'the removal notice', async () => /“Place order” is still in the collection/.test(await text('chain-removed')));
  assert.equal(await page.getByTestId('chain-step-2').count(), 0);
  await page.keyboard.press('Control+z');
  await within(5000, 'the step put back', async () => /Place order/.test(await text('chain-step-2')));
  await page.getByTestId('chain-step-2').focus();

  // Both languages and themes, then the narrow layouts.
  const shots = process.env.DRAVO_SCREENSHOTS ?? user.root;
  const low = [];
  for (const [lang, appearance] of LOOKS) {
    await switchLook(page, lang, appearance);
    const title = lang === 'ru' ? /Изменить для этого шага/ : /Change for this step/;
    await within(10_000, `the ${lang} pane`, async () => title.test(await page.locator('.chain-pane').innerText()));
    for (const failure of await page.evaluate(inspectContrast)) low.push(`${lang}-${appearance}: ${failure}`);
    await page.screenshot({ path: path.join(shots, `chain-editor-${lang}-${appearance}.png`) });
  }
  assert.deepEqual(low, []);
  await switchLook(page, 'en', 'light');

  // Each narrow band: no side pane below 880 px, icons alone on Run below 420 px.
  const editorWidth = () => page.locator('.chain-editor').evaluate((el) => el.getBoundingClientRect().width);
  for (const target of [860, 540, 400]) {
    for (let i = 0; i < 4 && Math.abs((await editorWidth()) - target) > 10; i++) {
      const { width } = page.viewportSize();
      await page.setViewportSize({ width: Math.round(width + target - (await editorWidth())), height: 720 });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    }
    const width = await editorWidth();
    assert.ok(Math.abs(width - target) <= 10, `the editor is ${width} px wide, not ${target}`);
    assert.equal(await page.locator('.chain-editor--wide').count(), 0, `side pane at ${width} px`);
    const runLabel = (await page.locator('.chain-tab__run').innerText()).trim();
    assert.equal(runLabel === '', target < 420, `Run label at ${width} px: "${runLabel}"`);
    await page.screenshot({ path: path.join(shots, `chain-editor-${target}.png`) });
  }
});

test('a sign-in with a refresh names each request once; strip tabs keep their names; shortcuts are written as keys', async () => {
  await page.setViewportSize(VIEWPORT);
  await call('ClientService', 'CreateFolder', ['', 'auth']);
  const login = await savedRequest('auth', 'POST login', 'POST', '/login', { captures: [capture('token', 'token', true)] });
  const refresh = await savedRequest('auth', 'POST refresh', 'POST', '/refresh');
  const items = await savedRequest('auth', 'GET items', 'GET', '/items', { headers: bearer });
  const made = await call('ChainService', 'Create', ['auth', 'Refreshing']);
  const chain = made.chain;
  chain.auth = { signIn: login, refresh, tokenPath: 'token', tokenVariable: 'token', refreshPath: 'refresh', refreshVariable: 'refreshToken', expiresPath: '' };
  chain.steps = [{ id: '', requestId: items, pauseMs: 0, until: null, repeat: null, override: { query: [], headers: [], body: [] }, expect: [] }];
  const saved = await call('ChainService', 'Save', ['auth', chain]);
  assert.ok(saved.chain, JSON.stringify(saved.problem));

  // Request tabs beside the chain tab: each shows its method and some of its name.
  await within(30_000, 'the auth folder', async () => (await row('auth').count()) > 0);
  if ((await row('GET items').count()) === 0) await row('auth').first().click();
  for (const name of ['GET items', 'POST login']) {
    await within(30_000, name, async () => (await row(name).count()) > 0);
    await row(name).first().click();
  }
  // The editor narrower than 880 px is laid out so from its first frame: a pane moved a frame
  // later would take the focus from a field already reached.
  await page.evaluate(() => {
    window.wideFrames = 0;
    const look = () => {
      if (document.querySelector('.chain-editor--wide')) window.wideFrames++;
      if (!window.stopLooking) requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
  await row('Refreshing').first().click();
  await within(10_000, 'the chain tab', async () => /Refreshing/.test(await page.locator('.chain-tab__name').innerText()));
  await within(10_000, 'the auth card', async () => /Refresh:/.test(await text('chain-auth')));
  assert.equal(await page.evaluate(() => ((window.stopLooking = true), window.wideFrames)), 0, 'frames with the side pane');
  const card = await text('chain-auth');
  assert.match(card, /Refresh: POST refresh/);
  assert.doesNotMatch(card, /POST POST/);
  assert.match(card, /Sign in: POST login/);

  const tabs = await page.locator('.client-tab').evaluateAll((els) =>
    els.map((el) => {
      const name = el.querySelector('.client-tab__name');
      return { name: name?.textContent ?? '', width: name?.getBoundingClientRect().width ?? 0 };
    }),
  );
  for (const tab of tabs) assert.ok(tab.width >= 40, `the tab "${tab.name}" shows ${tab.width} px of its name`);

  // Shortcuts in tooltips read as keys, "Ctrl+Enter", on the chain's tab and on a request's beside it.
  const titles = async () => page.locator('[title*="Ctrl+"]').evaluateAll((els) => els.map((el) => el.getAttribute('title')));
  const shouting = (list) => list.filter((t) => /Ctrl\+(Shift\+)?[A-Z]{2,}/.test(t));
  assert.deepEqual(shouting(await titles()), []);
  await page.locator('.client-tab', { hasText: 'GET items' }).click();
  await page.getByRole('button', { name: 'Send', exact: true }).waitFor();
  const requestTitles = await titles();
  assert.ok(requestTitles.includes('Send (Ctrl+Enter)'), JSON.stringify(requestTitles));
  assert.deepEqual(shouting(requestTitles), []);
});

test('"Create request chain" draws its secret lock as an icon and labels the sign-in switch in both languages', async () => {
  await page.setViewportSize(VIEWPORT);
  // Signs in with an access and a refresh token, and refreshes them.
  const app = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      const tokens = req.url === '/login' ? ['acc-1f9e40', 'ref-77c2a1'] : ['acc-2b4d93', 'ref-88d3b0'];
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify(req.url === '/items' ? { items: [] } : { access_token: tokens[0], refresh_token: tokens[1] }));
    });
  });
  await new Promise((resolve) => app.listen(0, '127.0.0.1', resolve));
  const authority = `127.0.0.1:${app.address().port}`;
  try {
    const proxyPort = await freePort();
    const settings = await call('SettingsService', 'Get');
    await call('SettingsService', 'Save', [{ ...settings, proxy: { ...settings.proxy, port: proxyPort } }]);
    await call('ProxyService', 'Start');
    const json = ['-H', 'Content-Type: application/json', '--data'];
    assert.equal(await curlThroughProxy(proxyPort, `http://${authority}/login`, [...json, '{"user":"ann","password":"pw-3c1d"}']), 0);
    assert.equal(await curlThroughProxy(proxyPort, `http://${authority}/refresh`, [...json, '{"refresh_token":"ref-77c2a1"}']), 0);
    assert.equal(await curlThroughProxy(proxyPort, `http://${authority}/items`, ['-H', 'Authorization: Bearer acc-2b4d93']), 0);

    for (const lang of ['en', 'ru']) {
      const text = (key) => catalogue[lang][key];
      await switchLook(page, lang, 'light');
      await page.evaluate(() => (location.hash = '#/traffic'));
      const rows = page.locator('.traffic-row', { hasText: authority });
      await within(30_000, 'the three recorded rows', async () => (await rows.count()) === 3);
      await rows.first().click();
      await page.keyboard.press('Control+a');
      await page.keyboard.press('Shift+F10');
      await page.getByRole('menuitem', { name: text('chains.traffic.title') }).click();
      const dialog = page.getByRole('dialog', { name: text('chains.traffic.title') });
      await dialog.waitFor();

      // The lock is a drawn icon named for assistive technology, not a glyph the font may lack.
      const lock = dialog.locator('.chain-traffic__lock').first();
      await lock.waitFor({ timeout: 30_000 });
      const drawn = await lock.evaluate((el) => {
        const box = el.getBoundingClientRect();
        return { tag: el.tagName.toLowerCase(), role: el.getAttribute('role'), label: el.getAttribute('aria-label'), paths: el.querySelectorAll('path').length, width: Math.round(box.width), height: Math.round(box.height), text: el.textContent.trim() };
      });
      assert.deepEqual(drawn, { tag: 'svg', role: 'img', label: text('chains.traffic.secret'), paths: 1, width: 12, height: 12, text: '' });

      // The sign-in switch says beside it what it does, whole, and is named the same.
      const label = dialog.locator('.chain-traffic__auth-switch > span').last();
      await label.waitFor({ timeout: 30_000 });
      assert.equal((await label.innerText()).trim(), text('chains.traffic.auth'));
      assert.ok(await label.evaluate((el) => el.getBoundingClientRect().width > 0 && el.scrollWidth <= el.clientWidth + 1));
      assert.equal(await dialog.getByRole('switch', { name: text('chains.traffic.auth'), exact: true }).count(), 1);

      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    }
    await switchLook(page, 'en', 'light');
  } finally {
    app.close();
  }
});
