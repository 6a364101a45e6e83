// Self-update of the real program, end to end: an installing build at 1.0.0 finds 1.1.0 on a
// loopback feed signed with the test-only key, downloads it, and installs it from the title bar
// by keyboard in Chromium; the new version waits for the old one to end, confirms itself after
// its 20 seconds and says so. A new version killed before it confirms is put back by its third
// start. Each program runs from its own copy in a private folder, since installing renames the
// program file.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, checkPage, core, launchChromium, scrollToTop, switchLook, tabTo } from './frontend.mjs';
import { makeUser, sourceDir, start, within } from './support.mjs';
import { envelope, release } from './update_feed.mjs';

const built = (name) => path.join(sourceDir, 'build/ci/apps/dravo', name);
const older = process.env.DRAVO_UPDATE_INSTALL_BIN ?? built('dravo_update_install_program');
const newer = process.env.DRAVO_UPDATE_NEXT_BIN ?? built('dravo_update_next_program');

const digest = (file) =>
  new Promise((resolve, reject) => {
    const hash = crypto.createHash('sha256');
    fs.createReadStream(file)
      .on('data', (chunk) => hash.update(chunk))
      .on('end', () => resolve(hash.digest('hex')))
      .on('error', reject);
  });

// The program's page addresses printed so far: a successor started by the program prints into
// the same output.
const addresses = (run) => [...run.stdout.matchAll(/^Varnholt Dravo: (\S+)$/gm)].map((m) => m[1]);

// A process that ended is gone or a zombie nobody reaps.
function alive(pid) {
  try {
    return !/^\d+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

// Processes running a program that lies in `folder`.
function runningFrom(folder) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const exe = fs.readlinkSync(`/proc/${entry}/exe`);
      if (exe.startsWith(folder + path.sep) && alive(Number(entry))) found.push({ pid: Number(entry), exe });
    } catch {}
  }
  return found;
}

// How a program we started ended, or "still running" after `ms`.
const endOf = (run, ms = 60000) =>
  Promise.race([run.exited, new Promise((resolve) => setTimeout(() => resolve('still running'), ms).unref())]);

const argumentsOf = (pid) => fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);

describe('installing an update', () => {
  const user = makeUser();
  const appData = path.join(user.env.XDG_DATA_HOME, 'Varnholt', 'Dravo');
  const record = path.join(appData, 'update-pending.json');
  const settingsFile = path.join(appData, 'settings.json');
  const archive = path.join(user.root, 'VarnholtDravo-1.1.0-linux-amd64.tar.gz');
  const requests = [];
  const problems = [];
  const hashes = {};
  let feed;
  let browser;
  let page;
  const runs = [];

  const titleButton = () => page.locator('.title-bar__update');
  const readRecord = () => (fs.existsSync(record) ? JSON.parse(fs.readFileSync(record, 'utf8')) : null);

  // A private copy of the older program in its own folder.
  function install(folder) {
    const dir = path.join(user.root, folder);
    fs.mkdirSync(dir);
    const file = path.join(dir, 'dravo');
    fs.copyFileSync(older, file);
    fs.chmodSync(file, 0o755);
    return { dir, file };
  }

  function run(file) {
    const started = start(user, [], file);
    runs.push(started);
    return started;
  }

  async function open(url) {
    await page.goto(url);
    await page.locator('.title-bar').waitFor({ timeout: 30000 });
  }

  // The one program running from `dir` other than `except`.
  async function successorIn(dir, except) {
    return within(60000, `a program running from ${dir}`, () => runningFrom(dir).find((p) => p.pid !== except)?.pid);
  }

  async function kill(pid) {
    process.kill(pid, 'SIGKILL');
    await within(10000, `process ${pid} ended`, () => !alive(pid));
  }

  // Checks the feed and waits for the background download to finish.
  async function downloaded() {
    const checked = await core(page, 'UpdateService', 'Check');
    assert.equal(checked.error, '');
    assert.equal(checked.release?.version, '1.1.0');
    await within(120000, 'the download', async () => (await core(page, 'UpdateService', 'State')).status === 'ready');
  }

  before(async () => {
    // The release: the newer program, alone in a gzip-compressed tar archive.
    const staging = path.join(user.root, 'release');
    fs.mkdirSync(staging);
    fs.copyFileSync(newer, path.join(staging, 'dravo'));
    const tar = spawnSync('tar', ['-C', staging, '-I', 'gzip -1', '-cf', archive, 'dravo']);
    assert.equal(tar.status, 0, String(tar.stderr));
    fs.rmSync(staging, { recursive: true });
    [hashes.older, hashes.newer, hashes.archive] = await Promise.all([digest(older), digest(newer), digest(archive)]);
    const size = fs.statSync(archive).size;
    const body = envelope(
      release('1.1.0', { 'linux-amd64': { url: 'builds/VarnholtDravo-1.1.0-linux-amd64.tar.gz', size, sha256: hashes.archive } }),
    );

    feed = http.createServer((req, res) => {
      requests.push(req.url);
      if (req.url === '/dravo/updates/beta.json') {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(body);
      } else if (req.url === '/dravo/updates/builds/VarnholtDravo-1.1.0-linux-amd64.tar.gz') {
        res.writeHead(200, { 'Content-Type': 'application/gzip', 'Content-Length': size });
        fs.createReadStream(archive).pipe(res);
      } else {
        res.writeHead(404).end();
      }
    });
    await new Promise((resolve) => feed.listen(0, '127.0.0.1', resolve));
    user.env.VARNHOLT_UPDATE_FEED = `http://127.0.0.1:${feed.address().port}/dravo/updates`;
    fs.mkdirSync(appData, { recursive: true });
    fs.writeFileSync(settingsFile, JSON.stringify({ language: 'en', statistics: { consent: 'denied' } }));
    ({ browser, page } = await launchChromium());
    page.on('pageerror', (error) => problems.push(error.message));
  });

  after(async () => {
    await browser?.close();
    for (const { pid } of runningFrom(user.root)) process.kill(pid, 'SIGKILL');
    for (const started of runs) {
      if (started.child.exitCode === null && started.child.signalCode === null) started.child.kill('SIGKILL');
    }
    await Promise.all(runs.map((started) => started.exited));
    feed?.close();
    user.remove();
    assert.deepEqual(problems, []);
  });

  test('the title bar installs the new version, which confirms itself after 20 seconds', async () => {
    const { dir, file } = install('first');
    const old = run(file);
    await page.goto((await old.address).url);
    await page.locator('.welcome').waitFor();
    await core(page, 'WorkspaceService', 'Create', [user.root, 'Orders API']);
    await page.keyboard.press('Control+7');
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();

    await downloaded();
    assert.ok(requests.includes('/dravo/updates/builds/VarnholtDravo-1.1.0-linux-amd64.tar.gz'));
    await within(10000, 'the update button', async () => (await titleButton().textContent())?.trim() === 'Restart to update');

    await tabTo(page, titleButton(), 'the update button');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Varnholt Dravo 1.1.0' });
    await dialog.waitFor();
    const installButton = dialog.getByRole('button', { name: 'Restart and update' });
    assert.ok(await installButton.evaluate((el) => el === document.activeElement), 'the dialog opens on its install button');
    assert.match(await dialog.textContent(), /Installed: 1\.0\.0/);
    // The archive's size changes between builds. Behind the dialog the page is scrolled to its
    // top, where only this run's folder changes: hidden, since a mask would cover the dialog.
    await scrollToTop(page.locator('.updates-section__version'));
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await page
        .locator('.ruvel-settings-row__hint', { hasText: user.root })
        .evaluateAll((rows) => rows.forEach((row) => (row.style.visibility = 'hidden')));
      // The size's mask keeps one width whatever its digits.
      const size = page.locator('.update-dialog__meta > span').last();
      await size.evaluate((el) => Object.assign(el.style, { display: 'inline-block', minWidth: '7em' }));
      await checkPage(page, `update-dialog-ready-${lang}-${appearance}`, [], [size]);
    }
    await switchLook(page, 'en', 'light');

    await tabTo(page, installButton, 'Restart and update');
    const installedAt = Date.now();
    await page.keyboard.press('Enter');
    assert.deepEqual(await endOf(old), { code: 0, signal: null }, 'the old version quits after installing');

    // The new version is in place, started with the old one's process number, and confirming.
    assert.equal(await digest(file), hashes.newer);
    const successor = await successorIn(dir, old.child.pid);
    assert.deepEqual(argumentsOf(successor).slice(1), [`-wait-pid=${old.child.pid}`]);
    await within(60000, 'the new version’s page', () => addresses(old).length === 2);
    const pending = readRecord();
    assert.deepEqual(
      { ...pending, installedAt: undefined },
      { from: '1.0.0', to: '1.1.0', installation: file, backup: path.join(dir, '.dravo.previous'), launches: 1, installedAt: undefined },
    );
    assert.ok(fs.existsSync(path.join(dir, '.dravo.previous')), 'the backup stays until the new version is confirmed');

    await open(addresses(old)[1]);
    await within(60000, 'the confirmation', async () => (await titleButton().textContent())?.trim() === 'Updated to 1.1.0');
    assert.ok(Date.now() - installedAt >= 20000, 'the confirmation waits 20 seconds from the start');
    const state = await core(page, 'UpdateService', 'State');
    assert.equal(state.current, '1.1.0');
    assert.equal((await core(page, 'SystemService', 'Info')).build.version, '1.1.0');
    assert.deepEqual(state.outcome, { kind: 'installed', from: '1.0.0', version: '1.1.0' });
    assert.equal(readRecord(), null);
    assert.deepEqual(fs.readdirSync(dir), ['dravo'], 'the backup is deleted');

    await tabTo(page, titleButton(), 'the update button');
    await page.keyboard.press('Enter');
    const outcome = page.getByRole('dialog', { name: 'Update installed' });
    await outcome.waitFor();
    assert.match(await outcome.textContent(), /Varnholt Dravo was updated from 1\.0\.0 to 1\.1\.0\./);
    await page.keyboard.press('Enter');
    await outcome.waitFor({ state: 'detached' });
    assert.equal(await titleButton().count(), 0);

    await kill(successor);
  });

  test('a new version that never confirms is rolled back at its third start', async () => {
    const { dir, file } = install('second');
    const old = run(file);
    await open((await old.address).url);
    await downloaded();
    core(page, 'UpdateService', 'Install').catch(() => {});
    assert.deepEqual(await endOf(old), { code: 0, signal: null }, 'the old version quits after installing');

    // First and second start: killed before the confirmation is due.
    const first = await successorIn(dir, old.child.pid);
    await within(60000, 'the first start counted', () => readRecord()?.launches === 1);
    await kill(first);
    const second = run(file);
    await within(60000, 'the second start counted', () => readRecord()?.launches === 2);
    await kill(second.child.pid);
    assert.equal(await digest(file), hashes.newer);

    // The third start puts the previous program back, starts it and ends without a page.
    const third = run(file);
    assert.deepEqual(await endOf(third), { code: 0, signal: null }, 'the third start ends by itself');
    assert.equal(await digest(file), hashes.older);
    const restored = await successorIn(dir, third.child.pid);
    assert.deepEqual(argumentsOf(restored).slice(1), [`-wait-pid=${third.child.pid}`]);
    await within(60000, 'the previous version’s page', () => addresses(third).length === 1);

    await open(addresses(third)[0]);
    await within(30000, 'the rollback shown', async () => (await titleButton().textContent())?.trim() === 'Update rolled back');
    const state = await core(page, 'UpdateService', 'State');
    assert.equal(state.current, '1.0.0');
    assert.deepEqual(state.outcome, { kind: 'rolled-back', from: '1.1.0', version: '1.0.0' });
    assert.equal(readRecord(), null);
    assert.deepEqual(fs.readdirSync(dir), ['dravo'], 'no backup, staging or failed copy is left');
    // The failed version is not downloaded again by itself.
    assert.equal(JSON.parse(fs.readFileSync(settingsFile, 'utf8')).updates?.skippedVersion, '1.1.0');

    await kill(restored);
  });
});
