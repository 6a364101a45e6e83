// Without a display the page is open in a browser: a save is a download of the staged file from a
// one-time address, and an open is the page's file chooser, uploaded to a one-time address. The
// program runs headless here, Chromium on its page, Playwright answering downloads and choosers.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import { core, methodId, openProgram } from './frontend.mjs';
import { findOnPath, makeUser, sourceDir, stop, within } from './support.mjs';

const require = createRequire(import.meta.url);
const PETSTORE_FILE = require.resolve('@readme/oas-examples/3.0/json/petstore.json');
const PETSTORE_TITLE = JSON.parse(fs.readFileSync(PETSTORE_FILE, 'utf8')).info.title;
const render = process.env.DRAVO_CERTREPORT_RENDER_BIN ?? path.join(sourceDir, 'build/ci/src/platform/certreport/dravo_certreport_render');
const reports = path.join(sourceDir, 'src/platform/certcheck/testdata/reports');

describe('saves and opens of the page in a browser', () => {
  const user = makeUser();
  const staging = path.join(user.root, 'data', 'Varnholt', 'Dravo', 'Transfers');
  let browser;
  let page;
  let run;
  let problems;
  let workspaceDir;
  let url;

  const staged = () => (fs.existsSync(staging) ? fs.readdirSync(staging) : []);
  const dialog = () => page.getByRole('dialog', { name: 'Import to Requests' });
  const folderOnDisk = (name) => fs.existsSync(path.join(workspaceDir, 'collections', name));

  before(async () => {
    assert.ok(findOnPath('sqlite3'), 'sqlite3 is needed');
    ({ browser, page, run, problems, workspaceDir, url } = await openProgram(user, { lang: 'en', workspace: 'Files', consoleTypes: ['error'] }));
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    user.remove();
  });

  test('a host report saved is one download of the very page the report renders to', async () => {
    const draft = await core(page, 'CertCheckService', 'Draft');
    const set = await core(page, 'CertCheckService', 'Save', ['', { ...draft, name: 'Shop', hosts: [{ host: 'shop.example', port: 443, purpose: '' }] }, false]);
    const fixture = path.join(reports, 'all_ok.en.json');
    const report = JSON.parse(fs.readFileSync(fixture, 'utf8'));
    const [db] = fs.readdirSync(workspaceDir, { recursive: true }).filter((f) => f.endsWith('workspace.db'));
    const sql = `INSERT INTO cert_check_runs (set_id, checked_at, version, tone, headline, report) VALUES ('${set.id}', ${Date.parse(report.generatedAt)}, 3, '${report.tone}', '${report.headline.replaceAll("'", "''")}', readfile('${fixture}'));`;
    const stored = spawnSync('sqlite3', ['-cmd', '.timeout 10000', path.join(workspaceDir, db), sql], { encoding: 'utf8' });
    assert.equal(stored.status, 0, stored.stderr);

    const [download, saved] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), core(page, 'CertCheckService', 'ExportHTML', [set.id])]);
    // The save's result names the file the browser was offered.
    assert.equal(download.suggestedFilename(), saved.path);
    assert.match(saved.path, /^Shop.*\.html$/);
    const bytes = fs.readFileSync(await download.path());
    assert.equal(bytes.length, saved.bytes);

    // What the window's dialog would have written: the same page, the program's version in it.
    const made = spawnSync(render, [fixture, 'en'], { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    const [head, tail] = made.stdout.split('Dravo 0.0.0-test');
    assert.ok(tail, 'the rendered page names its program once');
    const text = bytes.toString('utf8');
    assert.ok(text.startsWith(head) && text.endsWith(tail), 'the downloaded page is the rendered report');
    assert.match(text.slice(head.length, text.length - tail.length), /^(Varnholt )?Dravo \S+$/);

    // Served once, and nothing is left staged.
    const again = await page.evaluate(async (url) => (await fetch(url)).status, download.url());
    assert.equal(again, 404);
    assert.deepEqual(problems.splice(0), ['console: Failed to load resource: the server responded with a status of 404 (Not Found)']);
    await within(10_000, 'the staged file removed', async () => staged().length === 0);
  });

  async function openImport() {
    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
    await page.getByRole('radio', { name: 'Collections' }).click();
    await page.getByRole('button', { name: 'Import', exact: true }).first().click();
    await dialog().waitFor();
  }

  async function choose(files) {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: 30_000 }), dialog().getByRole('button', { name: 'Choose file', exact: true }).click()]);
    await chooser.setFiles(files);
  }

  test('the import’s Choose file takes a real collection through the page’s chooser', async () => {
    await openImport();
    // Cancelled: no file, no message, nothing staged, and the dialog goes on as before.
    await choose([]);
    await within(10_000, 'the cancelled chooser answered', async () => (await dialog().getByRole('button', { name: 'Choose file', exact: true }).isEnabled()) && staged().length === 0);
    assert.equal(await dialog().getByText('Couldn’t import the document.').count(), 0);

    await choose(PETSTORE_FILE);
    await dialog().locator('.import__tag', { hasText: /^OpenAPI 3/ }).waitFor({ timeout: 30_000 });
    await dialog().locator('.import__title', { hasText: PETSTORE_TITLE }).waitFor();
    // The staged copy keeps the chosen file's name, which the import reads.
    assert.ok(staged().some((dir) => fs.existsSync(path.join(staging, dir, 'petstore.json'))), 'the staged copy');
    await dialog().getByRole('button', { name: 'Import', exact: true }).click();
    await dialog().waitFor({ state: 'detached', timeout: 30_000 });
    await within(10_000, 'the collection on disk', async () => folderOnDisk(PETSTORE_TITLE));
  });

  test('an upload over the import’s limit is refused with the import’s own message', async () => {
    const big = path.join(user.root, 'big.json');
    fs.writeFileSync(big, Buffer.alloc((16 << 20) + 1, 0x20));
    const before = fs.readdirSync(path.join(workspaceDir, 'collections'));
    await openImport();
    await choose(big);
    await dialog().getByText('The document is larger than 16 MB.').waitFor({ timeout: 30_000 });
    assert.deepEqual(fs.readdirSync(path.join(workspaceDir, 'collections')), before);
    assert.deepEqual(problems, []);
  });

  test('a mock body file larger than any document reader takes is chosen whole', async () => {
    // A sparse file: 64 MiB and one byte of zeros, above the cap the document readers are under.
    const size = (64 << 20) + 1;
    const body = path.join(user.root, 'video.bin');
    fs.writeFileSync(body, '');
    fs.truncateSync(body, size);
    // The call stands for the editor's "Choose file" (Playwright's evaluation counts as a click).
    const asked = page.waitForEvent('filechooser', { timeout: 30_000 });
    const chosen = core(page, 'SystemService', 'ChooseBodyFile');
    await (await asked).setFiles(body);
    const file = await chosen;
    assert.equal(file.name, 'video.bin');
    assert.equal(file.size, size);
    const copies = staged().filter((dir) => fs.existsSync(path.join(staging, dir, 'video.bin')));
    assert.equal(copies.length, 1, 'one staged copy');
    assert.equal(fs.statSync(path.join(staging, copies[0], 'video.bin')).size, size);
    assert.deepEqual(problems, []);
  });

  test('choosers nobody answers hold up no other call, and go with the pages that asked', async () => {
    const opens = () => staged().filter((dir) => dir.startsWith('open-'));
    const before = opens().length;
    // Nine pages that ask for a file and never answer (a browser that tells no cancel): bare
    // connections of a document on the program's origin (one of its scripts, shown as text), with
    // none of the page's own code running.
    await page.goto(await page.evaluate(() => document.querySelector('link[rel="modulepreload"]').href));
    problems.splice(0);
    const seen = await page.evaluate(
      async ([choose, info]) => {
        const connect = () =>
          new Promise((resolve, reject) => {
            const socket = new WebSocket(`ws://${location.host}/bridge`);
            socket.onopen = () => resolve(socket);
            socket.onerror = reject;
          });
        const asked = [];
        window.choosers = [];
        for (let i = 0; i < 9; i++) window.choosers.push(await connect());
        window.choosers[0].addEventListener('message', ({ data }) => {
          const message = JSON.parse(data);
          if (message.type === 'event' && message.name === 'shell:choose-file') asked.push(message.data.address);
        });
        window.choosers.forEach((socket, i) => socket.send(JSON.stringify({ type: 'call', id: `choose-${i}`, method: choose, args: [] })));
        for (const until = Date.now() + 20_000; asked.length < 9 && Date.now() < until; ) await new Promise((r) => setTimeout(r, 50));
        // Any other call of another page is answered meanwhile.
        const other = await connect();
        const answered = await new Promise((resolve) => {
          other.onmessage = ({ data }) => JSON.parse(data).id === 'info' && resolve(JSON.parse(data).type);
          other.send(JSON.stringify({ type: 'call', id: 'info', method: info, args: [] }));
          setTimeout(() => resolve('no answer in 5 s'), 5000);
        });
        other.close();
        window.asked = asked;
        return { asked: asked.length, answered };
      },
      [methodId('ClientService', 'ChooseImportFile'), methodId('SystemService', 'Info')],
    );
    assert.deepEqual(seen, { asked: 9, answered: 'result' });
    assert.equal(opens().length, before + 9);

    // The pages go: their choosers are withdrawn, and nothing of them stays staged.
    await page.evaluate(() => window.choosers.forEach((socket) => socket.close()));
    await within(10_000, 'the choosers withdrawn', async () => opens().length === before);
    const statuses = await page.evaluate(() => Promise.all(window.asked.map(async (address) => (await fetch(address, { method: 'DELETE' })).status)));
    assert.deepEqual(statuses, Array(9).fill(404));
    problems.splice(0);
    await page.goto(url);
    await page.locator('.app-shell').waitFor();
  });
});
