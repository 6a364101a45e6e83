// The update announcement in headless Chromium against the real core, built to announce only and
// to verify with the test-only key of tests/fixtures, with a loopback server as the feed: what
// "Check now" asks for, the refusals a user sees, the title bar's badge with the download page,
// and the update dialog in both languages and themes, by keyboard.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, checkPage, core, launchChromium, scrollToTop, switchLook, tabTo } from './frontend.mjs';
import { makeUser, sourceDir, start, stop, within } from './support.mjs';
import { envelope, release } from './update_feed.mjs';

const program = process.env.DRAVO_UPDATE_BIN ?? path.join(sourceDir, 'build/ci/apps/dravo/dravo_update_test_program');

describe('the update announcement', () => {
  const user = makeUser();
  const requests = [];
  const problems = [];
  let body = '';
  let feed;
  let run;
  let browser;
  let page;

  const settingsFile = path.join(user.env.XDG_DATA_HOME, 'Varnholt', 'Dravo', 'settings.json');
  const versionRow = () => page.locator('.updates-section__version');
  const checkNow = () => page.locator('.updates-section__check');
  const dialog = () => page.getByRole('dialog', { name: /Varnholt Dravo 99\.0\.0|Updates|Обновления/ });
  // The build badge changes between builds; behind the dialog the page is scrolled to its top,
  // where only this run's folder changes, in the hints of the folder rows.
  const buildBadge = () => page.locator('.title-bar__build');
  const behindDialog = '.ruvel-settings-row__hint';

  async function checkByKeyboard(expected) {
    const before = requests.length;
    await tabTo(page, checkNow(), 'Check now');
    await page.keyboard.press('Enter');
    await within(10000, 'the request', () => requests.length > before);
    await within(10000, expected, async () => ((await versionRow().textContent()) ?? '').includes(expected));
  }

  async function launch(feedAddress) {
    user.env.VARNHOLT_UPDATE_FEED = feedAddress;
    run = start(user, [], program);
    await page.goto((await run.address).url);
  }

  before(async () => {
    feed = http.createServer((req, res) => {
      requests.push({ url: req.url, cache: req.headers['cache-control'], agent: req.headers['user-agent'] });
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(body);
    });
    await new Promise((resolve) => feed.listen(0, '127.0.0.1', resolve));
    fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
    fs.writeFileSync(settingsFile, JSON.stringify({ language: 'en', statistics: { consent: 'denied' } }));
    ({ browser, page } = await launchChromium());
    page.on('pageerror', (error) => problems.push(error.message));
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    feed?.close();
    user.remove();
    assert.deepEqual(problems, []);
  });

  test('Check now asks the channel document and shows what is wrong with it', async () => {
    await launch(`http://127.0.0.1:${feed.address().port}/dravo/updates/`);
    await page.locator('.welcome').waitFor();
    await core(page, 'WorkspaceService', 'Create', [user.root, 'Orders API']);
    await page.keyboard.press('Control+7');
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    await checkNow().scrollIntoViewIfNeeded();

    body = envelope(release('99.0.0'), crypto.generateKeyPairSync('ed25519').privateKey);
    await checkByKeyboard('the release description signature doesn’t match any app key');
    assert.equal(requests.at(-1).url, '/dravo/updates/beta.json');
    assert.equal(requests.at(-1).cache, 'no-cache');
    assert.match(requests.at(-1).agent, /^VarnholtDravo\/\S+ \(linux-amd64\)$/);

    body = 'x'.repeat(1_048_577);
    await checkByKeyboard('the release description is too large');
    // The channel list is not offered: the build fixes the channel.
    assert.equal(await page.getByText('Release channel').count(), 0);
  });

  test('a newer release shows the badge, which opens the download page, and the dialog', async () => {
    body = envelope(release('99.0.0'));
    await checkByKeyboard('Version 99.0.0 is available.');
    const badge = page.locator('.title-bar__newer');
    await badge.waitFor();
    await badge.click();
    await within(5000, 'the download page opened', () => user.opened().includes('https://varnholt.example/dravo/download'));

    await tabTo(page, versionRow().getByRole('button', { name: 'Details' }), 'Details');
    await page.keyboard.press('Enter');
    await dialog().waitFor();
    await scrollToTop(versionRow());
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await checkPage(page, `update-dialog-available-${lang}-${appearance}`, [], [buildBadge()], behindDialog);
    }
    await switchLook(page, 'en', 'light');
    assert.match(await dialog().textContent(), /Faster traffic lists/);
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });

    // No newer release: the dialog summarises the check.
    body = envelope(release('0.0.1'));
    await checkByKeyboard('This is the latest version.');
    assert.equal(await badge.count(), 0);
    assert.equal(await versionRow().getByRole('button', { name: 'Details' }).count(), 0);
  });

  test('plain HTTP to another host is refused', async () => {
    await stop(run);
    await launch('http://192.0.2.1/dravo/updates');
    const state = await core(page, 'UpdateService', 'Check');
    assert.equal(state.status, 'failed');
    assert.equal(state.error, 'updates are loaded only over HTTPS');
  });
});
