// The archive dialogs of the monitoring page in headless Chromium against the real core: the
// export of a monitor folder lists what leaves the workspace, the environment whose secret stays
// out by its variable's name only and the plain-text warning; the workspace, a certificate folder
// and a certificate set export from their own menus; both dialogs close by keys and give the
// focus back; the same in Russian and both themes with screenshots.
// With the save and open roads of the program: the archive saved is a ZIP that zipinfo reads
// with the shown sum, it imports into a second workspace, where the same archive again has nothing
// to import; a monitor edited there comes back as a conflict that lists the changed field with
// both values and that "Copy" writes beside it; renamed there, "Replace" names its file after the
// archived name again; the environment whose secret is to be filled in opens from the result; a
// text file is refused as not a ZIP, and a certificate set exported from its detail imports too. In a tab without the window the saves arrive as
// downloads and the opens go through the page's file chooser.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import en from '../resources/l10n/en.json' with { type: 'json' };
import ru from '../resources/l10n/ru.json' with { type: 'json' };
import { LOOKS, core, frames, inspectContrast, inspectTexts, openProgram, switchLook } from './frontend.mjs';
import { makeUser, sourceDir, stop, within } from './support.mjs';

const artifacts = path.join(sourceDir, 'build/artifacts/monitoring-archives');
const noDialogs = ['core.desktop.window.error.no-dialogs', 'api.file-saver.error.unavailable', 'api.shell.error.unavailable'].map((k) => en[k].toLowerCase());
const SECRET = 's3cr3t-value-4711';

const englishTexts = new Set(
  Object.entries(en)
    .filter(([k, v]) => !k.startsWith('@') && typeof v === 'string' && ru[k] !== v && !/[{}]/.test(v) && v.length > 3)
    .map(([, v]) => v),
);

const monitor = (id, name, environmentId) => ({
  id,
  name,
  environmentId,
  intervalSeconds: 3600,
  retries: 0,
  retryIntervalSeconds: 60,
  assertions: [{ kind: 'status', target: '', operator: 'equals', value: '200' }],
  request: { name, method: 'GET', url: '{{baseUrl}}/orders', headers: [{ key: 'Authorization', value: 'Bearer {{token}}', enabled: true }] },
});

describe('the archive dialogs', () => {
  const user = makeUser();
  let problems = [];
  let run;
  let browser;
  let page;
  let workspaceDir;

  const dialogOf = (body) => page.locator('[role="dialog"]', { has: page.locator(body) });
  const exportDialog = () => dialogOf('.archive-export__body');
  const importDialog = () => dialogOf('.archive-import__body');
  const folderRow = (name) => page.locator('.monitor-tree [role="treeitem"][aria-expanded]', { hasText: new RegExp(`^\\s*${name}\\s*$`) });

  async function menuItem(label) {
    const item = page.getByRole('menuitem', { name: label, exact: true });
    await item.waitFor();
    await item.focus();
    await page.keyboard.press('Enter');
  }
  async function folderAction(name, label) {
    await folderRow(name).focus();
    await page.keyboard.press('Shift+F10');
    await menuItem(label);
  }
  async function closeBy(locator) {
    await page.keyboard.press('Escape');
    await within(5000, 'the dialog closed', async () => (await locator.count()) === 0);
  }
  /** The outcome of a save or open: 'ready' when `done` shows, 'no-dialogs' when the core has none. */
  async function outcome(dialog, done) {
    return within(60_000, 'the dialog answered', async () => {
      if (await dialog.locator(done).count()) return 'ready';
      const text = (await dialog.innerText()).toLowerCase();
      return noDialogs.some((m) => text.includes(m)) ? 'no-dialogs' : undefined;
    });
  }

  function writeWorkspaceFiles(dir, prodId) {
    const uptime = path.join(dir, 'monitors', 'uptime', 'shop');
    fs.mkdirSync(uptime, { recursive: true });
    fs.writeFileSync(path.join(uptime, 'Orders.monitor.json'), JSON.stringify(monitor('orders', 'Orders', prodId), null, 2));
    const certs = path.join(dir, 'monitors', 'cert-checks', 'edge');
    fs.mkdirSync(certs, { recursive: true });
    fs.writeFileSync(path.join(certs, 'Edge.certs.json'), JSON.stringify({ id: 'edge-certs', name: 'Edge', hosts: [{ host: 'api.example.com', port: 443 }], minAndroidApi: 24 }, null, 2));
  }

  before(async () => {
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Shop API' }));
    const prod = await core(page, 'ClientService', 'SaveEnvironment', [
      {
        id: '',
        name: 'Prod',
        variables: [
          { key: 'baseUrl', value: 'http://127.0.0.1:9/prod', enabled: true, secret: false },
          { key: 'token', value: SECRET, enabled: true, secret: true },
        ],
      },
    ]);
    writeWorkspaceFiles(workspaceDir, prod.id);
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await page.locator('.monitoring-page').waitFor();
    await within(30_000, 'the folder in the tree', () => folderRow('shop').isVisible());
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    user.remove();
  });

  test('a folder export lists what leaves, the secret by name only, and warns of plain text', async () => {
    await folderAction('shop', 'Export archive…');
    const dialog = exportDialog();
    await dialog.locator('.archive-export__counts').waitFor();
    assert.deepEqual(await dialog.locator('.archive-export__counts li').allInnerTexts(), ['1 monitor', '1 environment']);
    assert.equal((await dialog.locator('.secret-names__item').innerText()).trim(), 'Prod: token');
    await dialog.locator('.archive-export__plain').waitFor();
    assert.ok(!(await page.content()).includes(SECRET), 'no secret value on the page');
    assert.ok(await dialog.locator('.archive-export__save').isEnabled());
    await closeBy(dialog);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'treeitem', 'the focus back on the folder row');
  });

  test('the workspace, a certificate folder and a certificate set export from their menus', async () => {
    await page.locator('.monitoring-page__archives button').first().click();
    await menuItem('Export all monitoring…');
    await exportDialog().locator('.archive-export__counts').waitFor();
    assert.deepEqual(await exportDialog().locator('.archive-export__counts li').allInnerTexts(), ['1 monitor', '1 certificate check', '1 environment']);
    await closeBy(exportDialog());

    await page.getByRole('radio', { name: 'Certificates' }).click();
    const folder = page.locator('[role="treeitem"]', { hasText: /^\s*edge/ }).first();
    await folder.waitFor();
    await folder.hover();
    await page.getByRole('button', { name: 'Folder actions', exact: true }).first().click();
    await menuItem('Export archive…');
    await exportDialog().locator('.archive-export__counts').waitFor();
    assert.deepEqual(await exportDialog().locator('.archive-export__counts li').allInnerTexts(), ['1 certificate check']);
    await closeBy(exportDialog());

    const set = page.locator('[role="treeitem"]', { hasText: /^\s*Edge/ }).first();
    if (!(await set.isVisible())) await folder.click();
    await set.click();
    await page.locator('.cert-detail__menu').click();
    await menuItem('Export archive…');
    await exportDialog().locator('.archive-export__counts').waitFor();
    assert.match(await page.locator('[role="dialog"] .ruvel-dialog__title').innerText(), /Edge/);
    assert.deepEqual(await exportDialog().locator('.archive-export__counts li').allInnerTexts(), ['1 certificate check']);
    await closeBy(exportDialog());
    await page.getByRole('radio', { name: 'Uptime' }).click();
    await folderRow('shop').waitFor();
  });

  test('exporting, importing into a second workspace, a conflict written as a copy, a refused file', async () => {
    const into = path.join(user.root, 'downloads');
    fs.mkdirSync(into, { recursive: true });
    const downloads = [];
    const onDownload = (d) => downloads.push(d.saveAs(path.join(into, d.suggestedFilename())).then(() => path.join(into, d.suggestedFilename())));
    page.on('download', onDownload);
    try {
      await folderAction('shop', 'Export archive…');
      await exportDialog().locator('.archive-export__save').click();
      assert.equal(await outcome(exportDialog(), '.archive-export__sha'), 'ready', 'the archive saved through the tab');
      // The browser may tell of the download after the dialog shows the result.
      await within(30_000, 'the archive downloaded', () => downloads.length > 0);
      const shownSum = (await exportDialog().locator('.archive-export__sha').innerText()).trim();
      const [zip] = await Promise.all(downloads);
      assert.equal(spawnSync('sha256sum', [zip], { encoding: 'utf8' }).stdout.split(' ')[0], shownSum);
      // The file is named as the browser got it, not by the staged place, which is gone.
      assert.equal((await exportDialog().locator('.archive-export__path').innerText()).trim(), path.basename(zip));
      await exportDialog().getByText('The archive went to the browser’s downloads under this name.').waitFor();
      const listing = spawnSync('zipinfo', ['-1', zip], { encoding: 'utf8' });
      assert.equal(listing.status, 0, listing.stderr);
      assert.ok(listing.stdout.includes('manifest.json') && listing.stdout.includes('Orders.monitor.json'), listing.stdout);
      await closeBy(exportDialog());

      // A text file is refused with the not-a-ZIP message.
      const text = path.join(user.root, 'notes.txt');
      fs.writeFileSync(text, 'not an archive\n');
      const choose = async (file) => {
        const chooser = page.waitForEvent('filechooser');
        await importDialog().locator('.archive-import__choose').click();
        await (await chooser).setFiles(file);
      };
      await page.locator('.monitoring-page__archives button').first().click();
      await menuItem('Import archive…');
      await choose(text);
      await importDialog().locator('.archive-import__problem[data-code="notZip"]').waitFor();
      assert.match(await importDialog().locator('.archive-import__problem').innerText(), new RegExp(en['platform.vault.archive.not-zip'], 'i'));
      await closeBy(importDialog());

      // A second workspace: everything is added.
      const second = await core(page, 'WorkspaceService', 'Create', [user.root, 'Second']);
      await page.evaluate(() => (location.hash = '#/monitoring'));
      await page.locator('.monitoring-page__archives button').first().click();
      await menuItem('Import archive…');
      await choose(zip);
      await importDialog().locator('.archive-import__item').first().waitFor();
      const statuses = await importDialog().locator('.archive-import__item').evaluateAll((items) => items.map((i) => i.dataset.status));
      assert.ok(statuses.length > 0 && statuses.every((s) => s === 'add'), `all added: ${statuses}`);
      await importDialog().locator('.archive-import__run').click();
      await importDialog().locator('.archive-import__outcomes').waitFor();
      assert.match(await importDialog().locator('.archive-import__outcomes').innerText(), /files? added/);
      assert.equal((await importDialog().locator('.archive-import__fill .secret-names__item').innerText()).trim(), 'Prod: token');
      await importDialog().locator('.archive-import__primary').click();
      const imported = path.join(second.directory, 'monitors', 'uptime', 'shop', 'Orders.monitor.json');
      assert.ok(fs.existsSync(imported));

      // The same archive again: nothing new, and the dialog says so in place of "Import".
      await page.locator('.monitoring-page__archives button').first().click();
      await menuItem('Import archive…');
      await choose(zip);
      const run = importDialog().locator('.archive-import__run');
      await within(15_000, 'nothing to import', async () => (await run.innerText()) === en['monitoring.import.nothing']);
      assert.ok(await run.isDisabled());
      assert.equal(await importDialog().locator('.archive-import__item').count(), 0);
      await closeBy(importDialog());

      // Edited here, the monitor is a conflict when the archive comes again, its changed field shown
      // with both values; "Copy" writes it beside.
      fs.writeFileSync(imported, JSON.stringify({ ...JSON.parse(fs.readFileSync(imported, 'utf8')), intervalSeconds: 1800 }, null, 2));
      await page.locator('.monitoring-page__archives button').first().click();
      await menuItem('Import archive…');
      await choose(zip);
      const conflict = importDialog().locator('.archive-import__item[data-status="conflict"]');
      await conflict.waitFor();
      assert.equal(await conflict.count(), 1);
      assert.deepEqual(await conflict.locator('.archive-import__change').evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => c.textContent.trim()))), [
        ['intervalSeconds', '1800', '3600'],
      ]);
      await conflict.locator('select').selectOption('copy');
      await importDialog().locator('.archive-import__run').click();
      await importDialog().locator('.archive-import__outcomes [data-outcome="copied"]').waitFor();
      await importDialog().locator('.archive-import__primary').click();
      const shop = fs.readdirSync(path.dirname(imported)).filter((f) => f.endsWith('.monitor.json'));
      assert.equal(shop.length, 2, `the copy beside the edited monitor: ${shop}`);

      // Renamed here as a save renames it; "Replace" brings the archived name and its file name back.
      const renamed = path.join(path.dirname(imported), 'Orders here.monitor.json');
      const edited = JSON.parse(fs.readFileSync(imported, 'utf8'));
      fs.renameSync(imported, renamed);
      fs.writeFileSync(renamed, JSON.stringify({ ...edited, name: 'Orders here' }, null, 2));
      await page.locator('.monitoring-page__archives button').first().click();
      await menuItem('Import archive…');
      await choose(zip);
      await conflict.waitFor();
      assert.deepEqual(await conflict.locator('.archive-import__change').evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => c.textContent.trim()))), [
        ['name', 'Orders here', 'Orders'],
        ['intervalSeconds', '1800', '3600'],
      ]);
      fs.mkdirSync(artifacts, { recursive: true });
      await page.mouse.move(5, 630);
      await page.screenshot({ path: path.join(artifacts, 'import-conflict-en-light.png') });
      assert.deepEqual((await page.evaluate(inspectTexts)).clipped, [], 'clipped texts of the conflict');
      assert.deepEqual(await page.evaluate(inspectContrast), [], 'contrast of the conflict');
      await conflict.locator('select').selectOption('replace');
      await importDialog().locator('.archive-import__run').click();
      await importDialog().locator('.archive-import__outcomes [data-outcome="replaced"]').waitFor();
      assert.equal(await importDialog().locator('.archive-import__files [data-outcome="replaced"] .archive-import__target').innerText(), 'monitors/uptime/shop/Orders.monitor.json');
      assert.ok(fs.existsSync(imported) && !fs.existsSync(renamed), `named after the monitor: ${fs.readdirSync(path.dirname(imported))}`);
      assert.equal(JSON.parse(fs.readFileSync(imported, 'utf8')).name, 'Orders');

      // The environment whose secret is still empty opens from the result, at itself.
      await importDialog().locator('.archive-import__fill').getByRole('button', { name: 'Prod' }).click();
      await page.waitForURL(/#\/api-client/);
      const environments = page.locator('[role="dialog"]', { has: page.locator('.envs') });
      await within(15_000, 'the environment open', async () => (await environments.locator('.envs__item[aria-selected="true"] .envs__name').count()) === 1);
      assert.equal(await environments.locator('.envs__item[aria-selected="true"] .envs__name').innerText(), 'Prod');
      assert.equal(await importDialog().count(), 0);
      await closeBy(environments);
      await page.evaluate(() => (location.hash = '#/monitoring'));
      await folderRow('shop').waitFor();
    } finally {
      page.off('download', onDownload);
      for (const dialog of [exportDialog(), importDialog()]) if (await dialog.count()) await dialog.locator('.ruvel-dialog__close').click();
    }
  });

  test('the export and import dialogs in both languages and themes, closed by keys', async () => {
    fs.mkdirSync(artifacts, { recursive: true });
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await folderAction('shop', lang === 'en' ? 'Export archive…' : 'Экспортировать архив…');
      await exportDialog().locator('.archive-export__counts').waitFor();
      await page.mouse.move(5, 630);
      await frames(page);
      await page.screenshot({ path: path.join(artifacts, `export-${lang}-${appearance}.png`) });
      let seen = await page.evaluate(inspectTexts);
      if (lang === 'ru') assert.deepEqual(seen.texts.filter((text) => englishTexts.has(text)), [], 'English texts in the Russian export');
      assert.deepEqual(seen.clipped, [], `${lang} ${appearance}: clipped texts of the export`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast of the export`);
      await closeBy(exportDialog());

      await folderAction('shop', lang === 'en' ? 'Import archive into this folder…' : 'Импортировать архив в эту папку…');
      await importDialog().locator('.archive-import__hint').waitFor();
      assert.equal(await importDialog().locator('.archive-import__folder-field').inputValue(), 'shop');
      await page.mouse.move(5, 630);
      await frames(page);
      await page.screenshot({ path: path.join(artifacts, `import-${lang}-${appearance}.png`) });
      seen = await page.evaluate(inspectTexts);
      if (lang === 'ru') assert.deepEqual(seen.texts.filter((text) => englishTexts.has(text)), [], 'English texts in the Russian import');
      assert.deepEqual(seen.clipped, [], `${lang} ${appearance}: clipped texts of the import`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast of the import`);
      await closeBy(importDialog());
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });

  test('a certificate set exported from its detail imports into another workspace', async () => {
    const into = path.join(user.root, 'downloads-certs');
    fs.mkdirSync(into, { recursive: true });
    const downloads = [];
    const onDownload = (d) => downloads.push(d.saveAs(path.join(into, d.suggestedFilename())).then(() => path.join(into, d.suggestedFilename())));
    page.on('download', onDownload);
    try {
      const ws = await core(page, 'WorkspaceService', 'Create', [user.root, 'Certs One']);
      writeWorkspaceFiles(ws.directory, '');
      await page.evaluate(() => (location.hash = '#/monitoring'));
      await page.getByRole('radio', { name: 'Certificates' }).click();
      const folder = page.locator('[role="treeitem"]', { hasText: /^\s*edge/ }).first();
      await folder.waitFor();
      const set = page.locator('[role="treeitem"]', { hasText: /^\s*Edge/ }).first();
      if (!(await set.isVisible())) await folder.click();
      await set.click();
      await page.locator('.cert-detail__menu').click();
      await menuItem('Export archive…');
      await exportDialog().locator('.archive-export__save').click();
      assert.equal(await outcome(exportDialog(), '.archive-export__sha'), 'ready', 'the archive saved through the tab');
      await within(30_000, 'the archive downloaded', () => downloads.length > 0);
      const [zip] = await Promise.all(downloads);
      assert.equal(spawnSync('zipinfo', ['-1', zip], { encoding: 'utf8' }).stdout.trim(), 'manifest.json\nmonitors/cert-checks/edge/Edge.certs.json');
      await exportDialog().locator('.ruvel-dialog__close').click();

      const other = await core(page, 'WorkspaceService', 'Create', [user.root, 'Certs Two']);
      await page.evaluate(() => (location.hash = '#/monitoring'));
      await page.getByRole('radio', { name: 'Uptime' }).click();
      await page.locator('.monitoring-page__archives button').first().click();
      await menuItem('Import archive…');
      const chooser = page.waitForEvent('filechooser');
      await importDialog().locator('.archive-import__choose').click();
      await (await chooser).setFiles(zip);
      await importDialog().locator('.archive-import__run').click();
      await importDialog().locator('.archive-import__outcomes [data-outcome="added"]').waitFor();
      await importDialog().locator('.archive-import__primary').click();
      assert.ok(fs.existsSync(path.join(other.directory, 'monitors', 'cert-checks', 'edge', 'Edge.certs.json')));
    } finally {
      page.off('download', onDownload);
      for (const dialog of [exportDialog(), importDialog()]) if (await dialog.count()) await dialog.locator('.ruvel-dialog__close').click();
      if (await page.getByRole('radio', { name: 'Uptime' }).count()) await page.getByRole('radio', { name: 'Uptime' }).click();
    }
  });
});
