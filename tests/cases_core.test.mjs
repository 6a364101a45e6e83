// Cases as the front end reaches them: headless Chromium on the desktop program's page calls
// CasesService and MocksService through the page's own transport and hears the cases events on
// the bridge's WebSocket; curl asks the program's proxy, and the test reads the case files and the
// machine-local state the calls leave.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openProgram } from './frontend.mjs';
import { findOnPath, freePort, makeUser, pageCall, stop, within, workspaceStateFile } from './support.mjs';

const user = makeUser();
let run;
let browser;
let page;

const call = (service, method, args = []) => pageCall(page, service, method, args);

// The status curl gets through the proxy.
function status(proxy, url) {
  return new Promise((resolve) => {
    const child = spawn('curl', ['-sS', '--max-time', '20', '-o', '/dev/null', '-w', '%{http_code}', '-x', proxy, url], {
      env: { PATH: process.env.PATH },
    });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('close', () => resolve(Number(out.trim())));
  });
}

const stateFile = () => JSON.parse(fs.readFileSync(workspaceStateFile(user), 'utf8'));

// The next `n` events heard on the bridge, once that many arrived.
async function nextEvents(n) {
  await within(5_000, `${n} cases events`, async () => (await page.evaluate(() => window.casesEvents.length)) >= n);
  return page.evaluate((n) => window.casesEvents.splice(0, n), n);
}

before(async () => {
  assert.ok(findOnPath('curl'), 'curl is needed');
  ({ browser, page, run } = await openProgram(user));
  await page.evaluate(async () => {
    const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
    const { transport } = await import(link.href);
    window.casesEvents = [];
    for (const name of ['cases:changed', 'cases:active-changed']) {
      transport().on(name, (data) => window.casesEvents.push(data === undefined ? { name } : { name, data }));
    }
  });
});

after(async () => {
  await browser?.close();
  await stop(run);
  user.remove();
});

test('an active case answers proxied requests with its overrides', async () => {
  assert.deepEqual(await call('CasesService', 'List'), []);
  assert.deepEqual(await call('CasesService', 'Active'), { failed: 'no workspace is open' });

  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  assert.ok((await call('WorkspaceService', 'Open', [folder])).id);
  const settings = await call('SettingsService', 'Get');
  settings.proxy.port = await freePort();
  assert.ok(!(await call('SettingsService', 'Save', [settings])).failed);
  assert.ok((await call('ProxyService', 'Start')).running);
  const proxy = `http://127.0.0.1:${settings.proxy.port}`;

  const mocks = {};
  for (const name of ['a', 'b']) {
    const draft = await call('MocksService', 'New');
    Object.assign(draft, { name, host: 'api.test', path: `/${name}` });
    draft.body.text = `{"${name}":true}`;
    mocks[name] = await call('MocksService', 'Save', [draft]);
    assert.ok(mocks[name].id, JSON.stringify(mocks[name]));
  }
  assert.equal(await status(proxy, 'http://api.test/a'), 200);

  const created = await call('CasesService', 'Create', ['Errors', [mocks.a.id, mocks.b.id]]);
  assert.equal(created.problem, null, JSON.stringify(created));
  assert.equal(created.case.name, 'Errors');
  assert.equal(created.case.overrideCount, 2);
  assert.deepEqual(await call('CasesService', 'SetActive', [created.case.id]), { id: created.case.id });

  const overrides = await call('CasesService', 'Overrides', [created.case.id]);
  const a = overrides.find((o) => o.mockId === mocks.a.id);
  assert.deepEqual({ enabled: a.enabled, rootEnabled: a.rootEnabled, status: a.status }, { enabled: true, rootEnabled: true, status: 200 });
  assert.equal(a.body.text, '{"a":true}');
  a.status = 503;
  const active = { name: 'cases:active-changed', data: { id: created.case.id } };
  assert.deepEqual(await nextEvents(2), [{ name: 'cases:changed' }, active]);
  assert.equal((await call('CasesService', 'SaveOverride', [created.case.id, a])).status, 503);
  assert.deepEqual(await nextEvents(2), [{ name: 'cases:changed' }, active]);

  assert.equal(await status(proxy, 'http://api.test/a'), 503);
  assert.equal(await status(proxy, 'http://api.test/b'), 200);
  // The case's enabled override answers for a mock switched off in the root.
  assert.equal((await call('MocksService', 'SetEnabled', [mocks.a.id, false])).enabled, false);
  assert.equal(await status(proxy, 'http://api.test/a'), 503);
  assert.equal(await status(proxy, 'http://api.test/b'), 200);
  assert.equal((await call('MocksService', 'SetEnabled', [mocks.a.id, true])).enabled, true);

  assert.equal(stateFile().activeCase, created.case.id);
  const caseFolder = path.join(folder, 'cases', 'Errors');
  assert.deepEqual(Object.keys(JSON.parse(fs.readFileSync(path.join(caseFolder, 'case.json'), 'utf8'))).sort(), ['id', 'name']);
  assert.equal(fs.readdirSync(caseFolder).filter((f) => f.endsWith('.override.json')).length, 2);

  assert.deepEqual(await call('CasesService', 'SetActive', ['']), { id: '' });
  assert.equal(await status(proxy, 'http://api.test/a'), 200);
  assert.equal(stateFile().activeCase, undefined);

  const long = await call('CasesService', 'Create', ['x'.repeat(129), [mocks.a.id]]);
  assert.equal(long.case, null);
  assert.deepEqual(long.problem, { code: 'tooLong', message: 'case name is longer than 128 characters' });
  assert.deepEqual(fs.readdirSync(path.join(folder, 'cases')), ['Errors']);

  const tooMany = Array.from({ length: 501 }, () => mocks.a.id);
  assert.deepEqual(await call('CasesService', 'Create', ['Many', tooMany]), { failed: 'you can select up to 500 mocks at a time' });
});
