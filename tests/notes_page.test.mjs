// The notes page in headless Chromium against the real core: editing by keyboard with the
// autosave landing in the file, outside edits and deletions of the open note, a hostile note that
// renders inert, the tree driven by keys and by drag and drop, and screenshots in both languages
// and both themes.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, checkPage, core, inspectContrast, openProgram, switchLook } from './frontend.mjs';
import { makeUser, stop, within } from './support.mjs';

const ORDER_NOTE = [
  '# Create order',
  '',
  'POST `/orders` with a JSON body. See [the overview](../../Overview.md) and [the docs](https://docs.example.com/orders).',
  '',
  '- [x] totals checked',
  '- [ ] refunds',
  '',
  '| Field | Type |',
  '|---|---|',
  '| id | string |',
  '',
].join('\n');

const HOSTILE_NOTE = [
  '# Hostile',
  '',
  '<img src=x onerror="window.__ran = 1">',
  '',
  '<script>window.__ran = 2</script>',
  '',
  '[run me](javascript:window.__ran=3) [ftp](ftp://example.com/x.md) [request](request:r-1)',
  '',
  '![pic](javascript:window.__ran=4)',
  '',
].join('\n');

describe('the notes page', () => {
  const user = makeUser();
  let problems = [];
  let run;
  let browser;
  let page;
  let notes;

  const file = (name) => path.join(notes, name);
  const read = (name) => fs.readFileSync(file(name), 'utf8');
  const row = (name) => page.locator('[role="treeitem"]', { has: page.locator('.notes-tree__name', { hasText: new RegExp(`^${name}$`) }) });
  // A new note opens for editing with the caret in its text: what is typed lands in its file.
  async function typeIntoNewNote(name, fileName, text) {
    await page.locator('.note-editor__name', { hasText: name }).waitFor();
    await within(3000, `the caret in ${name}`, () => page.evaluate(() => document.activeElement?.className === 'note-editor__text'));
    await page.keyboard.type(text);
    await within(5000, `the autosave of ${name}`, () => fs.existsSync(file(fileName)) && read(fileName) === text);
  }
  const focused = () => page.evaluate(() => document.activeElement?.closest('[role="treeitem"]')?.dataset.treeId ?? document.activeElement?.tagName);

  before(async () => {
    let workspaceDir;
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Orders API' }));
    notes = path.join(workspaceDir, 'notes');
    fs.mkdirSync(path.join(notes, 'api', 'orders'), { recursive: true });
    fs.writeFileSync(file('api/orders/Create order.md'), ORDER_NOTE);
    fs.writeFileSync(file('Overview.md'), '# Overview\n\nThe orders service.\n');
    fs.writeFileSync(file('Hostile.md'), HOSTILE_NOTE);
    fs.writeFileSync(file('readme.txt'), 'not a note\n');
    await page.evaluate(() => (location.hash = '#/notes'));
    await row('Overview').waitFor();
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    user.remove();
  });

  test('the tree by keys: moving, opening, renaming and closing', async () => {
    assert.deepEqual(await page.locator('[role="treeitem"]').evaluateAll((rows) => rows.map((r) => r.dataset.treeId)), [
      'api',
      'Hostile.md',
      'Overview.md',
    ]);
    await page.keyboard.press('Control+Shift+F');
    assert.equal(await page.evaluate(() => document.activeElement?.type), 'search');
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'api');
    await page.keyboard.press('End');
    assert.equal(await focused(), 'Overview.md');
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowRight');
    await row('orders').waitFor();
    await page.keyboard.press('ArrowRight');
    assert.equal(await focused(), 'api/orders');
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'api/orders/Create order.md');
    await page.keyboard.press('Enter');
    await page.locator('.note-editor__name', { hasText: 'Create order' }).waitFor();
    await page.locator('.ruvel-markdown h1', { hasText: 'Create order' }).waitFor();

    // Left climbs to the folder, and closes it on the second press.
    await page.keyboard.press('ArrowLeft');
    assert.equal(await focused(), 'api/orders');
    await page.keyboard.press('ArrowLeft');
    await row('Create order').waitFor({ state: 'detached' });
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowDown');

    // F2 renames in place; Enter keeps the focus on the row, the note stays open.
    await page.keyboard.press('F2');
    const input = page.locator('.notes-tree__rename');
    assert.equal(await input.evaluate((el) => el.value.slice(el.selectionStart, el.selectionEnd)), 'Create order');
    await page.keyboard.type('Place order');
    await page.keyboard.press('Enter');
    await within(5000, 'the renamed file', () => fs.existsSync(file('api/orders/Place order.md')));
    assert.equal(fs.existsSync(file('api/orders/Create order.md')), false);
    await within(3000, 'focus on the renamed row', async () => (await focused()) === 'api/orders/Place order.md');
    await page.locator('.note-editor__name', { hasText: 'Place order' }).waitFor();

    // Escape closes the open note.
    await page.keyboard.press('Escape');
    await page.getByText('No note selected').waitFor();
    await row('Place order').press('Enter');
    await page.locator('.note-editor__name', { hasText: 'Place order' }).waitFor();
  });

  test('the open note in both languages and both themes', async () => {
    await page.locator('.ruvel-markdown table').waitFor();
    const samples = [
      [300, 600, '--ruvel-surface-chrome'],
      [900, 600, '--ruvel-surface-base'],
    ];
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await page.locator('.note-editor__status', { hasText: lang === 'en' ? 'Saved' : 'Сохранено' }).waitFor();
      await page.mouse.move(600, 20);
      await page.evaluate(() => document.activeElement?.blur());
      await checkPage(page, `notes-${lang}-${appearance}`, samples);
    }
    await switchLook(page, 'en', 'light');
  });

  test('a note edited by keyboard only is autosaved into its file', async () => {
    await page.keyboard.press('Control+e');
    const area = page.locator('.note-editor__text');
    await area.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'note-editor__text');
    await page.keyboard.press('Control+End');
    await page.keyboard.type('Typed by keyboard.');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Control+b');
    await page.getByText('Edited').waitFor();
    await within(5000, 'the autosave', () => read('api/orders/Place order.md').endsWith('Typed by keyboard.\n  **bold text**'));
    await page.locator('.note-editor__status', { hasText: 'Saved' }).waitFor();
  });

  test('an outside append while typing pauses autosave and keeps both texts', async () => {
    const area = page.locator('.note-editor__text');
    await area.focus();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' mine');
    assert.equal(spawnSync('sh', ['-c', `echo 'from the shell' >> '${file('api/orders/Place order.md')}'`]).status, 0);
    await page.keyboard.type(' and more');
    const banner = page.getByText(
      'The note file was changed outside Dravo while you were editing it. Autosave is paused so the other changes aren’t overwritten.',
    );
    await banner.waitFor({ timeout: 10_000 });
    await page.locator('.note-editor__status', { hasText: 'Not saved' }).waitFor();
    await page.keyboard.type(' still');
    await page.waitForTimeout(1000);
    assert.ok((await area.inputValue()).endsWith('**bold text** mine and more still'));
    assert.ok(read('api/orders/Place order.md').endsWith('**bold text**from the shell\n'));

    // Loading from disk shows the other text; the editor's text was the other one to keep.
    await page.getByRole('button', { name: 'Load from disk' }).click();
    await banner.waitFor({ state: 'detached' });
    // The banner goes with the click; the text from disk may arrive a moment later.
    await within(5000, 'the text from disk', async () => (await area.inputValue()).endsWith('from the shell\n'));
    await page.keyboard.press('Control+e');
  });

  test('deleting the open, unedited note outside closes it with a notice', async () => {
    await row('Overview').click();
    await page.locator('.note-editor__name', { hasText: 'Overview' }).waitFor();
    fs.rmSync(file('Overview.md'));
    await page.getByText('Note “Overview” was deleted or moved outside Dravo.').waitFor({ timeout: 10_000 });
    await page.getByText('No note selected').waitFor();
    await row('Overview').waitFor({ state: 'detached' });
  });

  test('a hostile note renders inert, and only supported links are followed', async () => {
    const openedBefore = user.opened().length;
    await row('Hostile').click();
    const view = page.locator('.ruvel-markdown');
    await view.getByText('<img src=x onerror="window.__ran = 1">').waitFor();
    await view.getByText('<script>window.__ran = 2</script>').waitFor();
    assert.equal(await page.locator('.ruvel-markdown :is(img, script, [onerror], [href])').count(), 0);

    await view.getByRole('link', { name: 'run me' }).click();
    await page.getByText('Can’t open the link “javascript:window.__ran=3”.').waitFor();
    await view.getByRole('link', { name: 'ftp' }).click();
    await page.getByText('Can’t open the link “ftp://example.com/x.md”.').waitFor();
    // A request that is not saved anywhere: the link fails in its banner and the page stays.
    await view.getByRole('link', { name: 'request' }).click();
    await page.getByText('Couldn’t open the link “request:r-1”.').waitFor();
    assert.equal(await page.evaluate(() => location.hash), '#/notes');
    await view.getByRole('link', { name: 'pic' }).click();
    await page.getByText('Can’t open the link “javascript:window.__ran=4”.').waitFor();
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.deepEqual(user.opened().slice(openedBefore), []);

    // Web links go to the system; note links open the note, relative to the note's folder.
    await row('Place order').click();
    await page.locator('.ruvel-markdown').getByRole('link', { name: 'the docs' }).click();
    await within(5000, 'the system opener', () => user.opened().slice(openedBefore).includes('https://docs.example.com/orders'));
    fs.writeFileSync(file('Overview.md'), '# Overview again\n');
    await row('Overview').waitFor();
    await page.locator('.ruvel-markdown').getByRole('link', { name: 'the overview' }).click();
    await page.locator('.ruvel-markdown h1', { hasText: 'Overview again' }).waitFor();
  });

  test('a request link chosen in its dialog by keys opens that request on the requests page', async () => {
    const draft = await core(page, 'ClientService', 'NewRequest', ['List [all] orders']);
    const saved = await core(page, 'ClientService', 'SaveRequest', ['orders', { ...draft, method: 'GET', url: 'http://127.0.0.1:9/orders' }]);
    const other = await core(page, 'ClientService', 'NewRequest', ['Health']);
    await core(page, 'ClientService', 'SaveRequest', ['', { ...other, method: 'GET', url: 'http://127.0.0.1:9/health' }]);

    await row('Place order').click();
    await page.locator('.note-editor__name', { hasText: 'Place order' }).waitFor();
    await page.keyboard.press('Control+e');
    await within(3000, 'the caret in the text', () => page.evaluate(() => document.activeElement?.className === 'note-editor__text'));
    await page.keyboard.press('Control+End');
    await page.keyboard.press('Control+Shift+K');
    const dialog = page.getByRole('dialog', { name: 'Link to request' });
    await dialog.getByText('orders', { exact: true }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Find request');
    await page.keyboard.type('nothing like it');
    await dialog.getByText('No results').waitFor();
    await page.keyboard.press('Control+a');
    await page.keyboard.type('get list');
    await within(3000, 'one request left', async () => (await dialog.locator('.request-link__item').count()) === 1);
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      const low = (await page.evaluate(inspectContrast)).filter((failure) => failure.includes('request-link'));
      assert.deepEqual(low, [], `${lang}-${appearance}`);
    }
    await switchLook(page, 'en', 'light');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    const link = `[GET List all orders](request:${encodeURIComponent(saved.id)})`;
    await within(5000, 'the link in the file', () => read('api/orders/Place order.md').endsWith(link));
    // The caret follows the link, where typing goes on.
    assert.equal(await page.evaluate(() => document.activeElement?.className), 'note-editor__text');
    assert.equal(await page.locator('.note-editor__text').evaluate((el) => el.selectionStart === el.value.length), true);

    await page.keyboard.press('Control+e');
    await page.locator('.ruvel-markdown').getByRole('link', { name: 'GET List all orders' }).click();
    await page.locator('.client-page').waitFor();
    assert.equal(await page.evaluate(() => location.hash), '#/api-client');
    await page.locator('.client-tab--active', { hasText: 'List [all] orders' }).waitFor();
    assert.equal(await page.locator('.editor__url').evaluate((el) => el.value ?? el.textContent), 'http://127.0.0.1:9/orders');

    await page.evaluate(() => (location.hash = '#/notes'));
    await row('Overview').click();
    await page.locator('.note-editor__name', { hasText: 'Overview' }).waitFor();
  });

  test('drag and drop moves a note; a folder is deleted from its menu by keys', async () => {
    await row('Overview').dragTo(row('api'));
    await within(5000, 'the moved file', () => fs.existsSync(file('api/Overview.md')));
    await page.locator('.note-editor__name', { hasText: 'Overview' }).waitFor();

    // A note made in a folder from the folder's own button opens with the caret in its text.
    await row('api').hover();
    await row('api').getByRole('button', { name: 'New note in folder' }).click();
    await page.keyboard.type('Draft');
    await page.keyboard.press('Enter');
    await typeIntoNewNote('Draft', 'api/Draft.md', 'in the folder');

    await row('api').focus();
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Folder actions');
    await page.keyboard.press('Enter');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent.trim()), 'Delete…');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Delete folder?' });
    await dialog.getByText('Folder api will be deleted with everything in it: 3 notes and 1 nested folder.').waitFor();
    // Delete is held back for a moment after the dialog opens; from Cancel, Tab goes on to it.
    await within(5000, 'Delete ready', () => dialog.locator('.ruvel-confirm__confirm').isEnabled());
    await within(5000, 'the focus on Cancel', () => dialog.locator('.ruvel-confirm__cancel').evaluate((element) => element === document.activeElement));
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await within(5000, 'the deleted folder', () => !fs.existsSync(path.join(notes, 'api')));
    await page.getByText('No note selected').waitFor();

    // "New note" of the empty page, reached by keys from the section shortcut, opens the new note
    // with the caret in its text.
    await page.keyboard.press('Control+6');
    await within(3000, 'the focus in the tree', () => page.evaluate(() => document.activeElement?.getAttribute('role') === 'treeitem'));
    const emptyButton = page.getByRole('button', { name: 'New note', exact: true });
    for (let i = 0; i < 8 && !(await emptyButton.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await typeIntoNewNote('New note', 'New note.md', 'draft');

    // A note made from the toolbar by keys opens for editing with the caret in its text.
    await page.getByRole('button', { name: 'Note', exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.type('Ideas');
    await page.keyboard.press('Enter');
    await typeIntoNewNote('Ideas', 'Ideas.md', 'first idea');

    // Enter on the toolbar's empty name makes a note under the default name, the next free one.
    await page.getByRole('button', { name: 'Note', exact: true }).focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await typeIntoNewNote('New note 2', 'New note 2.md', 'unnamed');

    // And clicked, the same.
    await page.getByRole('button', { name: 'Close note' }).click();
    await page.getByRole('button', { name: 'New note', exact: true }).click();
    await typeIntoNewNote('New note 3', 'New note 3.md', 'clicked');
    assert.deepEqual(problems, []);
  });
});
