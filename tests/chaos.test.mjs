// Traffic chaos as the front end reaches it: headless Chromium on the desktop program's page
// drives ChaosService and sees its events, curl sends requests through the program's proxy to a
// counting origin of the test's own, and sqlite3 reads the run history the program keeps.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchChromium } from './frontend.mjs';
import { findOnPath, freePort, makeUser, pageCall, start, stop, within, workspaceStateFile } from './support.mjs';

const user = makeUser();
let run;
let browser;
let page;
let origin;
const hits = new Map();
const codePattern = /^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$/;

const call = (service, method, args) => pageCall(page, service, method, args);

async function openPage() {
  const { url } = await run.address;
  page = browser.pages()[0] ?? (await browser.newPage());
  await page.goto(url);
  await page.evaluate(async () => {
    const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
    const { transport } = await import(link.href);
    window.chaosEvents = [];
    for (const name of ['chaos:state-changed', 'chaos:runs-changed', 'chaos:profiles-changed']) {
      transport().on(name, (data) => window.chaosEvents.push({ name, data }));
    }
  });
}

const events = () => page.evaluate(() => window.chaosEvents.splice(0));

// curl through the proxy: the status and the seconds it took.
function curl(proxy, url) {
  return new Promise((resolve) => {
    const child = spawn(
      'curl',
      ['-sS', '--max-time', '30', '-o', '/dev/null', '-w', '%{http_code} %{time_total}', '-x', proxy, url],
      { env: { PATH: process.env.PATH } },
    );
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('close', () => {
      const [status, seconds] = out.trim().split(' ');
      resolve({ status: Number(status), seconds: Number(seconds) });
    });
  });
}

async function statuses(proxy, base, prefix, n) {
  const out = [];
  for (let i = 0; i < n; i++) out.push((await curl(proxy, `${base}${prefix}${i}`)).status);
  return out;
}

function sqlite3(db, sql) {
  const done = spawnSync('sqlite3', [db, sql], { encoding: 'utf8' });
  assert.equal(done.status, 0, done.stderr);
  return done.stdout;
}

before(async () => {
  assert.ok(findOnPath('curl'), 'curl is needed');
  assert.ok(findOnPath('sqlite3'), 'sqlite3 is needed');
  origin = http.createServer((req, res) => {
    const key = req.url.replace(/[0-9]+$/, '');
    hits.set(key, (hits.get(key) ?? 0) + 1);
    res.end('upstream');
  });
  await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
  run = start(user);
  const profile = fs.mkdtempSync(path.join(user.root, 'chromium-'));
  ({ browser } = await launchChromium(profile));
  await openPage();
});

after(async () => {
  await browser?.close();
  origin?.close();
  await stop(run);
  user.remove();
});

test('profiles, runs and replays through the service strike proxied traffic repeatably', async () => {
  const zero = { enabled: false, activeProfileId: '', activeProfileName: '', run: null };
  assert.deepEqual(await call('ChaosService', 'State'), zero, 'no workspace: chaos is off');
  assert.deepEqual(await call('ChaosService', 'Profiles'), []);
  assert.match((await call('ChaosService', 'SetEnabled', [true])).failed ?? '', /no workspace is open/);

  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  assert.ok((await call('WorkspaceService', 'Open', [folder])).id);

  // A profile in an older shape appears by the file watcher, with its unreadable rule reported.
  const oldFile = path.join(folder, 'chaos', 'old.json');
  fs.mkdirSync(path.dirname(oldFile));
  fs.writeFileSync(
    oldFile,
    JSON.stringify({
      id: 'b7f3c7a2-1d2e-4f5a-9b8c-0d1e2f3a4b5c',
      name: 'Old',
      rules: [{ match: { path: '/slow/**' }, probability: 100, response: { minMs: 1500, maxMs: 1500 } }, 'oops'],
    }),
  );
  const old = await within(20_000, 'the old profile', async () => {
    const list = await call('ChaosService', 'Profiles');
    return list.find((p) => p.name === 'Old');
  });
  assert.equal(old.ruleCount, 1);
  assert.equal(old.enabledRuleCount, 1);
  assert.deepEqual(await call('ChaosService', 'Problems'), [
    { area: 'chaos', path: 'chaos/old.json', message: 'chaos rule 2 skipped: a JSON object is expected' },
  ]);
  const oldRules = (await call('ChaosService', 'Profile', [old.id])).rules;
  assert.equal(oldRules[0].delay.enabled, true);
  assert.deepEqual(oldRules[0].delay.response, { minMs: 1500, maxMs: 1500 });
  assert.ok((await events()).some((e) => e.name === 'chaos:profiles-changed'));

  const settings = await call('SettingsService', 'Get');
  settings.proxy.port = await freePort();
  assert.ok(!(await call('SettingsService', 'Save', [settings])).failed);
  assert.ok((await call('ProxyService', 'Start')).running);
  const proxy = `http://127.0.0.1:${settings.proxy.port}`;
  const base = `http://127.0.0.1:${origin.address().port}`;

  assert.match((await call('ChaosService', 'SetEnabled', [true])).failed ?? '', /choose a chaos profile/);
  const chosen = await call('ChaosService', 'SetActive', [old.id]);
  assert.equal(chosen.activeProfileName, 'Old');
  const on = await call('ChaosService', 'SetEnabled', [true]);
  assert.equal(on.enabled, true);
  assert.match(on.run.seed, codePattern);
  const told = await within(5_000, 'the events of chaos on', async () => {
    const list = await events();
    return list.length ? list : undefined;
  });
  assert.deepEqual(told.map((e) => e.name).slice(-2), ['chaos:runs-changed', 'chaos:state-changed']);
  assert.equal(told.at(-1).data.activeProfileId, old.id);
  assert.equal(told.at(-1).data.run.seed, on.run.seed);

  // The delay rule slows its paths only: long enough that a loaded machine's own slowness of
  // the fast path can't be taken for it.
  const slow = await curl(proxy, `${base}/slow/1`);
  const fast = await curl(proxy, `${base}/fast/1`);
  assert.equal(slow.status, 200);
  assert.ok(slow.seconds >= 1.5, `slow took ${slow.seconds}s`);
  assert.ok(fast.seconds < 1.0, `fast took ${fast.seconds}s`);

  // A change through the service writes the derived id and keeps the unreadable rule.
  const toggled = await call('ChaosService', 'SetRuleEnabled', [old.id, oldRules[0].id, true]);
  assert.equal(toggled.id, oldRules[0].id);
  const rewritten = JSON.parse(fs.readFileSync(oldFile, 'utf8'));
  assert.match(rewritten.rules[0].id, /^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  assert.equal(rewritten.rules[1], 'oops');

  // Errors at half the requests: a sequence that start-over and the run's code give again.
  const created = await call('ChaosService', 'Create', ['Errors']);
  assert.equal(created.problem, null);
  assert.equal((await call('ChaosService', 'Create', ['errors'])).problem.code, 'taken');
  const rule = await call('ChaosService', 'NewRule');
  rule.enabled = true;
  rule.path = '/e/**';
  rule.delay.enabled = false;
  rule.errors = { ...rule.errors, enabled: true, probability: 50, codes: [] };
  const refused = await call('ChaosService', 'SaveRule', [created.profile.id, rule]);
  assert.deepEqual(refused, {
    rule: null,
    problem: { field: 'errors.codes', code: 'codesEmpty', message: 'choose at least one error code' },
  });
  rule.errors.codes = [500, 503];
  const saved = await call('ChaosService', 'SaveRule', [created.profile.id, rule]);
  assert.equal(saved.problem, null, JSON.stringify(saved));
  const errorsState = await call('ChaosService', 'SetActive', [created.profile.id]);
  assert.notEqual(errorsState.run.seed, on.run.seed, 'another profile starts another run');
  const code = errorsState.run.seed;

  const first = await statuses(proxy, base, '/e/', 30);
  assert.ok(first.every((s) => [200, 500, 503].includes(s)), JSON.stringify(first));
  assert.ok(first.includes(200) && first.some((s) => s !== 200), JSON.stringify(first));
  assert.equal(hits.get('/e/'), first.filter((s) => s === 200).length, 'struck requests never reach the origin');
  const counted = await call('ChaosService', 'State');
  assert.equal(counted.run.requests, 30);
  assert.equal(counted.run.effects, first.filter((s) => s !== 200).length);

  const db = path.join(folder, '.varnholt', 'workspace.db');
  const schema = sqlite3(db, '.schema chaos_runs');
  assert.match(schema, /PRIMARY KEY \(source, seed\)/);
  assert.match(schema, /CREATE INDEX chaos_runs_started_at ON chaos_runs \(started_at DESC\)/);
  const firstStart = () =>
    sqlite3(db, `SELECT first_started_at FROM chaos_runs WHERE source = 'traffic' AND started_at = (SELECT max(started_at) FROM chaos_runs)`).trim();
  const before = firstStart();

  const restarted = await call('ChaosService', 'RestartRun');
  assert.equal(restarted.run.seed, code);
  assert.equal(restarted.run.requests, 0);
  assert.equal(restarted.run.firstStartedAt, errorsState.run.firstStartedAt);
  assert.deepEqual(await statuses(proxy, base, '/e/', 30), first, 'start over repeats the run');
  assert.equal(firstStart(), before, 'start over keeps the first start');

  assert.equal((await call('ChaosService', 'SetEnabled', [false])).enabled, false);
  assert.deepEqual(await call('ChaosService', 'ReplayCode', ['K7Q2-9F3', created.profile.id]), {
    state: null,
    problem: { field: 'code', code: 'runCodeInvalid', message: 'enter a code of 8 letters and digits, like K7Q2-9F3M' },
  });
  assert.match((await call('ChaosService', 'ReplayCode', [code, ''])).failed ?? '', /choose a chaos profile/);
  const replayed = await call('ChaosService', 'ReplayCode', [code.toLowerCase(), created.profile.id]);
  assert.equal(replayed.problem, null);
  assert.equal(replayed.state.enabled, true);
  assert.equal(replayed.state.run.seed, code);
  assert.deepEqual(await statuses(proxy, base, '/e/', 30), first, 'the code replays the run');

  // A struck exchange names its rule, run and the run's first start.
  const struck = await within(10_000, 'a struck exchange recorded', async () => {
    const list = await call('TrafficService', 'List', [{}]);
    return list.items?.find((item) => item.path.startsWith('/e/') && item.statusCode !== 200);
  });
  const detail = await call('TrafficService', 'Get', [struck.id]);
  assert.equal(detail.chaos.seed, code, JSON.stringify(detail.chaos));
  assert.equal(detail.chaos.profileName, 'Errors');
  assert.equal(detail.chaos.ruleLabel, '/e/**');
  assert.equal(detail.chaos.runStartedAt, errorsState.run.firstStartedAt);
  assert.equal(detail.chaos.effects[0].kind, 'error');

  const runs = await call('ChaosService', 'Runs');
  const current = runs.filter((r) => r.current);
  assert.equal(current.length, 1);
  assert.equal(current[0].seed, code);
  assert.equal(current[0].requests, 30);
  assert.equal(current[0].profileName, 'Errors');
  assert.equal(runs.filter((r) => r.seed === code).length, 1, 'one row per source and seed');

  // Fifty rows are kept however many runs start: the 51st run pushes out the first.
  const toggle = async () => {
    await call('ChaosService', 'SetEnabled', [false]);
    await call('ChaosService', 'SetEnabled', [true]);
  };
  for (let i = 0; i < 48; i++) await toggle();
  assert.equal(sqlite3(db, 'SELECT count(*) FROM chaos_runs').trim(), '50');
  const oldSeed = on.run.seed;
  assert.ok((await call('ChaosService', 'Runs')).some((r) => r.seed === oldSeed));
  await toggle();
  assert.equal(sqlite3(db, 'SELECT count(*) FROM chaos_runs').trim(), '50');
  const kept = await call('ChaosService', 'Runs');
  assert.equal(kept.length, 50);
  assert.ok(!kept.some((r) => r.seed === oldSeed), 'the oldest run is gone');

  // After a restart chaos is off; the chosen profile is remembered on this machine only.
  await stop(run);
  run = start(user);
  await openPage();
  const reopened = await within(20_000, 'the workspace again', async () => {
    const state = await call('ChaosService', 'State');
    return state.activeProfileId ? state : undefined;
  });
  assert.deepEqual(reopened, { enabled: false, activeProfileId: created.profile.id, activeProfileName: 'Errors', run: null });
  const local = JSON.parse(fs.readFileSync(workspaceStateFile(user), 'utf8'));
  assert.equal(local.activeChaosProfile, created.profile.id);
  assert.ok(!Object.keys(local).some((k) => /chaos/i.test(k) && k !== 'activeChaosProfile'), JSON.stringify(local));
  for (const name of fs.readdirSync(path.join(folder, 'chaos'))) {
    const stored = JSON.parse(fs.readFileSync(path.join(folder, 'chaos', name), 'utf8'));
    assert.deepEqual(Object.keys(stored), ['id', 'name', 'rules'], name);
  }
});
