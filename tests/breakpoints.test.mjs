// Breakpoints as the front end reaches them: headless Chromium on the desktop program's page
// edits the rules and answers held exchanges through BreakpointService, and sees its events,
// while curl sends requests through the program's proxy to an origin of the test's own.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openProgram } from './frontend.mjs';
import { findOnPath, freePort, makeUser, pageCall, stop, within } from './support.mjs';

const user = makeUser();
let run;
let browser;
let page;
let origin;
const received = [];

const call = (service, method, args) => pageCall(page, service, method, args);

const events = () => page.evaluate(() => window.breakpointEvents);

// curl through the proxy; resolves with its status and output.
function curl(proxy, args) {
  return new Promise((resolve) => {
    const child = spawn('curl', ['-sS', '--max-time', '30', '-x', proxy, ...args], {
      env: { PATH: process.env.PATH },
    });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    let err = '';
    child.stderr.on('data', (chunk) => (err += chunk));
    child.on('close', (status) => resolve({ status, out, err }));
  });
}

before(async () => {
  assert.ok(findOnPath('curl'), 'curl is needed');
  origin = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      received.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.end('upstream');
    });
  });
  await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
  const profile = fs.mkdtempSync(path.join(user.root, 'chromium-'));
  ({ browser, page, run } = await openProgram(user, { profile }));
  await page.evaluate(async () => {
    const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
    const { transport } = await import(link.href);
    window.breakpointEvents = [];
    for (const name of ['breakpoint:paused', 'breakpoint:resolved']) {
      transport().on(name, (data) => window.breakpointEvents.push({ name, data }));
    }
  });
});

after(async () => {
  await browser?.close();
  origin?.close();
  await stop(run);
  user.remove();
});

test('held requests are edited, canceled or let go from the page, and the origin sees only what was decided', async () => {
  assert.equal(await call('BreakpointService', 'Rules'), null, 'no workspace: no rules');
  assert.ok((await call('BreakpointService', 'SaveRule', [{ path: '/', request: true }])).failed);

  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  assert.ok((await call('WorkspaceService', 'Open', [folder])).id);
  assert.deepEqual(await call('BreakpointService', 'Rules'), { enabled: true, rules: [] });

  const settings = await call('SettingsService', 'Get');
  settings.proxy.port = await freePort();
  assert.ok(!(await call('SettingsService', 'Save', [settings])).failed);
  const state = await call('ProxyService', 'Start');
  assert.ok(state.running, JSON.stringify(state));
  const proxy = `http://127.0.0.1:${settings.proxy.port}`;

  const rules = await call('BreakpointService', 'SaveRule', [
    { id: '', enabled: true, method: 'post', host: '127.0.0.1', path: '/start', request: true, response: false },
  ]);
  assert.equal(rules.rules.length, 1, JSON.stringify(rules));
  assert.equal(rules.rules[0].method, 'POST');
  assert.match(rules.rules[0].id, /^[0-9a-f-]{36}$/);

  const base = `http://127.0.0.1:${origin.address().port}`;
  const edited = curl(proxy, ['-d', 'original', `${base}/start?q=1`]);
  const paused = await within(20_000, 'the request is held', async () => {
    const list = await call('BreakpointService', 'Pending');
    return list.length === 1 ? list[0] : undefined;
  });
  assert.equal(paused.stage, 'request');
  assert.equal(paused.method, 'POST');
  assert.equal(paused.url, `${base}/start?q=1`);
  assert.equal(paused.body, 'original');
  assert.equal(paused.bodyEditable, true);
  assert.deepEqual(await call('BreakpointService', 'Resolve', [
    paused.id,
    {
      method: 'PUT',
      url: `${base}/edited`,
      headers: [{ name: 'x-edited', value: 'yes' }],
      body: 'edited body',
      bodyChanged: true,
    },
  ]), null);
  const answer = await edited;
  assert.equal(answer.out, 'upstream');
  assert.equal(received.length, 1);
  assert.equal(received[0].method, 'PUT');
  assert.equal(received[0].url, '/edited');
  assert.equal(received[0].headers['x-edited'], 'yes');
  assert.equal(received[0].headers['content-length'], '11');
  assert.equal(received[0].body, 'edited body');
  const again = await call('BreakpointService', 'Resolve', [paused.id, {}]);
  assert.ok(again.failed, 'a pause takes one decision');

  const canceled = curl(proxy, ['-d', 'x', `${base}/start`]);
  const second = await within(20_000, 'the second request is held', async () => {
    const list = await call('BreakpointService', 'Pending');
    return list.length === 1 ? list[0] : undefined;
  });
  assert.deepEqual(await call('BreakpointService', 'Resolve', [second.id, { abort: true }]), null);
  assert.equal((await canceled).out, 'Varnholt Dravo: request canceled at a breakpoint\n');
  assert.equal(received.length, 1, 'a canceled request never reaches the origin');

  const seen = await within(5_000, 'both pauses end', async () => {
    const list = await events();
    return list.filter((e) => e.name === 'breakpoint:resolved').length === 2 ? list : undefined;
  });
  assert.deepEqual(
    seen.map((e) => [e.name, e.data.id]),
    [
      ['breakpoint:paused', paused.id],
      ['breakpoint:resolved', paused.id],
      ['breakpoint:paused', second.id],
      ['breakpoint:resolved', second.id],
    ],
  );

  // Of 33 requests held at once, one goes on unheld and is logged without its query; "continue
  // all" lets the others go.
  const crowd = [];
  for (let i = 0; i < 33; i++) crowd.push(curl(proxy, ['-d', `n${i}`, `${base}/start?token=secret${i}`]));
  await within(20_000, '32 held requests', async () => (await call('BreakpointService', 'Pending')).length === 32);
  await within(10_000, 'the 33rd request upstream', () => received.length === 2);
  const log = await within(5_000, 'the warning in the log', () => {
    const text = user.log();
    return text.includes('too many paused exchanges, exchange continued without pausing') ? text : undefined;
  });
  const held = (await call('BreakpointService', 'Pending'))[0];
  const refused = await call('TrafficService', 'Delete', [held.exchangeId]);
  assert.match(refused.failed ?? '', /held at a breakpoint/);
  const warning = log.split('\n').find((line) => line.includes('too many paused exchanges'));
  assert.match(warning, new RegExp(`${base}/start`));
  assert.doesNotMatch(warning, /secret/);
  assert.deepEqual(await call('BreakpointService', 'ReleaseAll'), null);
  for (const answer of await Promise.all(crowd)) assert.equal(answer.out, 'upstream');
  assert.equal(received.length, 34);
  assert.deepEqual(await call('BreakpointService', 'Pending'), []);

  // A rule made from a recorded exchange: its path without the query, both stages.
  const recorded = await within(10_000, 'the recorded exchanges', async () => {
    const list = await call('TrafficService', 'List', [{}]);
    return list.items?.find((item) => item.path.startsWith('/start?token=')) ?? undefined;
  });
  assert.ok((await call('BreakpointService', 'FromExchange', ['no-such-exchange'])).failed);
  const made = await call('BreakpointService', 'FromExchange', [recorded.id]);
  assert.equal(made.rules.length, 2, JSON.stringify(made));
  assert.deepEqual(
    { ...made.rules[1], id: '' },
    { id: '', enabled: true, method: 'POST', host: '127.0.0.1', path: '/start', request: true, response: true },
  );

  // Stopping the proxy lets a held exchange go on unchanged.
  const stopped = curl(proxy, ['-d', 'late', `${base}/start`]);
  await within(20_000, 'a held request', async () => (await call('BreakpointService', 'Pending')).length === 1);
  assert.equal((await call('ProxyService', 'Stop')).running, false);
  const late = await stopped;
  assert.equal(late.out, 'upstream', late.err);
  assert.equal(received.at(-1).body, 'late');

  const off = await call('BreakpointService', 'SetEnabled', [false]);
  assert.equal(off.enabled, false);
  assert.deepEqual((await call('BreakpointService', 'DeleteRule', [rules.rules[0].id])).rules.length, 1);
});
