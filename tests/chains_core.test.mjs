// Request chains as the front end reaches them: headless Chromium on the desktop program's page
// calls ChainService and ClientService through the page's own transport and follows runs
// through "chain:run" events; the steps go to the chain tests' loopback token server, and the
// stored exchanges and runs are read back with sqlite3.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openProgram } from './frontend.mjs';
import { endGroup, findOnPath, makeUser, pageCall, startTokenOrigin, stop, within } from './support.mjs';

const user = makeUser();
let run;
let browser;
let page;
let url;
let origin;
let originPort;

const call = (service, method, args) => pageCall(page, service, method, args);
const chains = (method, args) => call('ChainService', method, args);

// Starts collecting the page's "chain:run" events.
function listen(on) {
  return on.evaluate(async () => {
    const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
    const { transport } = await import(link.href);
    window.chainEvents = [];
    transport().on('chain:run', (data) => window.chainEvents.push(data));
  });
}
const events = (on) => on.evaluate(() => window.chainEvents);

function sql(folder, query) {
  const db = path.join(folder, '.varnholt', 'workspace.db');
  const ran = spawnSync('sqlite3', [db, query], { encoding: 'utf8' });
  assert.equal(ran.status, 0, ran.stderr);
  return ran.stdout;
}

function chainFiles(folder) {
  return fs.readdirSync(folder, { recursive: true }).filter((name) => name.endsWith('.chain.json'));
}

before(async () => {
  assert.ok(findOnPath('sqlite3'), 'sqlite3 is needed');
  ({ child: origin, port: originPort } = await startTokenOrigin(path.join(user.root, 'requests.log')));
  ({ browser, page, run, url } = await openProgram(user));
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
  if (bearer) {
    request.headers = [
      { key: 'Authorization', value: 'Bearer {{token}}', enabled: true, description: '' },
    ];
  }
  const saved = await call('ClientService', 'SaveRequest', ['', request]);
  assert.ok(saved.id, JSON.stringify(saved));
  return saved.id;
}

function chainOf(name, signIn, requests) {
  return {
    id: '',
    name,
    saveTo: 'run',
    auth: signIn
      ? {
          signIn,
          refresh: '',
          tokenPath: 'token',
          tokenVariable: '',
          refreshPath: '',
          refreshVariable: '',
          expiresPath: '',
        }
      : null,
    steps: requests.map((requestId) => ({
      id: '',
      requestId,
      pauseMs: 0,
      until: null,
      repeat: null,
      override: null,
      expect: [],
    })),
  };
}

test('chains are saved, run with their events, stored step by step and stopped with their page', async () => {
  // Without a workspace the token answer is empty.
  const draft = chainOf('x', 'r1', []);
  assert.deepEqual(await chains('AuthToken', [draft, '']), {
    present: false,
    obtainedAt: '',
    expiresAt: '',
  });

  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  const workspace = await call('WorkspaceService', 'Open', [folder]);
  assert.ok(workspace.id, JSON.stringify(workspace));
  await listen(page);

  const login = await savedRequest('login', 'POST', '/login', false);
  const items = await savedRequest('items', 'GET', '/items');
  const flaky = await savedRequest('flaky', 'GET', '/flaky');

  // An empty name is a problem in a successful answer, and nothing is written.
  const unnamed = await chains('Save', ['', chainOf(' ', login, [items])]);
  assert.equal(unnamed.chain, null);
  assert.equal(unnamed.problem.code, 'nameEmpty');
  assert.ok(unnamed.problem.message);
  assert.deepEqual(chainFiles(folder), []);

  // An override without rows comes back as null.
  const withOverride = chainOf('orders', login, [items, flaky]);
  withOverride.steps[0].override = { query: [], headers: [], body: [] };
  const saved = await chains('Save', ['', withOverride]);
  assert.equal(saved.problem, null);
  assert.equal(saved.chain.steps[0].override, null);
  assert.deepEqual(chainFiles(folder), ['collections/orders.chain.json']);

  const result = await chains('Run', [saved.chain.id, null, '']);
  assert.equal(result.problem, null);
  assert.equal(result.run.state, 'passed', JSON.stringify(result.run));
  const seen = await within(10_000, 'the finished event', async () => {
    const list = await events(page);
    return list.some((e) => e.kind === 'finished') && list;
  });
  const kinds = seen.map((e) => e.kind);
  assert.equal(kinds[0], 'started');
  assert.equal(kinds.at(-1), 'finished');
  assert.ok(kinds.indexOf('auth') < kinds.indexOf('step'), kinds.join());
  assert.ok(seen.every((e) => e.workspaceId === workspace.id && e.run.id === result.run.id));
  assert.deepEqual(seen.at(-1).run, result.run);
  // The sign-in is step 0; the 401 of /flaky signs in again and sends step 2 once more.
  const steps = `SELECT chain_name, chain_run, chain_step FROM exchanges
                 WHERE chain_run_id='${result.run.id}' ORDER BY sequence`;
  assert.equal(sql(folder, steps), 'orders|1|0\norders|1|1\norders|1|2\norders|1|0\norders|1|2\n');

  // A chain without steps is refused before any record.
  const empty = await chains('Save', ['', chainOf('empty', null, [])]);
  const refused = await chains('Run', [empty.chain.id, null, '']);
  assert.equal(refused.run, null);
  assert.equal(refused.problem.code, 'noSteps');
  const runs = `SELECT count(*) FROM chain_runs WHERE chain_id='${empty.chain.id}'`;
  assert.equal(sql(folder, runs), '0\n');

  // A run whose page closes ends stopped, and the chain can run again at once.
  const slowChain = chainOf('slow', null, [await savedRequest('plain', 'GET', '/login', false)]);
  slowChain.steps[0].pauseMs = 600_000;
  const slow = await chains('Save', ['', slowChain]);
  const other = await browser.newPage();
  await other.goto(url);
  await listen(other);
  void pageCall(other, 'ChainService', 'Run', [slow.chain.id, null, '']).catch(() => {});
  await within(30_000, 'the paused run', async () =>
    (await events(other)).some((e) => e.kind === 'paused'),
  );
  assert.equal((await chains('Active', [])).length, 1);
  await other.close();
  const stopped = await within(30_000, 'the stopped run', async () => {
    const runs = await chains('Runs', [slow.chain.id, 5]);
    return runs.length === 1 && runs[0].state !== 'running' && runs[0];
  });
  assert.equal(stopped.state, 'stopped');
  assert.deepEqual(await chains('Active', []), []);
});
