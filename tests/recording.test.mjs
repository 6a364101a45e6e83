// A burst through the real proxy into a real workspace loses nothing: 20,000 small requests on
// 64 keep-alive connections, and the workspace then holds one exchange for each of them.

import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, test } from 'node:test';

import { core, openProgram } from './frontend.mjs';
import { freePort, makeUser, stop, within } from './support.mjs';

const kRequests = 20000;
const kConnections = 64;

const user = makeUser();
let dravo;
let browser;
let page;
let origin;

before(async () => {
  origin = http.createServer((req, res) => {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end('{"ok":true}');
  });
  origin.keepAliveTimeout = 60000;
  await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
  ({ browser, page, run: dravo } = await openProgram(user));
});

after(async () => {
  await browser?.close();
  await stop(dravo);
  origin?.close();
  user.remove();
});

test('every request of a burst is recorded', async () => {
  const proxyPort = await freePort();
  const settings = await core(page, 'SettingsService', 'Get');
  await core(page, 'SettingsService', 'Save', [{ ...settings, proxy: { ...settings.proxy, port: proxyPort } }]);
  await core(page, 'WorkspaceService', 'Create', [user.root, 'Burst']);
  await core(page, 'ProxyService', 'Start');
  const authority = `127.0.0.1:${origin.address().port}`;

  const agent = new http.Agent({ keepAlive: true, maxSockets: kConnections });
  let next = 0;
  let failed = 0;
  const one = (i) =>
    new Promise((resolve) => {
      const req = http.request(
        { host: '127.0.0.1', port: proxyPort, agent, path: `http://${authority}/burst/${i}`, headers: { host: authority } },
        (res) => {
          if (res.statusCode !== 200) failed += 1;
          res.resume();
          res.on('end', resolve);
        },
      );
      req.on('error', () => {
        failed += 1;
        resolve();
      });
      req.end();
    });
  const worker = async () => {
    while (next < kRequests) await one(next++);
  };
  await Promise.all(Array.from({ length: kConnections }, worker));
  agent.destroy();
  assert.equal(failed, 0);

  let count = 0;
  await within(30000, `${kRequests} recorded exchanges`, async () => {
    count = await core(page, 'TrafficService', 'Count');
    return count >= kRequests;
  });
  assert.equal(count, kRequests);
  assert.equal((await core(page, 'ProxyService', 'State')).dropped, 0);
});
