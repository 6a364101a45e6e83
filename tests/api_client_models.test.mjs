// Body models on the requests page in headless Chromium against the real core: a JSON request
// body switched to its model and back by keys, an invalid body named in English and Russian, and
// the model of a response from a loopback JSON server whose captured field carries its variable
// while "Save to variable" on another field makes a rule that the editor and the model then show.

import assert from 'node:assert/strict';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';

import { core, frames, inspectContrast, openProgram, switchLook, tabTo } from './frontend.mjs';
import { listenOnLoopback, makeUser, stop, within } from './support.mjs';

function startPeer() {
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ name: 'Ann', items: [{ access_token: 'tok-5d1' }] }));
    });
  });
  return listenOnLoopback(server);
}

describe('body models on the requests page', () => {
  const user = makeUser();
  let run;
  let browser;
  let page;
  let problems;
  let peer;

  const editor = () => page.locator('.editor');
  const bodyView = () => editor().getByRole('radiogroup', { name: 'Request body' });
  const focused = (selector) => page.evaluate((s) => !!document.activeElement?.matches(s), selector);
  const modelRow = (scope, path) => scope.locator(`.model-view__row[data-path="${path}"]`);

  async function newRequest(url) {
    const before = await page.locator('.client-tab').count();
    await page.keyboard.press('Control+t');
    await within(30_000, 'a new tab', async () => (await page.locator('.client-tab').count()) === before + 1);
    await within(30_000, 'the caret in the URL', () => focused('.editor__url'));
    await page.keyboard.type(url);
  }

  before(async () => {
    peer = await startPeer();
    ({ browser, page, run, problems } = await openProgram(user, { lang: 'en', workspace: 'Models', consoleTypes: ['error', 'warning'] }));
    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    await peer?.close();
    user.remove();
  });

  test('a JSON body switches to its model and back by keys, and an invalid one is named', async () => {
    await newRequest(`localhost:${peer.port}/users`);
    await editor().getByRole('tab', { name: /^Body/ }).click();
    await editor().getByRole('radio', { name: 'JSON' }).click();
    const code = editor().locator('.editor__code');
    await code.fill('{"id": {{userId}}, "name": "Ann", "tags": ["a"]}');
    assert.equal(await editor().locator('.editor__problem').textContent(), '');

    const bodyRadio = bodyView().getByRole('radio', { name: 'Body' });
    assert.equal(await bodyRadio.getAttribute('aria-checked'), 'true');
    await tabTo(page, bodyRadio, 'the body view switch');
    await page.keyboard.press('ArrowRight');
    const model = editor().locator('.model-view');
    // The bare placeholder reads as a number, as the JSON check reads it.
    await within(30_000, 'the model of the typed body', async () => (await modelRow(model, 'id').count()) === 1);
    assert.match(await modelRow(model, 'id').locator('.model-view__types').textContent(), /number/);
    assert.match(await modelRow(model, 'tags[]').locator('.model-view__types').textContent(), /string/);
    assert.equal(await code.count(), 0);
    assert.equal(await focused('[role="radio"][aria-checked="true"]'), true);
    // The view is the window's choice.
    assert.equal(await page.evaluate(() => localStorage.getItem('dravo.body-editor-view')), '"model"');

    await page.keyboard.press('ArrowLeft');
    await code.waitFor();
    assert.equal(await code.inputValue(), '{"id": {{userId}}, "name": "Ann", "tags": ["a"]}');
    assert.equal(await focused('[role="radio"][aria-checked="true"]'), true);

    // Invalid: named under the editor, Format off; the model says where, in either language.
    await code.fill('{"id": }');
    await within(30_000, 'the problem', async () => ((await editor().locator('.editor__problem').textContent()) ?? '').trim() !== '');
    assert.equal(await editor().getByRole('button', { name: 'Format' }).isDisabled(), true);
    await bodyView().getByRole('radio', { name: 'Model' }).click();
    const summary = model.locator('.model-view__summary');
    await summary.getByText('Not JSON: error at line 1, column 8').waitFor({ timeout: 10_000 });
    await switchLook(page, 'ru', 'light');
    await summary.getByText('Не JSON: ошибка в строке 1, столбце 8').waitFor();
    const ruView = editor().getByRole('radiogroup', { name: 'Тело запроса' });
    assert.deepEqual(await ruView.getByRole('radio').allTextContents().then((t) => t.map((s) => s.trim())), ['Тело', 'Модель']);
    await ruView.getByRole('radio', { name: 'Тело' }).click();
    await within(30_000, 'the Russian problem line', async () => ((await editor().locator('.editor__problem').textContent()) ?? '').trim() !== '');
    assert.equal(await editor().getByRole('button', { name: 'Форматировать' }).isDisabled(), true);
    await switchLook(page, 'en', 'light');
  });

  test('a captured field of the response shows its variable, and “Save to variable” adds a rule', async () => {
    await newRequest(`localhost:${peer.port}/profile`);
    await editor().getByRole('tab', { name: /After response/ }).click();
    await editor().getByRole('button', { name: 'Add rule' }).click();
    await within(30_000, 'the caret in the path', () => focused('.captures__path'));
    await page.keyboard.type('items[0].access_token');
    await page.keyboard.press('Tab');
    await page.keyboard.type('token');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter'); // secret
    await page.keyboard.press('Control+Enter');

    const response = page.locator('.response');
    await response.locator('.response__status', { hasText: '200 OK' }).waitFor({ timeout: 15_000 });
    await response.getByRole('button', { name: 'Model', exact: true }).click();
    const model = response.locator('.model-view');
    const captured = modelRow(model, 'items[].access_token').locator('.model-view__tag');
    await captured.waitFor({ timeout: 10_000 });
    assert.equal((await captured.textContent()).trim(), 'token');
    assert.equal(await captured.getAttribute('title'), 'Saved to “token” by an “After response” rule');
    assert.equal(await captured.locator('svg').count(), 1, 'a secret rule shows a lock');
    assert.equal(await modelRow(model, 'items[].access_token').locator('.model-view__save').count(), 0);

    // Offered on hover, and by keys on the row in focus.
    const nameRow = modelRow(model, 'name');
    const save = nameRow.locator('.model-view__save');
    assert.equal(await save.isVisible(), false);
    await nameRow.hover();
    await save.waitFor();
    assert.equal(await save.getAttribute('title'), 'Add an “After response” rule that saves this field to a variable');
    await page.mouse.move(0, 0);
    await tabTo(page, model.locator('.model-view__row[tabindex="0"]'), 'the model rows');
    for (let i = 0; i < 8 && !(await nameRow.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press('ArrowDown');
    await save.waitFor();

    // The editor and the response, tags and the offer included, in both themes (the sidebar set aside).
    const toggle = page.locator('.client-page__toggle');
    await toggle.click();
    await page.locator('.client-page__sidebar').waitFor({ state: 'hidden' });
    await nameRow.focus();
    const contrast = [];
    for (const theme of ['light', 'dark']) {
      await switchLook(page, 'en', theme);
      await frames(page);
      for (const failure of await page.evaluate(inspectContrast)) contrast.push(`${theme}: ${failure}`);
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(contrast, []);
    await toggle.click();
    await page.locator('.client-page__sidebar').waitFor();

    await nameRow.focus();
    await page.keyboard.press('Enter');
    // The editor shows the new rule with its variable selected, its value taken at once.
    await within(30_000, 'the new rule in focus', () =>
      page.evaluate(() => {
        const el = document.activeElement;
        return el?.classList.contains('captures__variable') && el.value === 'name' && el.selectionStart === 0 && el.selectionEnd === 4;
      }),
    );
    assert.equal(await editor().getByRole('tab', { name: /After response/ }).getAttribute('aria-selected'), 'true');
    await editor().locator('.captures__value', { hasText: 'Ann' }).waitFor();
    await modelRow(model, 'name').locator('.model-view__tag', { hasText: 'name' }).waitFor();
    // Tabs are written a moment after an edit.
    await within(30_000, 'the stored rule', () =>
      page.evaluate(() => {
        const key = Object.keys(localStorage).find((k) => k.startsWith('varnholt.client.tabs.'));
        return (localStorage.getItem(key) ?? '').includes('"path":"name","variable":"name"');
      }),
    );

    // The next send's view keeps both tags.
    await page.keyboard.press('Control+Enter');
    await within(30_000, 'the next response', async () => (await page.locator('.history__row').count()) === 2);
    await modelRow(model, 'name').locator('.model-view__tag', { hasText: 'name' }).waitFor();
    await modelRow(model, 'items[].access_token').locator('.model-view__tag', { hasText: 'token' }).waitFor();
    const vars = await core(page, 'ClientService', 'RunVariables');
    assert.deepEqual(vars.map((v) => v.key).sort(), ['name', 'token']);
    assert.deepEqual(problems, []);
  });
});
