// The mock servers of a workspace as the front end reaches them: headless Chromium on the desktop
// program's page calls MockServerService through the page's own transport, curl asks the running
// mock server, a node server holds a port the mock server wants, and a WebSocket client of its
// own on the bridge receives the events in the order the program sends them.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import WebSocket from 'ws';

import { openProgram } from './frontend.mjs';
import { freePort, makeUser, pageCall, start, stop, within } from './support.mjs';

const user = makeUser();
let run;
let browser;
let page;
let socket;
const events = [];

// A call's result, or { failed: message } when it is refused.
const call = (method, args = []) => pageCall(page, 'MockServerService', method, args);

// The bridge's WebSocket as a client other than the page, with the launch's token.
async function listen(url) {
  const address = new URL(url);
  const ws = new WebSocket(`ws://${address.host}/bridge?token=${address.searchParams.get('token')}`, {
    origin: address.origin,
  });
  ws.on('message', (data) => {
    const message = JSON.parse(data.toString());
    if (message.type === 'event' && message.name.startsWith('mock-server:')) events.push(message);
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  return ws;
}

const taken = () => events.splice(0);
const isState = (e) => e.name === 'mock-server:state-changed';

// The next n state lists announced, once they all arrived; the events before them are dropped.
async function states(n) {
  const lists = await within(5_000, `${n} state events`, () => {
    const found = events.filter(isState);
    return found.length >= n && found;
  });
  taken();
  assert.equal(lists.length, n, JSON.stringify(lists));
  return lists.map((e) => e.data);
}

// The answer's body and status; status 0 when nothing answered.
function curl(url) {
  const done = spawnSync('curl', ['-s', '--max-time', '20', '-o', '-', '-w', '\n%{http_code}', url], {
    encoding: 'utf8',
    maxBuffer: 8 << 20,
  });
  const cut = done.stdout.lastIndexOf('\n');
  return { body: done.stdout.slice(0, cut), status: Number(done.stdout.slice(cut + 1)) };
}

// Hits announced so far for a path, waiting for the batch that brings them.
async function announced(pathname) {
  return within(5_000, `the hits of ${pathname}`, () => {
    const hits = events.filter((e) => e.name === 'mock-server:hits').flatMap((e) => e.data);
    return hits.filter((hit) => hit.path === pathname).length > 0 && hits.filter((hit) => hit.path === pathname);
  });
}

async function endpoint(server, fields) {
  const draft = await call('NewEndpoint');
  Object.assign(draft, fields);
  draft.id = '';
  const saved = await call('SaveEndpoint', [server, draft]);
  assert.ok(saved.endpoints, JSON.stringify(saved));
  return saved;
}

before(async () => {
  let url;
  ({ browser, page, run, url } = await openProgram(user));
  socket = await listen(url);
});

after(async () => {
  socket?.close();
  await browser?.close();
  await stop(run);
  user.remove();
});

test('a started mock server answers curl, its hits reach the bridge and a large answer is not kept', async () => {
  assert.deepEqual(await call('List'), []);
  assert.deepEqual(await call('States'), []);
  assert.deepEqual(await call('Create', ['Shop']), { failed: 'no workspace is open' });

  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  assert.ok((await pageCall(page, 'WorkspaceService', 'Open', [folder])).id);
  // The failed creation said nothing; the opening told the empty list.
  assert.deepEqual(await states(1), [[]]);
  const created = await call('Create', ['Shop']);
  assert.deepEqual([created.endpoints, created.folders], [[], []]);
  const port = await freePort();
  const shop = await call('Update', [created.id, 'Shop', port]);
  assert.equal(shop.port, port);
  await endpoint(shop.id, { name: 'Hello', path: '/hello', body: { mode: 'text', text: '{"hello":"world"}' } });
  const big = JSON.stringify({ items: 'x'.repeat(2 << 20) });
  const saved = await endpoint(shop.id, { name: 'Big', path: '/big', body: { mode: 'text', text: big } });
  assert.deepEqual(saved.endpoints.map((e) => e.path).sort(), ['/big', '/hello']);
  // Each change announced the one server.
  for (const list of await states(4)) assert.deepEqual(list.map((s) => s.id), [shop.id]);

  const started = await call('Start', [shop.id]);
  assert.equal(started.running, true);
  assert.equal(started.address, `127.0.0.1:${port}`);
  assert.deepEqual(curl(`http://127.0.0.1:${port}/hello`), { body: '{"hello":"world"}', status: 200 });
  const [hello] = await announced('/hello');
  assert.equal(hello.serverId, shop.id);
  assert.equal(hello.outcome, 'mock');
  assert.equal(hello.response, true);
  assert.equal(hello.chaos, null);
  const kept = await call('HitResponse', [hello.sequence]);
  assert.equal(kept.body.text, '{"hello":"world"}');
  assert.equal(kept.bodyMissing, '');
  assert.ok(kept.headers.some((h) => h.name.toLowerCase() === 'content-type' && h.value === 'application/json'));

  const answered = curl(`http://127.0.0.1:${port}/big`);
  assert.equal(answered.status, 200);
  assert.equal(answered.body.length, big.length);
  const [large] = await announced('/big');
  const notKept = await call('HitResponse', [large.sequence]);
  assert.equal(notKept.bodyMissing, 'not-kept');
  assert.equal(notKept.limitBytes, 1048576);
  assert.equal(notKept.body.kind, 'json');
  assert.equal(notKept.body.truncated, false);
  assert.equal(await call('HitResponse', [large.sequence + 1000]), null);
  // The kept JSON answer has a body model; a hit that isn't there has none.
  const model = await call('HitModel', [hello.sequence]);
  assert.deepEqual(model.rootTypes, ['object']);
  assert.deepEqual(
    model.fields.map((f) => [f.path, f.types]),
    [['hello', ['string']]],
  );
  assert.equal(model.problem, null);
  assert.equal(await call('HitModel', [large.sequence + 1000]), null);
  assert.deepEqual(
    (await call('Hits')).map((hit) => hit.path),
    ['/hello', '/big'],
  );

  assert.equal((await call('Stop', [shop.id])).running, false);
  assert.deepEqual(
    (await states(2)).map((list) => list[0].running),
    [true, false],
  );
  await call('ClearHits', ['']);
  assert.deepEqual(await call('Hits'), []);
});

test('a port held by another program fails the start with its text, and a retry after it is freed runs', async () => {
  const [shop] = await call('List');
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(shop.port, '127.0.0.1', resolve));
  taken();

  const failed = await call('Start', [shop.id]);
  assert.match(failed.failed ?? '', new RegExp(`${shop.port}`));
  assert.equal((await call('States'))[0].failure, failed.failed);

  await new Promise((resolve) => holder.close(resolve));
  const retried = await call('Start', [shop.id]);
  assert.equal(retried.running, true);
  assert.equal(retried.failure, '');
  assert.equal(curl(`http://127.0.0.1:${shop.port}/hello`).status, 200);
  assert.equal((await call('Stop', [shop.id])).running, false);

  // The failed start, the start and the stop, in the order of the calls, each with the state the
  // call left: the first carries the failure.
  assert.deepEqual(
    (await states(3)).map(([state]) => [state.running, state.failure]),
    [
      [false, failed.failed],
      [true, ''],
      [false, ''],
    ],
  );
});

test('trusting the workspace again starts the server it left running and tells its state', async () => {
  const [shop] = await call('List');
  const folder = path.join(user.root, 'space');
  assert.equal((await call('Start', [shop.id])).running, true);
  await states(1);
  assert.equal(await pageCall(page, 'WorkspaceService', 'Close'), null);
  assert.deepEqual(await states(1), [[]]);
  assert.equal(curl(`http://127.0.0.1:${shop.port}/hello`).status, 0);

  // The workspace is not trusted on this machine yet: opening it starts nothing, trusting it
  // starts what was left running.
  assert.ok((await pageCall(page, 'WorkspaceService', 'Open', [folder])).id);
  const [[reopened]] = await states(1);
  assert.deepEqual([reopened.id, reopened.running], [shop.id, false]);
  assert.ok((await pageCall(page, 'WorkspaceService', 'Trust')).id);
  const [[trusted]] = await states(1);
  assert.deepEqual([trusted.id, trusted.running], [shop.id, true]);
  assert.equal(curl(`http://127.0.0.1:${shop.port}/hello`).status, 200);
  await call('Stop', [shop.id]);
});
