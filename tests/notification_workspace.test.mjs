// A click on a monitor's system notification while another workspace is open, in headless
// Chromium against the real core, on a private session bus with a notification server of the
// test's own, and a loopback upstream that fails: the dialog names the monitor's workspace,
// cancelling by keys keeps the open one, and opening it shows the monitor on its monitoring page.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { core, openProgram } from './frontend.mjs';
import { endGroup, makeUser, sourceDir, spawnGroup, stop, within } from './support.mjs';

const serverBin = process.env.DRAVO_NOTIFY_SERVER_BIN ?? path.join(sourceDir, 'build/ci/src/platform/notify/dravo_notify_test_server');
const INTERVAL = 20;
// One interval, the check's own time and the notification's way on a loaded machine.
const ONE_INTERVAL = (INTERVAL + 25) * 1000;

// Lines of a child's standard output as they come, and a wait for the first that matches.
function lines(child) {
  const seen = [];
  let rest = '';
  child.stdout.on('data', (chunk) => {
    rest += chunk;
    const parts = rest.split('\n');
    rest = parts.pop();
    seen.push(...parts);
  });
  return { seen, next: (ms, what, pattern) => within(ms, what, () => seen.find((l) => pattern.test(l))) };
}

describe('a notification for another workspace', () => {
  const user = makeUser();
  let site;
  let bus;
  let server;
  let notices;
  let run;
  let browser;
  let page;
  let problems = [];
  let down;

  before(async () => {
    bus = spawnGroup('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    const busLines = lines(bus);
    const address = await busLines.next(10_000, 'the bus address', /^unix:/);
    user.env.DBUS_SESSION_BUS_ADDRESS = address;
    server = spawnGroup(serverBin, [], { env: user.env, stdio: ['pipe', 'pipe', 'inherit'] });
    notices = lines(server);
    await notices.next(10_000, 'the notification server', /^ready$/);

    site = http.createServer((request, response) => {
      response.writeHead(500, { 'content-type': 'text/plain' });
      response.end('broken');
    });
    await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));

    let workspaceDir;
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Shop' }));
    const folder = path.join(workspaceDir, 'monitors', 'uptime');
    fs.mkdirSync(folder, { recursive: true });
    const monitor = {
      id: 'orders-health',
      name: 'Orders',
      intervalSeconds: INTERVAL,
      retries: 0,
      retryIntervalSeconds: INTERVAL,
      assertions: [{ kind: 'status', target: '', operator: 'equals', value: '200' }],
      request: { name: 'Orders', method: 'GET', url: `http://127.0.0.1:${site.address().port}/orders` },
    };
    fs.writeFileSync(path.join(folder, 'Orders.monitor.json'), JSON.stringify(monitor, null, 2));
  });

  after(async () => {
    await browser?.close();
    if (run) await stop(run);
    server?.stdin.end();
    await endGroup(server);
    await endGroup(bus);
    site?.close();
    user.remove();
  });

  const current = async () => (await core(page, 'WorkspaceService', 'Current'))?.name;
  const focusedText = () => page.evaluate(() => document.activeElement?.textContent?.trim());
  const dialog = () => page.getByRole('dialog', { name: 'Open workspace “Shop”?' });

  async function clickNotification(line) {
    const id = /^notification (\d+)\t/.exec(line)[1];
    server.stdin.write(`click ${id}\n`);
    await dialog().waitFor();
  }

  test('asks before opening the monitor\'s workspace; cancelling by keys keeps the open one', async () => {
    down = await notices.next(ONE_INTERVAL, 'the notification of the monitor down', /^notification \d+\t.*Orders/);
    await core(page, 'WorkspaceService', 'Create', [user.root, 'Billing']);
    await within(30_000, 'the other workspace open', async () => (await page.locator('.title-bar').innerText()).includes('Billing'));

    await clickNotification(down);
    await dialog().getByText('This monitor belongs to another workspace. Open that workspace to see the monitor; the current one will be closed.').waitFor();
    assert.equal(await focusedText(), 'Open workspace');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focusedText(), 'Cancel');
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    assert.equal(await current(), 'Billing');
  });

  test('confirming opens that workspace on its monitoring page', async () => {
    // The same notification once more: it still names its workspace, now closed.
    await clickNotification(down);
    await page.keyboard.press('Enter');
    await dialog().waitFor({ state: 'detached' });
    await within(30_000, 'the monitor\'s workspace open', async () => (await current()) === 'Shop');
    await page.locator('.monitoring-page').waitFor();
    assert.equal(await page.evaluate(() => location.hash), '#/monitoring');
    // The notification's monitor is the one shown.
    await within(30_000, 'the monitor shown', async () => (await page.locator('.monitor-detail__name').allInnerTexts()).join() === 'Orders');
    assert.deepEqual(problems, []);
  });
});
