// The collections tree and the import dialog in headless Chromium against the real core, used
// as a new user would: folders and requests made, renamed, moved and deleted by keyboard and drag
// and drop and checked on disk; the search; imports of a real OpenAPI document by paste, URL and
// dropped file; a pasted curl command; a broken document; the tree in both languages and themes;
// and chains run and stopped from their rows against the loopback peer.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import { LOOKS, VIEWPORT, checkPage, core, frames, inspectContrast, openProgram, switchLook } from './frontend.mjs';
import { listenOnLoopback, makeUser, stop, within } from './support.mjs';

const require = createRequire(import.meta.url);
const PETSTORE = fs.readFileSync(require.resolve('@readme/oas-examples/3.0/json/petstore.json'), 'utf8');
const PETSTORE_TITLE = JSON.parse(PETSTORE).info.title;

// Serves the petstore document to the URL import.
function startPeer() {
  const server = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'application/json');
    res.end(PETSTORE);
  });
  return listenOnLoopback(server);
}

describe('the collections tree', () => {
  const user = makeUser();
  let problems = [];
  let run;
  let browser;
  let page;
  let peer;
  let collections;

  // Every file under collections/ with its text, by path relative to it. The core writes a file
  // beside it and renames it into place: one that is gone by the time it is read is left out.
  function onDisk() {
    const out = new Map();
    const gone = (error) => {
      if (error.code !== 'ENOENT') throw error;
    };
    const walk = (dir) => {
      let entries = [];
      try {
        entries = fs.readdirSync(dir, { withFileTypes: true });
      } catch (error) {
        return gone(error);
      }
      for (const entry of entries) {
        const full = path.join(dir, entry.name);
        if (entry.isDirectory()) {
          out.set(`${path.relative(collections, full)}/`, '');
          walk(full);
        } else {
          try {
            out.set(path.relative(collections, full), fs.readFileSync(full, 'utf8'));
          } catch (error) {
            gone(error);
          }
        }
      }
    };
    walk(collections);
    return out;
  }
  const holds = (prefix, text) => [...onDisk()].some(([p, body]) => p.startsWith(prefix) && (!text || body.includes(text)));
  const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? '');
  const row = (name) => page.locator('.collection-tree [role="treeitem"]', { hasText: name });

  before(async () => {
    peer = await startPeer();
    let url;
    ({ browser, page, run, url, problems } = await openProgram(user, { lang: 'en', consoleTypes: ['error'] }));
    const workspace = await core(page, 'WorkspaceService', 'Create', [user.root, 'Orders API']);
    collections = path.join(workspace.directory, 'collections');
    await page.goto(url);
    await page.locator('.app-shell').waitFor();
    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
    await page.getByRole('radio', { name: 'Collections' }).click();
    await page.locator('.collection-tree__empty').waitFor();
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    await peer?.close();
    user.remove();
  });

  test('folders and requests made, renamed, moved and deleted by keyboard and drag', async () => {
    await page.getByRole('button', { name: 'Folder', exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.locator('.collection-tree__new-folder').waitFor();
    await page.keyboard.type('Orders');
    await page.keyboard.press('Enter');
    await within(5000, 'the folder on disk', () => holds('Orders/'));
    await within(5000, 'the focused folder row', async () => (await focused()).startsWith('Orders'));

    // Tab from the row reaches its own actions: the first makes a request in the folder.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'New request in folder');
    await page.keyboard.press('Enter');
    await within(5000, 'the request on disk', () => [...onDisk().keys()].some((p) => p.startsWith('Orders/') && !p.endsWith('/')));
    await row('New request').waitFor();

    // Ctrl+Shift+F, type, Enter: the match opens and its row takes the focus; F2 renames it.
    await page.keyboard.press('Control+Shift+F');
    await within(3000, 'the search field', () => page.evaluate(() => document.activeElement?.getAttribute('type') === 'search'));
    await page.keyboard.type('new req');
    await page.locator('.ruvel-tree-search-field__status', { hasText: '1 of 1' }).waitFor();
    await page.keyboard.press('Enter');
    await within(3000, 'the opened row', async () => (await focused()).includes('New request'));
    assert.equal(await page.locator('.collection-tree input[type="search"]').inputValue(), '');
    await page.keyboard.press('F2');
    await page.locator('.collection-tree__edit').waitFor();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('List orders');
    await page.keyboard.press('Enter');
    await within(5000, 'the renamed request on disk', () => holds('Orders/', 'List orders'));
    await row('List orders').waitFor();

    // A second folder at the root, then the request dragged into it.
    await page.getByRole('button', { name: 'Folder', exact: true }).click();
    await page.locator('.collection-tree__new-folder').fill('Archive');
    await page.keyboard.press('Enter');
    await row('Archive').waitFor();
    await row('List orders').dragTo(row('Archive'));
    await within(5000, 'the moved request on disk', () => holds('Archive/', 'List orders') && !holds('Orders/', 'List orders'));

    // A folder's menu opens from its row by Shift+F10 and by the menu key, and Escape hands the
    // focus to the menu's button; a row neither focused nor under the pointer has no controls.
    for (const key of ['Shift+F10', 'ContextMenu']) {
      await row('Archive').focus();
      await page.keyboard.press(key);
      await page.getByRole('menuitem', { name: /Delete/ }).waitFor();
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'menuitem');
      await page.keyboard.press('Escape');
      await page.getByRole('menu').waitFor({ state: 'detached' });
      assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Folder actions');
    }
    assert.equal(await row('Orders').locator('.collection-tree__actions').count(), 0);

    // A right click opens the row's menu too: a folder's actions, a request's own at the pointer,
    // and Escape gives the focus back; Shift+F10 opens the request's menu under its row.
    const activeLabel = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    await row('Archive').click({ button: 'right' });
    await page.getByRole('menuitem', { name: /Delete/ }).waitFor();
    await page.keyboard.press('Escape');
    await page.getByRole('menu').waitFor({ state: 'detached' });
    assert.equal(await activeLabel(), 'Folder actions');
    if ((await row('Archive').getAttribute('aria-expanded')) === 'false') await row('Archive').click();
    const box = await row('List orders').boundingBox();
    await page.mouse.click(box.x + 60, box.y + 10, { button: 'right' });
    const menu = page.getByRole('menu', { name: 'Request actions' });
    await menu.getByRole('menuitem', { name: 'Duplicate request' }).waitFor();
    const at = await menu.boundingBox();
    assert.ok(Math.abs(at.x - (box.x + 60)) <= 4 && Math.abs(at.y - (box.y + 10)) <= 4, `menu at ${at.x},${at.y}`);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.ok((await focused()).includes('List orders'));
    await page.keyboard.press('Shift+F10');
    await menu.getByRole('menuitem', { name: /Rename/ }).click();
    await page.locator('.collection-tree__edit').waitFor();
    await page.keyboard.press('Escape');
    await within(3000, 'the request row focused again', async () => (await focused()).includes('List orders'));
    assert.ok(holds('Archive/', 'List orders'));

    // Delete with its dialog, which names what the folder holds.
    await row('Archive').hover();
    await row('Archive').locator('button[aria-label="Folder actions"]').click();
    await page.getByRole('menuitem', { name: /Delete/ }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('1 request, 0 chains', { exact: false }).waitFor();
    await dialog.getByRole('button', { name: 'Delete', exact: true }).click();
    await within(5000, 'the deleted folder', () => !holds('Archive/'));
    await row('Archive').waitFor({ state: 'detached' });
  });

  async function openImport() {
    await page.getByRole('button', { name: 'Import', exact: true }).first().click();
    await page.getByRole('dialog', { name: 'Import to Requests' }).waitFor();
    // The tree reloads on its own after an import; it must not take the focus from the dialog.
    assert.ok(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]')), 'the dialog holds the focus');
  }

  /** Imports the recognised petstore by its button, or by `key` pressed in the folder field. */
  async function importShown(folder, key = '') {
    const dialog = page.getByRole('dialog', { name: 'Import to Requests' });
    await dialog.locator('.import__tag', { hasText: /^OpenAPI 3/ }).waitFor({ timeout: 15_000 });
    await dialog.locator('.import__title', { hasText: PETSTORE_TITLE }).waitFor();
    if (key) await page.locator('#import-folder').press(key);
    else await dialog.getByRole('button', { name: 'Import', exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: 15_000 });
    await within(5000, `${folder} on disk`, () => holds(`${folder}/`));
    await row(folder).first().waitFor();
  }

  test('the petstore imported by paste, by URL with a second name, and by a dropped file; Enter and Ctrl+Enter in a field import', async () => {
    await openImport();
    await page.locator('#import-text').fill(PETSTORE);
    await page.locator('#import-text').press('Control+Enter');
    await importShown(PETSTORE_TITLE);

    await openImport();
    // Pressed on the field itself, so a focus the dialog moves after opening cannot take the key.
    await page.locator('#import-url').fill(`http://127.0.0.1:${peer.port}/petstore.json`);
    await page.locator('#import-url').press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Import to Requests' });
    await dialog.getByText(`“${PETSTORE_TITLE} 2” will be created`).waitFor({ timeout: 15_000 });
    assert.equal(await page.locator('#import-folder').inputValue(), PETSTORE_TITLE);
    await importShown(`${PETSTORE_TITLE} 2`, 'Enter');

    await openImport();
    await page.locator('.import').evaluate((zone, text) => {
      const data = new DataTransfer();
      data.items.add(new File([text], 'petstore.json', { type: 'application/json' }));
      data.items.add(new File(['ignored'], 'second.json'));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, PETSTORE);
    await importShown(`${PETSTORE_TITLE} 3`, 'Control+Enter');
  });

  test('a pasted petstore is recognised without Continue', async () => {
    await openImport();
    const dialog = page.getByRole('dialog', { name: 'Import to Requests' });
    const origin = new URL(page.url()).origin;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    await page.evaluate((text) => navigator.clipboard.writeText(text), PETSTORE);
    await page.locator('#import-text').focus();
    await page.keyboard.press('Control+V');
    await dialog.locator('.import__tag', { hasText: /^OpenAPI 3/ }).waitFor({ timeout: 30_000 });
    await dialog.locator('.import__title', { hasText: PETSTORE_TITLE }).waitFor();
    assert.match(await dialog.locator('p[role="status"]').textContent(), /^Recognized: OpenAPI 3/);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  test("Ctrl+Enter pressed for Continue after a paste only shows the summary; the next one imports", async () => {
    const dialog = page.getByRole('dialog', { name: 'Import to Requests' });
    const origin = new URL(page.url()).origin;
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    const folders = () => new Set([...onDisk().keys()].filter((p) => /^[^/]+\/$/.test(p)));
    const environments = async () => (await core(page, 'ClientService', 'Environments')).length;
    // Continue pressed at once (within the paste's own start), and pressed once its summary showed.
    for (const [source, waits] of [
      [`http://127.0.0.1:${peer.port}/petstore.json`, false],
      [PETSTORE, true],
    ]) {
      const before = folders();
      const envs = await environments();
      await openImport();
      await page.evaluate((text) => navigator.clipboard.writeText(text), source);
      await page.locator('#import-text').focus();
      await page.keyboard.press('Control+V');
      if (waits) await dialog.locator('.import__tag', { hasText: /^OpenAPI 3/ }).waitFor({ timeout: 30_000 });
      await page.keyboard.press('Control+Enter');
      await dialog.locator('.import__tag', { hasText: /^OpenAPI 3/ }).waitFor({ timeout: 30_000 });
      await page.locator('#import-folder').evaluate((el) => el === document.activeElement || el.focus());
      await frames(page);
      const importButton = dialog.getByRole('button', { name: 'Import', exact: true });
      assert.equal(await importButton.getAttribute('aria-busy'), null, `${waits ? 'after' : 'before'} the summary: the Continue key imported`);
      assert.deepEqual([...folders()], [...before], 'a folder was made');
      assert.equal(await environments(), envs, 'an environment was made');
      await page.locator('#import-folder').press('Control+Enter');
      await dialog.waitFor({ state: 'detached', timeout: 15_000 });
      await within(5000, 'the one new folder', () => folders().size === before.size + 1);
      // The tree goes back to what the tests after this one show.
      const made = [...folders()].find((folder) => !before.has(folder)).slice(0, -1);
      await core(page, 'ClientService', 'DeleteFolder', [made]);
      await row(made).first().waitFor({ state: 'detached', timeout: 10_000 });
    }
  });

  test('a pasted curl command opens a tab, and a broken document shows its problem', async () => {
    await openImport();
    const tabs = await page.locator('.client-tab').count();
    await page.locator('#import-text').fill(`curl -X POST http://127.0.0.1:${peer.port}/orders -d '{"n":1}'`);
    await page.locator('#import-text').press('Control+Enter');
    await page.getByRole('dialog', { name: 'Import to Requests' }).waitFor({ state: 'detached', timeout: 15_000 });
    await within(5000, 'the curl tab', async () => (await page.locator('.client-tab').count()) === tabs + 1);

    await openImport();
    await page.locator('#import-text').fill('{"openapi": "3.0.0", "paths": ');
    await page.locator('#import-text').press('Control+Enter');
    await page.locator('.import__failure').waitFor({ timeout: 15_000 });
    assert.match(await page.locator('.import__failure').textContent(), /document|format/i);
    await page.locator('#import-text').press('Escape');
    // The paste field holds text: closing asks first.
    await page.getByRole('button', { name: 'Discard', exact: true }).click();
    await page.getByRole('dialog', { name: 'Import to Requests' }).waitFor({ state: 'detached' });
  });

  test('the tree in both languages and both themes', async () => {
    await page.setViewportSize({ width: 1280, height: 720 });
    await row(PETSTORE_TITLE).first().focus();
    const low = [];
    try {
      for (const [lang, appearance] of LOOKS) {
        await switchLook(page, lang, appearance);
        await page.mouse.move(900, 20);
        await page.evaluate(() => document.activeElement?.blur());
        await checkPage(page, `collections-tree-${lang}-${appearance}`, [], [page.locator('.client-page__main')]);
        for (const failure of await page.evaluate(inspectContrast)) low.push(`${lang}-${appearance}: ${failure}`);
      }
    } finally {
      // The chain test after this one reads English texts.
      await switchLook(page, 'en', 'light');
      await page.setViewportSize(VIEWPORT);
    }
    assert.deepEqual(low, []);
    assert.deepEqual(problems, []);
  });

  // Last, so that the screenshots above hold no chain rows.
  test('chains run and stop from their rows by keys, and their dots follow the runs', async () => {
    const request = await core(page, 'ClientService', 'NewRequest', ['List pets']);
    request.url = `http://127.0.0.1:${peer.port}/pets`;
    const saved = await core(page, 'ClientService', 'SaveRequest', ['', request]);
    assert.ok(saved.id, JSON.stringify(saved));
    const chainOf = (name, pauseMs) => ({
      id: '',
      name,
      saveTo: 'run',
      auth: null,
      steps: [{ id: '', requestId: saved.id, pauseMs, until: null, repeat: null, override: null, expect: [] }],
    });
    for (const [name, pause] of [['Short chain', 1500], ['Long chain', 600_000]]) {
      assert.equal((await core(page, 'ChainService', 'Save', ['', chainOf(name, pause)])).problem, null);
    }
    const dot = (name) => row(name).locator('.collection-tree__run-dot');
    const activeLabel = () => page.evaluate(() => document.activeElement?.getAttribute('aria-label'));
    await row('Short chain').waitFor({ timeout: 30_000 });
    assert.equal(await dot('Short chain').getAttribute('data-run-state'), 'none');
    assert.equal(await dot('Short chain').getAttribute('title'), 'Not run yet');

    // Tab from the row reaches its run action first; the same button then stops, until the run ends.
    await row('Short chain').focus();
    await page.keyboard.press('Tab');
    assert.equal(await activeLabel(), 'Run chain');
    await page.keyboard.press('Enter');
    await within(30_000, 'the running dot', async () => (await dot('Short chain').getAttribute('data-run-state')) === 'running');
    assert.equal(await activeLabel(), 'Stop run');
    await within(30_000, 'the passed dot', async () => (await dot('Short chain').getAttribute('data-run-state')) === 'passed');
    assert.match(await dot('Short chain').getAttribute('title'), /^Passed/);
    assert.equal(await activeLabel(), 'Run chain');

    // A long run starts from the row's menu (Shift+F10) and stops from its button.
    await row('Long chain').focus();
    await page.keyboard.press('Shift+F10');
    const menu = page.getByRole('menu', { name: 'Chain actions' });
    await menu.getByRole('menuitem', { name: 'Run chain' }).waitFor();
    await page.keyboard.press('ArrowDown');
    await within(3000, 'the run entry focused', async () => (await page.evaluate(() => document.activeElement?.textContent?.trim())) === 'Run chain');
    await page.keyboard.press('Enter');
    await menu.waitFor({ state: 'detached' });
    await within(30_000, 'the long run', async () => (await dot('Long chain').getAttribute('data-run-state')) === 'running');
    await within(3000, 'the row focused again', async () => (await focused()).includes('Long chain'));
    await page.keyboard.press('Tab');
    assert.equal(await activeLabel(), 'Stop run');
    await page.keyboard.press('Enter');
    await within(30_000, 'the stopped dot', async () => (await dot('Long chain').getAttribute('data-run-state')) === 'stopped');
    assert.match(await dot('Long chain').getAttribute('title'), /^Stopped/);
    const runs = await core(page, 'ChainService', 'LastRuns', []);
    assert.deepEqual(runs.map((r) => [r.chainName, r.state]).sort(), [['Long chain', 'stopped'], ['Short chain', 'passed']]);
    assert.deepEqual(problems, []);
  });
});
