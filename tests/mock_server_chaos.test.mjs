// Chaos of a mock server in the desktop program: headless Chromium on the program's page drives
// the mock server and chaos services, curl asks the server itself, and jq reads what this machine
// remembers of the server.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openProgram } from './frontend.mjs';
import { findOnPath, freePort, makeUser, pageCall, start, stop, within, workspaceStateFile } from './support.mjs';

const user = makeUser();
let run;
let browser;
let page;
const codePattern = /^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$/;

const call = (service, method, args) => pageCall(page, service, method, args);

async function openPage() {
  const { url } = await run.address;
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

const mockServers = () => {
  const done = spawnSync('jq', ['.mockServers', workspaceStateFile(user)], { encoding: 'utf8' });
  assert.equal(done.status, 0, done.stderr);
  return JSON.parse(done.stdout);
};

before(async () => {
  assert.ok(findOnPath('curl'), 'curl is needed');
  assert.ok(findOnPath('jq'), 'jq is needed');
  ({ browser, page, run } = await openProgram(user));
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
  assert.ok(!(await call('WorkspaceService', 'Trust')).failed);
  assert.equal((await call('MockServerService', 'Start', ['s1'])).running, true);
  const url = `http://127.0.0.1:${port}/hello`;
  assert.equal(curl(url).status, 200);

  // Errors 503 before every request to another host: a mock server's requests are struck all the same.
  const created = await call('ChaosService', 'Create', ['Errors']);
  assert.equal(created.problem, null);
  const profile = created.profile.id;
  const rule = await call('ChaosService', 'NewRule');
  rule.enabled = true;
  rule.host = 'api.example';
  rule.delay.enabled = false;
  rule.errors = { ...rule.errors, enabled: true, probability: 100, codes: [503], moment: 'before' };
  assert.equal((await call('ChaosService', 'SaveRule', [profile, rule])).problem, null);

  assert.match((await call('MockServerService', 'SetChaosEnabled', ['s1', true])).failed ?? '', /choose a chaos profile/);
  const chosen = await call('MockServerService', 'SetChaosProfile', ['s1', profile]);
  assert.equal(chosen.chaosProfileName, 'Errors');
  assert.equal(chosen.chaosEnabled, false);
  assert.equal(curl(url).status, 200, 'choosing leaves chaos off');
  const on = await call('MockServerService', 'SetChaosEnabled', ['s1', true]);
  assert.equal(on.chaosEnabled, true);
  assert.match(on.chaosRun?.seed ?? '', codePattern);
  assert.equal((await call('ChaosService', 'State')).enabled, false, 'the traffic chaos stays off');

  const struck = curl(url);
  assert.equal(struck.status, 503);
  assert.equal(struck.body, 'Varnholt Dravo chaos: 503 Service Unavailable');
  const hit = await within(5_000, 'the struck hit', async () =>
    (await call('MockServerService', 'Hits')).find((h) => h.status === 503),
  );
  assert.equal(hit.chaos?.seed, on.chaosRun.seed, JSON.stringify(hit));
  assert.equal(hit.chaos.profileName, 'Errors');
  assert.equal(hit.chaos.effects[0].kind, 'error');
  assert.equal(hit.chaos.effects[0].status, 503);

  // After a restart the server runs again with its profile chosen and its chaos off.
  await stop(run);
  run = start(user);
  await openPage();
  const back = await within(20_000, 'the mock server running again', async () =>
    (await call('MockServerService', 'States')).find?.((s) => s.id === 's1' && s.running),
  );
  assert.equal(back.chaosProfileId, profile);
  assert.equal(back.chaosEnabled, false);
  assert.equal(back.chaosRun, null);
  assert.deepEqual(curl(url), { status: 200, body: '{"hello":"world"}' });
  assert.deepEqual(mockServers(), { s1: { running: true, chaosProfile: profile } });

  // The code of the first run replays it on the server.
  const code = on.chaosRun.seed;
  assert.equal((await call('ChaosService', 'Replay', ['s1', code, profile])).enabled, false);
  assert.match((await call('ChaosService', 'Replay', ['nope', code, profile])).failed ?? '', /mock server not found/);
  const replayed = (await call('MockServerService', 'States')).find((s) => s.id === 's1');
  assert.equal(replayed.chaosEnabled, true);
  assert.equal(replayed.chaosRun.seed, code);
  assert.equal(replayed.chaosRun.firstStartedAt, on.chaosRun.firstStartedAt);
  assert.equal(curl(url).status, 503);
  const rows = (await call('ChaosService', 'Runs')).filter((r) => r.source === 's1');
  assert.equal(rows.length, 1, JSON.stringify(rows));
  assert.equal(rows[0].current, true);
  assert.equal(rows[0].serverName, 'Shop');
  assert.equal(rows[0].requests, 1);
});
