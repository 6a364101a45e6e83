// Chaos of a mock server in the desktop program: headless Chromium on the program's page drives
// the chaos service (a profile, then a replay of a code on the server), curl asks the server
// itself, and jq reads what this machine remembers of the server.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { findOnPath, freePort, loadPlaywright, makeUser, pageCall, sourceDir, start, stop, within } from './support.mjs';

const user = makeUser();
let run;
let browser;
let page;

const call = (service, method, args) => pageCall(page, service, method, args);

async function openPage() {
  const { url } = await run.address;
  page = browser.pages()[0] ?? (await browser.newPage());
  await page.goto(url);
}

// The status and body curl gets; status 0 when nothing answered.
function curl(url) {
  const done = spawnSync('curl', ['-sS', '--max-time', '10', '-H', 'Host: shop.test', '-w', '\n%{http_code}', url], {
    encoding: 'utf8',
  });
  const at = done.stdout.lastIndexOf('\n');
  return { status: Number(done.stdout.slice(at + 1)), body: done.stdout.slice(0, Math.max(at, 0)) };
}

function stateFile() {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name === 'state.json' && full.includes(`${path.sep}workspaces${path.sep}`)) found.push(full);
    }
  };
  walk(user.root);
  assert.equal(found.length, 1, JSON.stringify(found));
  return found[0];
}

const mockServers = () => {
  const done = spawnSync('jq', ['.mockServers', stateFile()], { encoding: 'utf8' });
  assert.equal(done.status, 0, done.stderr);
  return JSON.parse(done.stdout);
};

before(async () => {
  const chromium = findOnPath('chromium');
  assert.ok(chromium, 'chromium is needed (Debian package "chromium")');
  assert.ok(findOnPath('curl'), 'curl is needed');
  assert.ok(findOnPath('jq'), 'jq is needed');
  const playwright = await loadPlaywright();
  assert.ok(playwright, 'playwright-core is needed: run npm ci in tests/');
  assert.ok(
    fs.existsSync(path.join(sourceDir, 'frontend/dist/index.html')),
    'the front end must be built: npm ci && npm run build in frontend/',
  );
  run = start(user);
  const profile = fs.mkdtempSync(path.join(user.root, 'chromium-'));
  browser = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: chromium,
    args: ['--disable-gpu', '--disable-background-networking', '--no-first-run'],
  });
  await openPage();
});

after(async () => {
  await browser?.close();
  await stop(run);
  user.remove();
});

test('a mock server struck by its chaos comes back after a restart with its chaos off', async () => {
  const port = await freePort();
  const folder = path.join(user.root, 'space');
  const shop = path.join(folder, 'mock-servers', 'Shop');
  fs.mkdirSync(shop, { recursive: true });
  fs.writeFileSync(path.join(shop, 'server.json'), JSON.stringify({ id: 's1', name: 'Shop', description: '', port }));
  fs.writeFileSync(
    path.join(shop, 'hello.endpoint.json'),
    JSON.stringify({
      id: 'hello',
      name: 'hello',
      enabled: true,
      match: { method: 'GET', path: '/hello' },
      response: { status: 200, headers: [], delayMs: 0, bodyFile: 'hello.body.json' },
    }),
  );
  fs.writeFileSync(path.join(shop, 'hello.body.json'), '{"hello":"world"}');
  assert.ok((await call('WorkspaceService', 'Open', [folder])).id);

  // Remembered as running, the server starts once the workspace is trusted.
  const state = JSON.parse(fs.readFileSync(stateFile(), 'utf8'));
  state.mockServers = { s1: { running: true } };
  fs.writeFileSync(stateFile(), JSON.stringify(state));
  assert.ok(!(await call('WorkspaceService', 'Trust')).failed);
  const url = `http://127.0.0.1:${port}/hello`;
  await within(10_000, 'the mock server answering', async () => (curl(url).status === 200 ? true : undefined));

  // Errors 503 before every request to another host: a mock server's requests are struck all the same.
  const created = await call('ChaosService', 'Create', ['Errors']);
  assert.equal(created.problem, null);
  const rule = await call('ChaosService', 'NewRule');
  rule.enabled = true;
  rule.host = 'api.example';
  rule.delay.enabled = false;
  rule.errors = { ...rule.errors, enabled: true, probability: 100, codes: [503], moment: 'before' };
  assert.equal((await call('ChaosService', 'SaveRule', [created.profile.id, rule])).problem, null);
  const code = 'K7Q2-9F3M';
  const traffic = await call('ChaosService', 'Replay', ['s1', code, created.profile.id]);
  assert.equal(traffic.enabled, false, 'the traffic chaos stays off');
  assert.match((await call('ChaosService', 'Replay', ['nope', code, created.profile.id])).failed ?? '', /mock server not found/);

  const struck = curl(url);
  assert.equal(struck.status, 503);
  assert.equal(struck.body, 'Varnholt Dravo chaos: 503 Service Unavailable');
  const runs = await call('ChaosService', 'Runs');
  const live = runs.find((r) => r.source === 's1' && r.current);
  assert.ok(live, JSON.stringify(runs));
  assert.equal(live.serverName, 'Shop');
  assert.equal(live.seed, code);
  assert.equal(live.requests, 1);
  assert.equal(live.effects, 1);
  assert.deepEqual(mockServers(), { s1: { running: true, chaosProfile: created.profile.id } });

  // After a restart the server runs again with its profile chosen and its chaos off.
  run.child.kill('SIGTERM');
  await run.exited;
  run = start(user);
  await openPage();
  await within(20_000, 'the mock server answering again', async () => (curl(url).status === 200 ? true : undefined));
  assert.equal(curl(url).body, '{"hello":"world"}');
  assert.deepEqual(mockServers(), { s1: { running: true, chaosProfile: created.profile.id } });
  const finished = (await call('ChaosService', 'Runs')).find((r) => r.source === 's1');
  assert.equal(finished.current, false);
  assert.equal(finished.effects, 1);
});
