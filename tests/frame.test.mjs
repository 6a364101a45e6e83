// The front end's frame in headless Chromium against the real core, started without a display
// in a private home: boot, languages, themes, keyboard navigation, the not-found page and a
// failure state, with screenshots checked for colours, clipping and their references.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { checkPage, core, inspectTexts, launchChromium, layoutShiftSinceLoad, settled } from './frontend.mjs';
import { makeUser, sourceDir, start, stop, within } from './support.mjs';

const catalogue = (lang) => JSON.parse(fs.readFileSync(path.join(sourceDir, `resources/l10n/${lang}.json`), 'utf8'));

// English texts that a Russian screen must not show (those that read the same in both are fine).
function englishOnly() {
  const en = catalogue('en');
  const ru = catalogue('ru');
  return Object.entries(en)
    .filter(([key, text]) => !key.startsWith('@') && typeof text === 'string' && text !== ru[key])
    .map(([, text]) => text);
}

describe('the front-end frame', () => {
  const user = makeUser();
  const problems = [];
  let run;
  let url;
  let browser;
  let page;

  before(async () => {
    ({ browser, page } = await launchChromium());
    run = start(user);
    ({ url } = await run.address);
    page.on('pageerror', (error) => problems.push(error.message));
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    user.remove();
  });

  const checkScreen = (name, samples) =>
    checkPage(page, name, samples, [page.locator('.welcome__version'), page.locator('.title-bar__build')]);

  async function switchTo(lang, appearance) {
    if ((await page.evaluate(() => document.documentElement.lang)) !== lang) {
      await core(page, 'LanguageService', 'Set', [lang]);
    }
    const settings = await core(page, 'SettingsService', 'Get');
    if (settings.appearance !== appearance) await core(page, 'SettingsService', 'Save', [{ ...settings, appearance }]);
    const theme = appearance === 'system' ? 'light' : appearance;
    await within(5000, `${lang} and ${theme}`, () =>
      page.evaluate(([l, t]) => document.documentElement.lang === l && document.documentElement.dataset.theme === t, [lang, theme]),
    );
  }

  test('boots to the welcome page without layout shift', async () => {
    await page.goto(url);
    await page.locator('.welcome').waitFor();
    assert.equal(await page.title(), 'Varnholt Dravo');
    await page.getByText('No workspaces opened yet.').waitFor();
    await settled(page);
    const shift = await layoutShiftSinceLoad(page);
    assert.ok(shift < 0.01, `layout shift score ${shift}`);
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'light');

    // The window is no browser: no context menu outside text, no opening of dropped files.
    const blocked = await page.evaluate(() => {
      const field = document.createElement('input');
      document.body.append(field);
      const menu = (target) => !target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }));
      const files = new DataTransfer();
      files.items.add(new File(['x'], 'x.txt'));
      const drop = new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: files });
      const result = { page: menu(document.querySelector('h1')), field: menu(field), drop: !document.body.dispatchEvent(drop) };
      field.remove();
      return result;
    });
    assert.deepEqual(blocked, { page: true, field: false, drop: true });
  });

  test('the language switch turns every visible text Russian at once, and back', async () => {
    const english = new Set(englishOnly());
    // Read the screen in the same turn as the event, after the framework's update.
    const seen = await page.evaluate(async () => {
      const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
      const { transport } = await import(link.href);
      const after = new Promise((resolve) => {
        const off = transport().on('language:changed', () => {
          off();
          setTimeout(() => resolve({ lang: document.documentElement.lang, text: document.body.innerText }), 0);
        });
      });
      await transport().call('LanguageService', 'Set', ['ru']);
      return after;
    });
    const lines = seen.text.split('\n').map((line) => line.trim()).filter(Boolean);
    const left = [...english].filter((text) => lines.includes(text) || (text.length >= 6 && seen.text.includes(text)));
    assert.deepEqual(left, [], lines.join(' | '));
    assert.ok(lines.includes('Открыть папку'), lines.join(' | '));
    assert.equal(seen.lang, 'ru');

    await core(page, 'LanguageService', 'Set', ['en']);
    await page.getByText('Recent workspaces').waitFor();
    const { texts } = await page.evaluate(inspectTexts);
    assert.deepEqual(texts.filter((text) => /[а-яё]/i.test(text)), []);
  });

  test('the welcome page in both languages and both themes', async () => {
    const samples = [
      [8, 600, '--ruvel-surface-canvas'],
      [740, 224, '--ruvel-surface-base'],
    ];
    for (const [lang, appearance] of [
      ['en', 'light'],
      ['ru', 'dark'],
      ['en', 'dark'],
      ['ru', 'light'],
    ]) {
      await switchTo(lang, appearance);
      await checkScreen(`welcome-${lang}-${appearance}`, samples);
    }
    await switchTo('en', 'light');
  });

  test('with a workspace open: the shell, every section by keyboard, the theme button', async () => {
    await core(page, 'WorkspaceService', 'Create', [user.root, 'Orders API']);
    await page.locator('.app-shell').waitFor();
    await within(5000, 'the window title', async () => (await page.title()) === 'Orders API — Varnholt Dravo');
    assert.equal(await page.evaluate(() => location.hash), '#/traffic');

    const sections = [
      ['#/traffic', 'Traffic'],
      ['#/api-client', 'Requests'],
      ['#/mocks', 'Mocks'],
      ['#/mock-servers', 'Mock servers'],
      ['#/monitoring', 'Monitoring'],
      ['#/notes', 'Notes'],
      ['#/settings', 'Settings'],
    ];
    for (const [hash, title] of [...sections.slice(1), sections[0]]) {
      let found = false;
      for (let i = 0; i < 40 && !found; i++) {
        await page.keyboard.press('Tab');
        found = await page.evaluate((hash) => document.activeElement?.getAttribute('href') === hash, hash);
      }
      assert.ok(found, `Tab reaches ${title}`);
      const ring = await page.evaluate(() => getComputedStyle(document.activeElement).boxShadow);
      assert.notEqual(ring, 'none', `${title} shows a focus ring`);
      await page.keyboard.press('Enter');
      await within(3000, title, () =>
        page.evaluate(
          ([hash, title]) => location.hash === hash && document.querySelector('main h1')?.textContent === title,
          [hash, title],
        ),
      );
    }

    await checkScreen('shell-en-light', [
      [120, 450, '--ruvel-surface-chrome'],
      [900, 560, '--ruvel-surface-canvas'],
    ]);

    // The theme button, by keyboard, saves the opposite theme; "system" then follows live.
    const button = page.getByRole('button', { name: 'Switch to the dark theme' });
    await button.focus();
    await page.keyboard.press('Enter');
    await within(5000, 'the dark theme', () => page.evaluate(() => document.documentElement.dataset.theme === 'dark'));
    assert.equal((await core(page, 'SettingsService', 'Get')).appearance, 'dark');
    await switchTo('ru', 'dark');
    await checkScreen('shell-ru-dark', [
      [120, 450, '--ruvel-surface-chrome'],
      [900, 560, '--ruvel-surface-canvas'],
    ]);
    await switchTo('en', 'system');
    await page.emulateMedia({ colorScheme: 'dark' });
    await within(3000, 'system dark', () => page.evaluate(() => document.documentElement.dataset.theme === 'dark'));
    await page.emulateMedia({ colorScheme: 'light' });
    await within(3000, 'system light', () => page.evaluate(() => document.documentElement.dataset.theme === 'light'));
  });

  test('an unknown route shows the not-found page, which leads back to traffic', async () => {
    await page.evaluate(() => (location.hash = '#/no/such/page'));
    await page.getByRole('heading', { name: 'Page not found' }).waitFor();
    const back = page.getByRole('button', { name: 'Back to traffic' });
    await back.focus();
    await page.keyboard.press('Enter');
    await within(3000, 'traffic', () => page.evaluate(() => location.hash === '#/traffic'));
  });

  test('a failed service call shows the failure state with its operation label', async () => {
    const folder = (await core(page, 'WorkspaceService', 'Current')).directory;
    await core(page, 'WorkspaceService', 'Close');
    await page.locator('.welcome').waitFor();
    await within(5000, 'the window title', async () => (await page.title()) === 'Varnholt Dravo');
    const entry = page.locator('.welcome__open', { hasText: 'Orders API' });
    await entry.waitFor();
    assert.equal(await entry.isEnabled(), true);
    // The folder goes away after the list was read: opening it now fails in the core.
    fs.rmSync(folder, { recursive: true, force: true });
    await entry.focus();
    await page.keyboard.press('Enter');
    const failure = page.locator('.failure-state');
    await failure.waitFor();
    assert.match(await failure.innerText(), /^Couldn’t finish opening the workspace\.\n+Folder not found/);
    // The list read again after the failure knows the folder is gone.
    await page.locator('.welcome__entry', { hasText: 'Orders API' }).getByText('Folder not found').waitFor();
    assert.equal(await entry.isEnabled(), false);
    await page.getByRole('button', { name: 'Dismiss' }).click();
    await failure.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
  });
});
