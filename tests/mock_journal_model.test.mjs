// The mock server request log's "Model" tab in headless Chromium against the real core: curl's
// request to a started mock server is logged, its kept JSON answer opens beside the log, and the
// model tab lists the answer's fields with their types, nested ones included; a text answer
// offers no model tab.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { core } from './frontend.mjs';
import { freePort, makeUser, stop, within } from './support.mjs';
import { openTrafficPage } from './traffic_support.mjs';

const run = promisify(execFile);
const ANSWER = { id: 7, name: 'Ada', tags: ['a', 'b'], address: { city: 'Oslo', zip: null } };

describe('the model of a logged mock answer', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let server;

  const endpoint = async (fields) => {
    const draft = await core(page, 'MockServerService', 'NewEndpoint');
    const saved = await core(page, 'MockServerService', 'SaveEndpoint', [server.id, { ...draft, ...fields, id: '' }]);
    assert.ok(saved.endpoints, JSON.stringify(saved));
  };
  const curl = async (pathname) => (await run('curl', ['-s', '-m', '10', '-o', '/dev/null', '-w', '%{http_code}', `http://127.0.0.1:${server.port}${pathname}`])).stdout;
  const journalRow = (pathname) => page.locator('.journal__row', { has: page.locator('.journal__path', { hasText: new RegExp(`^${pathname}$`) }) });
  const panel = () => page.locator('.journal__response');

  before(async () => {
    ({ browser, page, dravo, problems } = await openTrafficPage(user, 'Shop', { lang: 'en' }));
    const created = await core(page, 'MockServerService', 'Create', ['Accounts']);
    server = await core(page, 'MockServerService', 'Update', [created.id, 'Accounts', await freePort()]);
    await endpoint({ name: 'Account', path: '/account', body: { mode: 'text', text: JSON.stringify(ANSWER) } });
    await endpoint({ name: 'Hello', path: '/hello', headers: [{ name: 'Content-Type', value: 'text/plain' }], body: { mode: 'text', text: 'hello' } });
    assert.equal((await core(page, 'MockServerService', 'Start', [server.id])).running, true);
    assert.equal(await curl('/account'), '200');
    assert.equal(await curl('/hello'), '200');
    await page.evaluate(() => (location.hash = '#/mock-servers'));
    await page.locator('.servers-page__column [role="option"]', { hasText: 'Accounts' }).click();
    await page.getByRole('tab', { name: /Request log/ }).click();
  });

  after(async () => {
    if (server) await core(page, 'MockServerService', 'Stop', [server.id]).catch(() => {});
    await browser?.close();
    await stop(dravo);
    user.remove();
  });

  test('the kept JSON answer shows its fields and types under "Model"', async () => {
    await journalRow('/account').click();
    await panel().getByRole('tab', { name: 'Model', exact: true }).click();
    const model = panel().locator('.model-view');
    await within(10_000, 'the fields listed', async () => (await model.locator('[data-path]').count()) >= 6);
    const rows = await model.locator('[data-path]').evaluateAll((els) =>
      Object.fromEntries(els.map((e) => [e.getAttribute('data-path'), e.querySelector('.model-view__types')?.textContent.trim() ?? ''])),
    );
    const typeOf = (name) => Object.entries(rows).find(([p]) => p === name || p.endsWith(`.${name}`) || p.endsWith(`/${name}`))?.[1];
    for (const [name, type] of [['id', /number|integer/], ['name', /string/], ['tags', /array/], ['city', /string/], ['zip', /null/]]) {
      assert.match(typeOf(name) ?? '', type, `${name} in ${JSON.stringify(rows)}`);
    }
    assert.deepEqual(problems, []);
  });

  test('a text answer offers its body but no model', async () => {
    await journalRow('/hello').click();
    await panel().getByRole('tab', { name: 'Body', exact: true }).click();
    await within(10_000, 'the text body', async () => (await panel().locator('.journal__text').innerText()) === 'hello');
    assert.equal(await panel().getByRole('tab', { name: 'Model', exact: true }).count(), 0);
    assert.deepEqual(problems, []);
  });
});
