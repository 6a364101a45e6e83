// Checks opened from the monitor detail, in headless Chromium against the real core and a loopback
// upstream: a check opened by keys shows the exchange it recorded and Escape gives the focus back
// to its row; the inspector's Breakpoint action makes a rule that the traffic page lists, and says
// it failed when the core has trimmed the exchange meanwhile; a check whose exchange was trimmed
// away, and one whose request never went out, say why there is nothing to show, in both
// languages and themes.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, core, frames, inspectContrast, openProgram, switchLook, tabTo } from './frontend.mjs';
import { makeUser, stop, within } from './support.mjs';

const TEXTS = {
  en: {
    dropped: 'The response body of this check was not saved',
    notSent: 'The request was not sent',
    added: 'Breakpoint added. It applies to requests that go through the proxy.',
    failed: 'Couldn’t add the breakpoint',
  },
  ru: {
    dropped: 'Тело ответа этой проверки не сохранено',
    notSent: 'Запрос не был отправлен',
    added: 'Точка останова добавлена. Она действует на запросы, которые идут через прокси.',
    failed: 'Не удалось добавить точку останова',
  },
};
// The core keeps the exchanges of a target's newest 60 plain checks.
const KEPT = 60;

// Plain text, so no check keeps its exchange as a response-model sample; each answer numbers itself.
function upstream() {
  const state = { hits: 0 };
  const server = http.createServer((request, response) => {
    state.hits++;
    response.writeHead(200, { 'content-type': 'text/plain', 'x-hit': String(state.hits) });
    response.end('ok');
  });
  const listening = new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
  return { state, server, listening };
}

describe('checks opened from the monitor detail', () => {
  const user = makeUser();
  const peer = upstream();
  let problems = [];
  let run;
  let browser;
  let page;
  let port;

  const row = (name) => page.locator('[role="treeitem"]', { has: page.locator('.monitor-tree__name', { hasText: new RegExp(`^${name}$`) }) });
  const beats = () => page.locator('.beat-list__row');
  const panel = () => page.locator('.beat-exchange');
  const tabStop = () => page.locator('.beat-list__row[tabindex="0"]');
  const focusedBeat = () => page.evaluate(() => document.activeElement?.closest('.beat-list__row')?.dataset.beat ?? '');

  async function show(name) {
    await row(name).focus();
    await page.keyboard.press('Enter');
    await page.locator('.monitor-detail', { has: page.locator('.monitor-detail__name', { hasText: new RegExp(`^${name}$`) }) }).waitFor();
    // The first scheduled check comes seconds after the monitors load; the next one in an hour.
    await within(30_000, `checks of ${name}`, async () => (await beats().count()) > 0);
  }

  async function checkNow() {
    const count = await beats().count();
    await page.locator('.monitor-detail__check').click();
    await within(30_000, 'the manual check listed', async () => (await beats().count()) > count && (await beats().first().locator('.beat-list__manual').count()) === 1);
  }

  before(async () => {
    port = await peer.listening;
    let workspaceDir;
    ({ browser, page, run, problems, workspaceDir } = await openProgram(user, { lang: 'en', workspace: 'Beats' }));
    const folder = path.join(workspaceDir, 'monitors', 'uptime');
    fs.mkdirSync(folder, { recursive: true });
    const monitor = (id, name, extra = {}) => ({
      id,
      name,
      intervalSeconds: 3600,
      retries: 0,
      retryIntervalSeconds: 60,
      assertions: [{ kind: 'status', target: '', operator: 'equals', value: '200' }],
      request: { name, method: 'GET', url: `http://127.0.0.1:${port}/health?from=monitor` },
      ...extra,
    });
    fs.writeFileSync(path.join(folder, 'Health.monitor.json'), JSON.stringify(monitor('health', 'Health'), null, 2));
    // Its environment does not exist: the check sends nothing.
    fs.writeFileSync(path.join(folder, 'Offline.monitor.json'), JSON.stringify(monitor('offline', 'Offline', { environmentId: 'gone' }), null, 2));
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await row('Health').waitFor({ timeout: 30_000 });
    await row('Offline').waitFor({ timeout: 30_000 });
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    peer.server.close();
    user.remove();
  });

  test('a check opened by keys shows its exchange; Escape closes it and the focus returns to its row', async () => {
    await show('Health');
    await checkNow();
    const hit = peer.state.hits;
    const newest = await beats().first().getAttribute('data-beat');

    await tabTo(page, tabStop(), 'the beat list');
    assert.equal(await tabStop().count(), 1, 'the list is one tab stop');
    await page.keyboard.press('End');
    await page.keyboard.press('Home');
    assert.equal(await focusedBeat(), newest);
    await page.keyboard.press('Enter');

    const inspector = panel().locator('.inspector');
    await within(30_000, 'the exchange of the check', async () => (await inspector.locator('.inspector__url').count()) === 1);
    assert.equal(await inspector.locator('.inspector__method').textContent(), 'GET');
    assert.equal(await inspector.locator('.inspector__url').textContent(), `127.0.0.1:${port}/health?from=monitor`);
    const hitHeader = inspector.locator('.exchange-side[aria-label="Response"] tr', { has: page.locator('th', { hasText: /^x-hit$/i }) }).locator('td');
    assert.equal(await hitHeader.textContent(), String(hit), 'the response of this very check');
    assert.equal(await beats().first().getAttribute('aria-selected'), 'true');
    assert.equal(await focusedBeat(), newest, 'opening keeps the focus on the list');

    await tabTo(page, inspector.locator('button[aria-label="Close"]'), "the inspector's close button");
    await page.keyboard.press('Escape');
    await within(30_000, 'the panel closed', async () => (await panel().count()) === 0);
    assert.equal(await focusedBeat(), newest, 'the focus back on the row');
  });

  test('the Breakpoint action makes a rule that the traffic page lists', async () => {
    await beats().first().click();
    const action = panel().getByRole('button', { name: 'Breakpoint', exact: true });
    await action.waitFor();
    await action.click();
    const notice = panel().locator('.beat-exchange__notice');
    await within(30_000, 'the success notice', async () => (await notice.textContent())?.includes(TEXTS.en.added));

    await page.evaluate(() => (location.hash = '#/traffic'));
    await page.locator('.traffic__breakpoints').click();
    const rules = page.locator('.rules__table tbody tr');
    await within(30_000, 'the rule in the list', async () => (await rules.count()) === 1);
    const [host, rulePath] = await rules.first().locator('input.rules__input').evaluateAll((inputs) => inputs.map((i) => i.value));
    assert.deepEqual([host, rulePath], ['127.0.0.1', '/health']);
    await page.keyboard.press('Escape');
    await page.evaluate(() => (location.hash = '#/monitoring'));
    await panel().waitFor();
  });

  async function openOldest() {
    await tabTo(page, tabStop(), 'the beat list');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
  }

  async function eachLook(kind, what) {
    const placeholder = panel().locator(`.beat-exchange__missing`);
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await within(30_000, `${lang}: ${what}`, async () => (await placeholder.textContent())?.includes(TEXTS[lang][kind]));
      await frames(page);
      const low = (await page.evaluate(inspectContrast)).filter((f) => /beat-|ruvel-empty/.test(f));
      assert.deepEqual(low, [], `${lang} ${appearance}: contrast of the opened check`);
    }
    await switchLook(page, 'en', 'light');
  }

  test('a check whose request never went out says so', async () => {
    await show('Offline');
    await checkNow();
    await openOldest();
    await within(30_000, 'the placeholder', async () => (await panel().getAttribute('data-missing')) === 'not-sent');
    await eachLook('notSent', 'the request was not sent');
  });

  test('a check trimmed away says its body was not saved, and Breakpoint on one trimmed while shown says it failed', async () => {
    await show('Health');
    for (let i = 0; i <= KEPT; i++) await core(page, 'MonitoringService', 'CheckNow', [['health']]);
    // Shown again, the list reads the trimmed marks from the history; the oldest checks are a page further.
    await show('Offline');
    await show('Health');
    const more = page.locator('.beat-list__more');
    await more.waitFor();
    // Paged from the keyboard, the focus stays in the list: on the button, or on the older checks.
    const rowsBefore = await beats().count();
    await more.focus();
    await page.keyboard.press('Enter');
    await within(30_000, 'the older checks', async () => (await beats().count()) > rowsBefore);
    await within(5000, 'the focus in the list', () => page.evaluate(() => !!document.activeElement?.closest('.beat-list')));
    const trimmed = (lang) => beats().filter({ has: page.locator(`[title="${TEXTS[lang].dropped}"]`) });
    await within(30_000, 'a check marked as trimmed', async () => (await trimmed('en').count()) > 0);
    await trimmed('en').first().click();
    await within(30_000, 'the placeholder', async () => (await panel().getAttribute('data-missing')) === 'dropped');
    await eachLook('dropped', 'the body was not saved');

    // The next check trims the oldest plain exchange still kept, while it is shown.
    const held = await core(page, 'MonitoringService', 'Beats', ['health', 0, 200]);
    const next = held.filter((b) => b.exchangeId && !b.keep).at(-1);
    assert.ok(next, JSON.stringify(held.map((b) => [b.id, b.exchangeId, b.keep])));
    const shown = page.locator(`.beat-list__row[data-beat="${next.id}"]`);
    await shown.click();
    await panel().locator('.inspector__url').waitFor();
    await switchLook(page, 'ru', 'light');
    await core(page, 'MonitoringService', 'CheckNow', [['health']]);
    await within(30_000, 'the shown check trimmed', async () => (await shown.locator(`[title="${TEXTS.ru.dropped}"]`).count()) === 1);
    await panel().getByRole('button', { name: 'Точка останова', exact: true }).click();
    const notice = panel().locator('.beat-exchange__notice');
    await within(30_000, 'the failure notice', async () => (await notice.textContent())?.startsWith(`${TEXTS.ru.failed}: `));
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
