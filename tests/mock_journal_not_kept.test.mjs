// The request log's count of requests a mock server answered but the log could not keep, in
// headless Chromium against the real core. Only a load far beyond what a test can send makes the
// journal fall behind, so the core's "mock-server:hits-not-kept" event is added to the page's own
// socket, beside the real traffic: the count shows next to the number of logged requests, in
// English and in Russian, goes with Clear, and opening the page again takes the core's own count
// (none here).

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { core, openProgram } from './frontend.mjs';
import { freePort, makeUser, stop } from './support.mjs';

const run = promisify(execFile);

describe('requests the request log could not keep', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let server;
  let toPage = null;

  const curl = async (pathname) => (await run('curl', ['-s', '-m', '10', '-o', '/dev/null', '-w', '%{http_code}', `http://127.0.0.1:${server.port}${pathname}`])).stdout;
  const notKept = () => page.locator('.journal__not-kept');
  const announce = (count) => toPage.send(JSON.stringify({ type: 'event', name: 'mock-server:hits-not-kept', data: [{ serverId: server.id, count }] }));

  before(async () => {
    ({ browser, page, run: dravo, problems } = await openProgram(user, { lang: 'en', workspace: 'Shop', shown: '.app-shell' }));
    // The page's socket passes through the test from here on.
    await page.routeWebSocket(/.*/, (ws) => {
      const upstream = ws.connectToServer();
      ws.onMessage((message) => upstream.send(message));
      upstream.onMessage((message) => ws.send(message));
      toPage = ws;
    });
    await page.reload();
    await page.locator('.app-shell').waitFor();
    const created = await core(page, 'MockServerService', 'Create', ['Accounts']);
    server = await core(page, 'MockServerService', 'Update', [created.id, 'Accounts', await freePort()]);
    assert.equal((await core(page, 'MockServerService', 'Start', [server.id])).running, true);
    assert.equal(await curl('/missing'), '404');
    await page.evaluate((id) => (location.hash = `#/mock-servers?server=${id}`), server.id);
    await page.getByRole('tab', { name: /Request log/ }).click();
    await page.locator('.journal__row').first().waitFor();
  });

  after(async () => {
    if (server) await core(page, 'MockServerService', 'Stop', [server.id]).catch(() => {});
    await browser?.close();
    await stop(dravo);
    user.remove();
  });

  test('the count shows beside the logged requests, in both languages, and goes with Clear', async () => {
    assert.ok(toPage, 'the page socket is routed');
    assert.equal(await notKept().count(), 0);
    announce(12345);
    await notKept().waitFor();
    assert.equal(await page.locator('.journal__count').innerText(), '1 request');
    assert.equal(await notKept().innerText(), '12,345 more weren’t logged: requests came faster than the log could take them');
    announce(1);
    await page.getByText('1 more wasn’t logged', { exact: false }).waitFor();

    await core(page, 'LanguageService', 'Set', ['ru']);
    announce(22);
    await page.getByText('ещё 22 запроса не записаны', { exact: false }).waitFor();
    await core(page, 'LanguageService', 'Set', ['en']);

    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Clear' }).click();
    await page.getByText(`No requests yet. Send one to port ${server.port}.`).waitFor();
    assert.equal(await notKept().count(), 0);
  });

  test('opening the page again takes the core’s own count, which is none when nothing was lost', async () => {
    assert.equal(await curl('/again'), '404');
    announce(7);
    await notKept().waitFor();
    assert.deepEqual(await core(page, 'MockServerService', 'HitsNotKept'), []);
    await page.evaluate(() => (location.hash = '#/traffic'));
    await page.locator('.traffic').waitFor();
    await page.evaluate((id) => (location.hash = `#/mock-servers?server=${id}`), server.id);
    await page.getByRole('tab', { name: /Request log/ }).click();
    await page.locator('.journal__row').first().waitFor();
    await notKept().waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
  });
});
