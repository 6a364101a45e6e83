// A chain's tab on the requests page in headless Chromium against the real core and the chain
// tests' loopback token server: runs started by keyboard paint the sign-in block and each step,
// the next run shows the saved token's fate, a step answered 401 once signs in again, a long
// pause is stopped, an older run is chosen from the runs menu, and the Russian texts show.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { LOOKS, inspectContrast, openProgram, switchLook } from './frontend.mjs';
import { endGroup, makeUser, pageCall, startTokenOrigin, stop, within } from './support.mjs';

const user = makeUser();
// Inside a private Secret Service session (see tests/CMakeLists.txt) the core keeps the sign-in
// token, so the second run must reuse it.
const keepsTokens = Boolean(process.env.DRAVO_SECRET_SERVICE && process.env.DBUS_SESSION_BUS_ADDRESS);
if (keepsTokens) user.env.DBUS_SESSION_BUS_ADDRESS = process.env.DBUS_SESSION_BUS_ADDRESS;
let run;
let browser;
let page;
let origin;
let originPort;

const call = (service, method, args) => pageCall(page, service, method, args);

// The collections tree opens chains through the chains store; until it does, the test opens the
// tab the same way.
const openChain = (id, name) =>
  page.evaluate(([id, name]) => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('chains').openChain(id, name), [id, name]);

// The tree's row button runs a chain through the chain runs store as below.
const runs = (method, ...args) =>
  page.evaluate(([method, args]) => document.querySelector('#app').__vue_app__.config.globalProperties.$pinia._s.get('chain-runs')[method](...args), [method, args]);

const text = (testId) => page.getByTestId(testId).innerText();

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

async function savedRequest(name, method, route, bearer = true) {
  const request = await call('ClientService', 'NewRequest', [name]);
  request.method = method;
  request.url = `http://127.0.0.1:${originPort}${route}`;
  if (bearer) request.headers = [{ key: 'Authorization', value: 'Bearer {{token}}', enabled: true, description: '' }];
  const saved = await call('ClientService', 'SaveRequest', ['', request]);
  assert.ok(saved.id, JSON.stringify(saved));
  return saved.id;
}

const step = (requestId, pauseMs = 0) => ({ id: '', requestId, pauseMs, until: null, repeat: null, override: null, expect: [] });
const chainOf = (name, signIn, steps) => ({
  id: '',
  name,
  saveTo: 'run',
  auth: signIn ? { signIn, refresh: '', tokenPath: 'token', tokenVariable: '', refreshPath: '', refreshVariable: '', expiresPath: '' } : null,
  steps,
});

async function runByKeyboard() {
  const button = page.getByRole('button', { name: /^(Run|Запустить)$/ });
  await button.focus();
  await page.keyboard.press('Enter');
}

test('a chain tab runs by keyboard and shows each step, the token on the next run, a stop and an older run', async () => {
  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  assert.ok((await call('WorkspaceService', 'Open', [folder])).id);
  await page.evaluate(() => (location.hash = '#/api-client'));

  const login = await savedRequest('login', 'POST', '/login', false);
  const items = await savedRequest('items', 'GET', '/items');
  const flaky = await savedRequest('flaky', 'GET', '/flaky');
  const saved = await call('ChainService', 'Save', ['', chainOf('orders', login, [step(items), step(flaky)])]);
  assert.equal(saved.problem, null);
  await openChain(saved.chain.id, 'orders');
  await within(10_000, 'the chain tab', async () => (await page.getByTestId('chain-step-2').count()) === 1);
  assert.match(await text('chain-summary'), /2 steps · not run yet/);

  // First run: the sign-in runs, step 2 is answered 401 once and signs in again.
  await runByKeyboard();
  await within(20_000, 'the passed run', async () => /All 2 steps passed\./.test(await text('chain-run-notice').catch(() => '')));
  assert.match(await text('chain-auth'), /Signed in · /);
  assert.match(await text('chain-step-1'), /200[^\n]*\n?.*\d+\s?ms/s);
  assert.match(await text('chain-step-2'), /401 → signed in again → retried · 200/);
  assert.match(await text('chain-summary'), /passed · /);

  // Second run: the saved token serves when the core could keep it (it keeps tokens in the
  // user's secret store); the block shows what the run record says either way.
  const firstRun = (await call('ChainService', 'LastRuns', [])).find((r) => r.chainId === saved.chain.id);
  await runByKeyboard();
  const second = await within(20_000, 'the second run', async () => {
    const last = (await call('ChainService', 'LastRuns', [])).find((r) => r.chainId === saved.chain.id);
    return last && last.id !== firstRun.id && last.state !== 'running' && last;
  });
  if (keepsTokens) assert.equal(second.auth.state, 'reused', JSON.stringify(second.auth));
  const expected = second.auth.state === 'reused' ? /Token reused/ : /Signed in · /;
  await within(10_000, 'the second run on screen', async () => expected.test(await text('chain-auth')) && /All 2 steps passed\./.test(await text('chain-run-notice')));
  const token = await call('ChainService', 'AuthToken', [saved.chain, '']);
  assert.equal(second.auth.state === 'reused', token.present, JSON.stringify(token));

  // The runs menu (keyboard) shows the older run without moving the header's latest run.
  const summary = await text('chain-summary');
  // Below 560 px the runs share the header's actions menu with "Add to monitoring".
  const menu = page.getByRole('button', { name: /^(Runs|Chain actions)$/ });
  await menu.focus();
  await page.keyboard.press('Enter');
  await within(10_000, 'two runs in the menu', async () => (await page.getByRole('menuitem', { name: /^Run / }).count()) === 2);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  // The older run is the one whose step 2 was answered 401 and signed in again.
  await within(10_000, 'the older run', async () => /401 → signed in again → retried/.test(await text('chain-step-2')));
  assert.equal(await text('chain-summary'), summary);
  assert.equal(await menu.getAttribute('aria-expanded'), 'false');

  // Both languages and themes: Russian plural forms, readable contrast, a screenshot of each.
  const shots = process.env.DRAVO_SCREENSHOTS ?? user.root;
  const low = [];
  for (const [lang, appearance] of LOOKS) {
    await switchLook(page, lang, appearance);
    const passed = lang === 'ru' ? /Пройдены все 2 шага\./ : /All 2 steps passed\./;
    await within(10_000, `the ${lang} notice`, async () => passed.test(await text('chain-run-notice')));
    if (lang === 'ru') assert.match(await text('chain-summary'), /2 шага/);
    for (const failure of await page.evaluate(inspectContrast)) low.push(`${lang}-${appearance}: ${failure}`);
    await page.screenshot({ path: path.join(shots, `chain-tab-${lang}-${appearance}.png`) });
  }
  assert.deepEqual(low, []);
  await switchLook(page, 'en', 'light');

  // A run from the tree while another tab is active is announced on the page.
  await page.getByRole('button', { name: 'New request', exact: true }).first().focus();
  await page.keyboard.press('Enter');
  await within(10_000, 'the new request tab', async () => (await page.getByTestId('chain-step-1').count()) === 0);
  await runs('run', saved.chain.id, null, '', { fromTree: true });
  await within(20_000, 'the announcement', async () => /Chain “orders”: all 2 steps passed in/.test(await text('chain-announcement').catch(() => '')));
  await page.getByRole('button', { name: 'Open chain' }).focus();
  await page.keyboard.press('Enter');
  await within(10_000, 'the chain tab again', async () => (await page.getByTestId('chain-step-2').count()) === 1);
  assert.equal(await page.getByTestId('chain-announcement').count(), 0);

  // A long pause is stopped by keyboard: the run ends stopped and the later step is not run.
  const plain = await savedRequest('plain', 'GET', '/login', false);
  const slow = await call('ChainService', 'Save', ['', chainOf('slow', null, [step(plain), step(plain, 10_000)])]);
  await openChain(slow.chain.id, 'slow');
  await within(10_000, 'the slow chain', async () => /slow/.test(await page.locator('.chain-tab__name').innerText()));
  await runByKeyboard();
  await within(20_000, 'the pause', async () => /Pause before step 2 of 2/.test(await text('chain-run-notice')));
  await page.keyboard.press('Control+Enter');
  await within(20_000, 'the stopped run', async () => /Run stopped at step 2 of 2\./.test(await text('chain-run-notice')));
  assert.match(await text('chain-step-2'), /Stopped|Not run/);
});
