// The certificates section of the monitoring page in headless Chromium against the real core: a
// check made in the editor by keys (a pasted list becoming rows, a rejected host, rows moved by
// keys and by dragging, a port of 0) lands in its file and in the tree, runs against a loopback
// TLS server, shows a stored report, and is deleted by keys; a set written on disk joins the tree
// and is overwritten after a conflict; folders are made, renamed, filled by dragging and deleted;
// screenshots and contrast of the section and the editor in both languages and both themes.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, checkPage, core, frames, inspectContrast, inspectTexts, openProgram, switchLook, tabTo } from './frontend.mjs';
import { endGroup, findOnPath, freePort, makeUser, sourceDir, spawnGroup, stop, within } from './support.mjs';

const reports = path.join(sourceDir, 'src/platform/certcheck/testdata/reports');
const catalogue = (lang) => JSON.parse(fs.readFileSync(path.join(sourceDir, `resources/l10n/${lang}.json`), 'utf8'));

/** Every file under `dir` whose name ends in `suffix`. */
function filesIn(dir, suffix) {
  if (!fs.existsSync(dir)) return [];
  return fs
    .readdirSync(dir, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && e.name.endsWith(suffix))
    .map((e) => path.join(e.parentPath ?? e.path, e.name));
}

/** An openssl TLS server on the loopback with a fresh self-signed certificate. */
async function startTlsServer(dir) {
  const key = path.join(dir, 'key.pem');
  const cert = path.join(dir, 'cert.pem');
  const made = spawnSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', key, '-out', cert, '-days', '30', '-subj', '/CN=localhost', '-addext', 'subjectAltName=DNS:localhost'], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const port = await freePort();
  const server = spawnGroup('openssl', ['s_server', '-quiet', '-accept', `127.0.0.1:${port}`, '-cert', cert, '-key', key, '-www'], { stdio: 'ignore' });
  return { port, server };
}

describe('the certificates section', () => {
  const user = makeUser();
  let browser;
  let page;
  let run;
  let problems;
  let workspaceDir;
  let tls;
  let storedSet;

  const setsDir = () => path.join(workspaceDir, 'monitors', 'cert-checks');
  const editor = () => page.locator('.cert-editor');
  const row = (name) => page.locator('[role="treeitem"]', { has: page.locator('.cert-list__name', { hasText: new RegExp(`^${name}$`) }) });
  const hostFields = () => page.locator('.cert-editor__host');

  /** Pastes text into the focused field as the system clipboard would. */
  const paste = (text) =>
    page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, text);

  /** Stores a fixture report as the set's last snapshot, as a finished run would. */
  function storeReport(setId, fixture, lang) {
    const [db] = filesIn(path.join(user.root), 'workspace.db');
    assert.ok(db, 'the workspace database');
    const json = fs.readFileSync(path.join(reports, `${fixture}.${lang}.json`), 'utf8');
    const report = JSON.parse(json);
    const sql = `INSERT INTO cert_check_runs (set_id, checked_at, version, tone, headline, report) VALUES ('${setId}', ${Date.parse(report.generatedAt)}, 3, '${report.tone}', '${report.headline.replaceAll("'", "''")}', readfile('${path.join(reports, `${fixture}.${lang}.json`)}')) ON CONFLICT (set_id) DO UPDATE SET checked_at = excluded.checked_at, tone = excluded.tone, headline = excluded.headline, report = excluded.report;`;
    const done = spawnSync('sqlite3', ['-cmd', '.timeout 10000', db, sql], { encoding: 'utf8' });
    assert.equal(done.status, 0, done.stderr);
  }

  /** Selects the set again so that its last report is read anew. */
  async function reselect(name) {
    await row(name).focus();
    await page.keyboard.press('Escape');
    await page.locator('.cert-detail').waitFor({ state: 'detached' });
    await row(name).focus();
    await page.keyboard.press('Enter');
  }

  before(async () => {
    assert.ok(findOnPath('openssl') && findOnPath('sqlite3'), 'openssl and sqlite3 are needed');
    tls = await startTlsServer(user.root);
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Certs' }));
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await page.locator('.monitoring-page').waitFor();
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    await endGroup(tls?.server);
    user.remove();
  });

  test('a check made in the editor by keys is stored, listed and runs against a loopback TLS server', async () => {
    // The section by keys: the segmented control moves with the arrows.
    await page.locator('.ruvel-segmented__item[aria-checked="true"]').focus();
    await page.keyboard.press('ArrowRight');
    await page.getByText('No certificate checks yet.', { exact: false }).waitFor();
    await page.locator('.certs-main__new').focus();
    await page.keyboard.press('Enter');
    await editor().waitFor();
    assert.equal(await page.locator('.ruvel-dialog__title').textContent(), 'New certificate check');

    // The name field has the focus.
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Shop APIs');

    // A pasted list: a URL with port and path, the same pair again, and a word that is no host.
    await tabTo(page, hostFields().first(), 'the first host field');
    await paste('https://api.example.com:8443/v1, api.example.com:8443; nodot');
    await page.locator('.cert-editor__paste', { hasText: 'Added 1 host. Skipped 1 word.' }).waitFor();
    assert.equal(await hostFields().count(), 1);
    assert.equal(await hostFields().first().inputValue(), 'api.example.com');
    assert.equal(await page.locator('.cert-editor__port').first().inputValue(), '8443');

    // Enter adds a row after it; three numbers joined by dots is no host, and saving waits for a fix.
    await page.keyboard.press('Enter');
    await within(5000, 'a second row with the focus', async () => (await hostFields().count()) === 2 && (await hostFields().nth(1).evaluate((el) => el === document.activeElement)));
    await page.keyboard.type('10.0.1');
    await page.keyboard.press('Tab');
    await page.getByText('Enter the host as a plain name', { exact: false }).waitFor();
    assert.equal(await page.locator('.cert-editor__save').getAttribute('title'), 'Fix the hosts');
    assert.ok(await page.locator('.cert-editor__save').isDisabled());

    // The loopback server's name and port; 0 in a port field stands for 443; Alt+ArrowUp moves the row up.
    await hostFields().nth(1).focus();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('localhost');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Control+a');
    await page.keyboard.type(String(tls.port));
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Alt+ArrowUp');
    await within(5000, 'the moved row', async () => (await hostFields().first().inputValue()) === 'localhost');
    // Dragging a row's handle above the first row puts it first; dragging back restores the order.
    const dragAbove = async (from) => {
      const handle = await page.locator('.cert-editor__handle').nth(from).boundingBox();
      const top = await page.locator('.cert-editor__host-row').first().boundingBox();
      await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
      await page.mouse.down();
      await page.mouse.move(handle.x + handle.width / 2, top.y + 4, { steps: 8 });
      await page.locator('.cert-editor__host-row--drop-before').waitFor();
      await page.mouse.up();
    };
    await dragAbove(1);
    await within(5000, 'the dragged row first', async () => (await hostFields().first().inputValue()) === 'api.example.com');
    await dragAbove(1);
    await within(5000, 'the order restored', async () => (await hostFields().first().inputValue()) === 'localhost');
    await page.locator('.cert-editor__port').nth(1).focus();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('0');
    await page.keyboard.press('Tab');
    assert.equal(await page.locator('.cert-editor__port').nth(1).inputValue(), '443');
    assert.equal(await page.locator('.cert-editor__problem').count(), 0);

    const save = page.locator('.cert-editor__save');
    await tabTo(page, save, 'the save button');
    await page.keyboard.press('Enter');
    await editor().waitFor({ state: 'detached' });

    // The file holds what was typed; the tree shows the set selected, the detail its facts.
    const files = filesIn(setsDir(), '.certs.json');
    assert.equal(files.length, 1);
    const stored = JSON.parse(fs.readFileSync(files[0], 'utf8'));
    storedSet = stored;
    assert.equal(stored.name, 'Shop APIs');
    assert.deepEqual(
      stored.hosts.map((h) => `${h.host}:${h.port}`),
      [`localhost:${tls.port}`, 'api.example.com:443'],
    );
    await row('Shop APIs').waitFor();
    assert.equal(await row('Shop APIs').getAttribute('aria-selected'), 'true');
    await page.locator('.cert-detail__name', { hasText: 'Shop APIs' }).waitFor();
    await page.locator('.cert-detail__facts', { hasText: '2 hosts' }).waitFor();
    await page.getByText('Not checked yet').first().waitFor();

    // Run check by keys: the run either ends in a report (root stores reachable) or in its failure.
    await page.locator('.cert-detail__check').focus();
    await page.keyboard.press('Enter');
    const report = page.locator('.cert-report');
    const failure = page.locator('.ruvel-notice', { hasText: 'running the certificate check' });
    await within(240_000, 'the end of the run', async () => (await report.isVisible()) || (await failure.isVisible()));
    await page.locator('.cert-detail__check').waitFor();
    if (await report.isVisible()) {
      const hostCell = page.locator('.cert-report__servers th', { hasText: `localhost` });
      await hostCell.first().waitFor();
      await page.locator('.cert-detail__export:not([disabled])').waitFor();
    } else {
      assert.ok((await failure.textContent()).trim().length > 'running the certificate check'.length);
      await page.locator('.cert-detail__export[disabled]').waitFor();
      await failure.locator('.ruvel-notice__dismiss').focus();
      await page.keyboard.press('Enter');
      await failure.waitFor({ state: 'detached' });
    }
  });

  test('a stored report in both languages and both themes, with the editor over it', async () => {
    const id = JSON.parse(fs.readFileSync(filesIn(setsDir(), '.certs.json')[0], 'utf8')).id;
    const en = catalogue('en');
    const ru = catalogue('ru');
    const english = new Set(
      Object.entries(en)
        .filter(([k, v]) => !k.startsWith('@') && typeof v === 'string' && ru[k] !== v && !/[{}]/.test(v) && v.length > 3)
        .map(([, v]) => v),
    );
    const samples = [
      [150, 620, '--ruvel-surface-chrome'],
      [1010, 630, '--ruvel-surface-canvas'],
    ];
    for (const [lang, appearance] of LOOKS) {
      storeReport(id, 'root_missing_on_android_and_ios', lang);
      // A rewritten set file makes the section read the tree again, with the stored headline.
      const file = filesIn(setsDir(), '.certs.json')[0];
      fs.writeFileSync(file, fs.readFileSync(file));
      await switchLook(page, lang, appearance);
      await reselect('Shop APIs');
      const headline = JSON.parse(fs.readFileSync(path.join(reports, `root_missing_on_android_and_ios.${lang}.json`), 'utf8')).headline;
      await page.locator('.cert-report__headline', { hasText: headline }).waitFor();
      await page.locator('.cert-list__status', { hasText: headline }).waitFor();
      await page.mouse.move(600, 5);
      await page.evaluate(() => document.activeElement?.blur());
      await checkPage(page, `cert-checks-${lang}-${appearance}`, samples, [page.locator('.cert-detail__facts')]);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast of the section`);

      await page.locator('.cert-detail__menu .ruvel-menu__trigger').focus();
      await page.keyboard.press('Enter');
      await within(5000, 'the open menu', () => page.evaluate(() => document.activeElement?.getAttribute('role') === 'menuitem'));
      await page.keyboard.press('Enter');
      await editor().waitFor();
      await page.mouse.move(5, 630);
      await frames(page);
      const { texts, clipped } = await page.evaluate(inspectTexts);
      assert.deepEqual(clipped, [], `${lang} ${appearance}: clipped texts of the editor`);
      if (lang === 'ru') assert.deepEqual(texts.filter((x) => english.has(x)), [], `English texts in the Russian editor (${appearance})`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast of the editor`);
      // The loopback port changes between runs; the facts line names today.
      await checkPage(page, `cert-editor-${lang}-${appearance}`, [], [], '.cert-detail__facts, .cert-editor__port');
      await page.keyboard.press('Escape');
      await editor().waitFor({ state: 'detached' });
    }
    await switchLook(page, 'en', 'light');
  });

  test('deleting the check by keys clears the detail and removes its file', async () => {
    await row('Shop APIs').focus();
    await page.keyboard.press('Enter');
    await page.locator('.cert-detail__name', { hasText: 'Shop APIs' }).waitFor();
    await page.locator('.cert-detail__menu .ruvel-menu__trigger').focus();
    await page.keyboard.press('Enter');
    await within(5000, 'the open menu', () => page.evaluate(() => document.activeElement?.getAttribute('role') === 'menuitem'));
    // Past the settings, the archive export and the root stores.
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.getByText('Delete certificate check?').waitFor();
    const confirm = page.locator('.ruvel-confirm__confirm:not([disabled])');
    await confirm.waitFor();
    await confirm.focus();
    await page.keyboard.press('Enter');
    await page.getByText('No certificate checks yet.', { exact: false }).waitFor();
    await within(10_000, 'the file removed', () => filesIn(setsDir(), '.certs.json').length === 0);
    assert.equal(await page.locator('.cert-detail').count(), 0);
    assert.deepEqual(problems, []);
  });

  test('a set written on disk joins the tree and, changed there while edited, is overwritten on request; a folder is made, renamed, filled by dragging and deleted', async () => {
    const daily = { every: 'day', at: '09:00' };
    fs.writeFileSync(path.join(setsDir(), 'Orders.certs.json'), JSON.stringify({ ...storedSet, id: 'orders-certs', name: 'Orders', schedule: daily }, null, 2));
    await row('Orders').waitFor();

    // The file changes on disk while the editor is open: saving asks, and "Overwrite" writes the editor's name.
    const ordersFile = path.join(setsDir(), 'Orders.certs.json');
    await row('Orders').focus();
    await page.keyboard.press('Enter');
    await page.locator('.cert-detail__name', { hasText: 'Orders' }).waitFor();
    // A set scheduled after the workspace opened waits for its schedule's time, and says so.
    const next = /^Next check (today|tomorrow) at 09:00$/;
    await within(10_000, 'the next check in the facts', async () => next.test((await page.locator('.cert-detail__facts').innerText()).split('\u00a0· ')[0]));
    assert.match(await row('Orders').locator('.cert-list__clock').getAttribute('title'), next);
    await row('Orders').locator('.cert-list__action').focus();
    await page.keyboard.press('Enter');
    await editor().waitFor();
    assert.equal(await page.locator('.ruvel-dialog__title').textContent(), 'Certificate check settings');
    await page.keyboard.press('Control+a');
    await page.keyboard.type('Orders API');
    fs.writeFileSync(ordersFile, JSON.stringify({ ...JSON.parse(fs.readFileSync(ordersFile, 'utf8')), description: 'Changed on disk' }, null, 2));
    await tabTo(page, page.locator('.cert-editor__save'), 'the save button');
    await page.keyboard.press('Enter');
    await page.getByText('Certificate check changed while you were editing it').waitFor();
    await page.locator('.cert-conflict__overwrite').focus();
    await page.keyboard.press('Enter');
    await editor().waitFor({ state: 'detached' });
    await row('Orders API').waitFor();
    const overwritten = filesIn(setsDir(), '.certs.json').map((f) => JSON.parse(fs.readFileSync(f, 'utf8'))).find((j) => j.id === 'orders-certs');
    assert.equal(overwritten.name, 'Orders API');

    await page.locator('.cert-list__new-folder').focus();
    await page.keyboard.press('Enter');
    await page.locator('.cert-list__composer').waitFor();
    await page.keyboard.type('shop');
    await page.keyboard.press('Enter');
    const folder = (name) => page.locator('[role="treeitem"]', { has: page.locator('.cert-list__row--folder .cert-list__name', { hasText: new RegExp(`^${name}$`) }) });
    await folder('shop').waitFor();
    await within(5000, 'the new folder focused', () => folder('shop').evaluate((el) => el === document.activeElement));
    assert.ok(fs.statSync(path.join(setsDir(), 'shop')).isDirectory());

    await page.keyboard.press('F2');
    await page.locator('.cert-list__rename').waitFor();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('store');
    await page.keyboard.press('Enter');
    await folder('store').waitFor();
    await within(5000, 'the renamed folder on disk', () => fs.existsSync(path.join(setsDir(), 'store')));

    await row('Orders API').locator('.cert-list__row').dragTo(folder('store').locator('.cert-list__row'));
    await within(10_000, 'the set moved into the folder', () => filesIn(path.join(setsDir(), 'store'), '.certs.json').length === 1);
    await row('Orders API').waitFor();
    assert.equal(await folder('store').getAttribute('aria-expanded'), 'true');

    await folder('store').focus();
    await folder('store').locator('.ruvel-menu__trigger').focus();
    await page.keyboard.press('Enter');
    await within(5000, 'the folder menu', () => page.evaluate(() => document.activeElement?.getAttribute('role') === 'menuitem'));
    // Past the archive export, the import and the rename.
    for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.getByText('Delete folder?').waitFor();
    await page.getByText('1 check', { exact: false }).waitFor();
    const confirm = page.locator('.ruvel-confirm__confirm:not([disabled])');
    await confirm.waitFor();
    await confirm.focus();
    await page.keyboard.press('Enter');
    await page.getByText('No certificate checks yet.', { exact: false }).waitFor();
    assert.equal(fs.existsSync(path.join(setsDir(), 'store')), false);
    assert.deepEqual(problems, []);
  });

  test("a never-checked set's catch-up run after the workspace opens shows its progress, its failure and the set's next run", async () => {
    const file = path.join(setsDir(), 'Offline.certs.json');
    fs.mkdirSync(setsDir(), { recursive: true });
    fs.writeFileSync(file, JSON.stringify({ id: 'offline-certs', name: 'Offline', hosts: [{ host: 'shop.invalid' }], minAndroidApi: 24, schedule: { every: 'day', at: '09:00' } }, null, 2));
    // Opened again, the workspace makes up for the set's missed run half a minute later.
    await core(page, 'WorkspaceService', 'Create', [user.root, 'Elsewhere']);
    await core(page, 'WorkspaceService', 'Open', [workspaceDir]);
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await page.getByRole('radio', { name: 'Certificates' }).click();
    await row('Offline').waitFor({ timeout: 30_000 });
    await row('Offline').focus();
    await page.keyboard.press('Enter');
    const facts = page.locator('.cert-detail__facts');
    const first = async () => (await facts.innerText()).split('\u00a0· ')[0];
    await within(10_000, 'the catch-up in the facts', async () => /^Next check .+, for a missed one$/.test(await first()));
    await page.evaluate(() => {
      window.sawProgress = false;
      new MutationObserver(() => (window.sawProgress ||= !!document.querySelector('.cert-detail__progress'))).observe(document.body, { childList: true, subtree: true });
    });

    const failure = page.locator('.ruvel-notice', { hasText: 'Couldn’t finish running the certificate check.' });
    await failure.waitFor({ timeout: 120_000 });
    assert.ok(await page.evaluate(() => window.sawProgress), 'the run showed no progress');
    assert.ok((await failure.innerText()).length > 'Couldn’t finish running the certificate check.'.length + 5, await failure.innerText());
    // Without network and without saved root stores the run fails before it could find the
    // network missing, so no retry is planned: the set waits for its schedule's time, and says so.
    const failed = await failure.innerText();
    const next = /^(Next check (today|tomorrow) at 09:00|Retry .+: no network)$/;
    await within(10_000, `the next run in the facts after "${failed}"`, async () => next.test(await first()));
    assert.match(await row('Offline').locator('.cert-list__clock').getAttribute('title'), next);
    fs.rmSync(file);
    await within(30_000, 'the set gone', async () => (await row('Offline').count()) === 0);
  });
});
