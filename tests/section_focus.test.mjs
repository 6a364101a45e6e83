// Where the focus goes when a section shortcut changes the page, in headless Chromium against the
// real core: into the new page once it has faded in, unless the user already put it there while
// it faded (a slow machine's long fade is made here by lengthening the fade).

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openProgram } from './frontend.mjs';
import { makeUser, stop, within } from './support.mjs';

describe('the focus after a section shortcut', () => {
  const user = makeUser();
  let problems = [];
  let run;
  let browser;
  let page;

  const focused = () => page.evaluate(() => document.activeElement?.className ?? document.activeElement?.tagName);
  const fading = () => page.evaluate(() => !!document.querySelector('.app-shell-page-enter-active, .app-shell-page-leave-active'));

  before(async () => {
    ({ browser, page, run, problems } = await openProgram(user, { lang: 'en', workspace: 'Orders API' }));
    await page.addStyleTag({ content: '.app-shell-page-enter-active, .app-shell-page-leave-active { transition-duration: 4s !important; }' });
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    user.remove();
  });

  test('a note made while the page fades in keeps the caret; without one the focus goes into the page', async () => {
    // Nothing put there: the faded-in page takes the focus on its first control.
    await page.keyboard.press('Control+6');
    await page.locator('.notes-page').waitFor();
    await within(20_000, 'the fade over', async () => !(await fading()));
    assert.match(await focused(), /notes-page__title/);

    await page.keyboard.press('Control+1');
    await page.locator('.traffic').waitFor();
    await within(20_000, 'the fade over', async () => !(await fading()));

    // Enter on the empty state's "New note" while the page still fades in.
    await page.keyboard.press('Control+6');
    const create = page.locator('.notes-page').getByRole('button', { name: 'New note', exact: true }).last();
    await create.waitFor();
    assert.ok(await fading(), 'the page still fades in');
    await create.focus();
    await page.keyboard.press('Enter');
    await within(5000, 'the caret in the new note', async () => (await focused()) === 'note-editor__text');
    assert.ok(await fading(), 'the page still fades in with the caret in the note');
    await within(20_000, 'the fade over', async () => !(await fading()));
    assert.equal(await focused(), 'note-editor__text');
    await page.keyboard.type('Kept');
    assert.equal(await page.locator('.note-editor__text').inputValue(), 'Kept');
    assert.deepEqual(problems, []);
  });
});
