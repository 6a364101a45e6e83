// Without a display the page is open in a browser, which has no folder dialog: the page's own
// dialog browses this computer's folders through the core, for "Open folder", the folder for new
// workspaces and the create dialog's location. The program runs headless here, Chromium on its
// page, every step by the keyboard.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, checkPage, core, inspectContrast, openProgram, switchLook, tabTo } from './frontend.mjs';
import { makeUser, stop, within } from './support.mjs';

describe('choosing a folder in the page', () => {
  const user = makeUser();
  const home = path.join(user.root, 'home');
  const projects = path.join(home, 'Projects');
  let browser;
  let page;
  let run;
  let problems;

  const dialog = () => page.getByRole('dialog', { name: /^(Open workspace|Where to create the workspace|Открыть рабочее пространство|Где создать рабочее пространство)$/ });
  const rows = () => dialog().locator('.ruvel-tree__row');
  const rowNames = async () => (await rows().allInnerTexts()).map((text) => text.trim());
  const pathField = () => dialog().locator('.folder-chooser__path');
  const shown = async () => pathField().inputValue();

  async function typePath(text) {
    await pathField().focus();
    await pathField().fill(text);
    await page.keyboard.press('Enter');
  }

  before(async () => {
    fs.mkdirSync(path.join(projects, 'alpha', 'deep'), { recursive: true });
    fs.mkdirSync(path.join(projects, 'beta'), { recursive: true });
    fs.mkdirSync(path.join(projects, '.hidden'), { recursive: true });
    fs.writeFileSync(path.join(projects, 'readme.txt'), 'not a folder');
    for (let i = 0; i < 400; i++) fs.mkdirSync(path.join(home, 'many', `f${String(i).padStart(3, '0')}`), { recursive: true });
    ({ browser, page, run, problems } = await openProgram(user, { lang: 'en' }));
    // A workspace to open again, then the welcome page.
    await core(page, 'WorkspaceService', 'Create', [projects, 'Shop']);
    await page.locator('.app-shell').waitFor();
    fs.mkdirSync(path.join(projects, 'Shop', 'docs'));
    await core(page, 'WorkspaceService', 'Close');
    await page.locator('.welcome').waitFor();
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    user.remove();
  });

  test('Open folder walks to a workspace folder by the keyboard and opens it', async () => {
    await tabTo(page, page.getByRole('button', { name: /^Open folder/ }), 'Open folder');
    await page.keyboard.press('Enter');
    await dialog().waitFor();
    // It starts where new workspaces go, or the nearest folder above it that exists.
    const { path: location } = await core(page, 'WorkspaceService', 'DefaultLocation');
    let start = location;
    while (!fs.existsSync(start)) start = path.dirname(start);
    const display = start === home ? '~' : start.startsWith(`${home}/`) ? `~${start.slice(home.length)}` : start;
    await within(10_000, `the first folder listed, ${display}`, async () => (await shown()) === display);
    await typePath('~/Projects');
    await within(10_000, 'the typed folder', async () => (await shown()) === '~/Projects');
    // Folders only: neither the file nor the hidden folder, and the workspace made there.
    assert.deepEqual(await rowNames(), ['alpha', 'beta', 'Shop']);

    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'alpha');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await within(10_000, 'inside the workspace folder', async () => (await shown()) === '~/Projects/Shop');
    // The focus follows into the folder; Backspace goes up, with the folder left behind in focus.
    assert.ok(await page.evaluate(() => document.activeElement?.classList.contains('ruvel-tree__row')), 'a row of the folder in focus');
    await page.keyboard.press('Backspace');
    await within(10_000, 'back up', async () => (await shown()) === '~/Projects');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Shop');
    // An empty folder says so and leaves the focus on the way back up.
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('Enter');
    await dialog().getByText('No folders here').waitFor({ timeout: 10_000 });
    assert.equal(await shown(), '~/Projects/beta');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), 'Parent folder');
    await page.keyboard.press('Enter');
    await within(10_000, 'up from the empty folder', async () => (await shown()) === '~/Projects');
    await rows().last().focus();
    await page.keyboard.press('Enter');
    await within(10_000, 'inside again', async () => (await shown()) === '~/Projects/Shop');

    await tabTo(page, dialog().getByRole('button', { name: 'Open', exact: true }), 'the Open button');
    await page.keyboard.press('Enter');
    await page.locator('.app-shell').waitFor({ timeout: 30_000 });
    assert.equal((await core(page, 'WorkspaceService', 'Current')).directory, path.join(projects, 'Shop'));
    assert.deepEqual(problems, []);
  });

  test('the folder for new workspaces is changed in settings through the same dialog', async () => {
    await page.evaluate(() => (location.hash = '#/settings'));
    await page.getByRole('button', { name: 'Change…' }).click();
    await dialog().waitFor();
    await within(10_000, 'a folder listed', async () => (await shown()) !== '');

    // What the system's dialog would refuse is refused with the reason, and the folder stays.
    const before = await shown();
    for (const [typed, message] of [
      ['Projects/alpha', 'Type the folder’s full path, starting with / or ~'],
      ['~/Projects/readme.txt', 'A file was chosen, not a folder'],
      ['~/Projects/gone', 'Folder not found: it may have been moved or deleted'],
      [`~/${'pasted/'.repeat(600)}`, 'The path is longer than the system’s limit of 4,096 bytes'],
    ]) {
      await typePath(typed);
      await dialog().getByRole('alert').filter({ hasText: message }).waitFor({ timeout: 10_000 });
      assert.equal(await pathField().inputValue(), typed);
    }
    await typePath(before);
    await within(10_000, 'the error gone', async () => (await dialog().getByRole('alert').count()) === 0);

    // A folder of hundreds: only the rows in view are in the page, and End reaches the last.
    await typePath('~/many');
    await within(10_000, 'the long folder', async () => (await shown()) === '~/many');
    assert.ok((await rows().count()) < 60, `rows in the page: ${await rows().count()}`);
    await rows().first().focus();
    await page.keyboard.press('End');
    await within(5000, 'the last row in focus', async () => (await page.evaluate(() => document.activeElement?.textContent?.trim())) === 'f399');

    await typePath('~/Projects/alpha');
    await within(10_000, 'alpha shown', async () => (await shown()) === '~/Projects/alpha');
    await dialog().getByRole('button', { name: 'Choose', exact: true }).click();
    await dialog().waitFor({ state: 'detached' });
    await within(10_000, 'the setting saved', async () => (await core(page, 'SettingsService', 'Get')).workspacesLocation === path.join(projects, 'alpha'));

    // Escape cancels and changes nothing.
    await page.getByRole('button', { name: 'Change…' }).click();
    await within(10_000, 'it starts at the folder chosen', async () => (await shown()) === '~/Projects/alpha');
    assert.deepEqual(await rowNames(), ['deep']);
    await page.keyboard.press('Escape');
    await dialog().waitFor({ state: 'detached' });
    assert.equal((await core(page, 'SettingsService', 'Get')).workspacesLocation, path.join(projects, 'alpha'));
    assert.deepEqual(problems, []);
  });

  test('the dialog in both languages and both themes', async () => {
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await page.getByRole('button', { name: lang === 'en' ? 'Change…' : 'Изменить…' }).click();
      await dialog().waitFor();
      await typePath('~/Projects');
      await within(10_000, 'Projects shown', async () => (await shown()) === '~/Projects' && (await rows().count()) === 3);
      await rows().nth(1).focus();
      await page.mouse.move(5, 630);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast`);
      await checkPage(page, `folder-chooser-${lang}-${appearance}`, [], [], '.ruvel-settings-row__hint');
      await page.keyboard.press('Escape');
      await dialog().waitFor({ state: 'detached' });
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
