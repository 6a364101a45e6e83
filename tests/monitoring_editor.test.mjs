// The monitor editor in headless Chromium against the real core: an exchange recorded by curl
// through the proxy becomes a monitor from the inspector by keys, runs and shows its beat; its
// file changed on disk while the editor is open gives the conflict dialog, and "Overwrite" writes
// the editor's values; an empty name or URL is refused; a 45-second interval stays choosable; a
// new chain monitor takes its chain's name and a 5-minute interval; the Russian editor shows no English text of the catalogue; screenshots in both themes.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, core, frames, inspectContrast, inspectTexts, switchLook } from './frontend.mjs';
import { findOnPath, makeUser, sourceDir, stop, within } from './support.mjs';
import { curlThroughProxy, openTrafficPage } from './traffic_support.mjs';

const catalogue = (lang) => JSON.parse(fs.readFileSync(path.join(sourceDir, `resources/l10n/${lang}.json`), 'utf8'));
const artifacts = path.join(sourceDir, 'build/artifacts/monitoring-editor');


/** The monitor files under the workspace's monitors folder, with their JSON. */
function monitorFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true, recursive: true })) {
    if (!entry.isFile() || !entry.name.endsWith('.monitor.json')) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    out.push({ file, json: JSON.parse(fs.readFileSync(file, 'utf8')) });
  }
  return out;
}

describe('the monitor editor', () => {
  const user = makeUser();
  let browser;
  let page;
  let dravo;
  let proxyPort;
  let workspaceDir;
  let problems;
  let origin;
  let authority;
  let hits = 0;
  let monitorId = '';

  const editor = () => page.locator('.monitor-editor');
  const monitorsDir = () => path.join(workspaceDir, 'monitors', 'uptime');
  const fileOf = (id) => monitorFiles(monitorsDir()).find((f) => f.json.id === id);
  const row = (name) => page.locator('[role="treeitem"]', { has: page.locator('.monitor-tree__name', { hasText: new RegExp(`^${name}$`) }) });

  /** Opens the shown monitor's editor from the detail by keys. */
  async function openEditor() {
    await page.locator('.monitor-detail__edit').focus();
    await page.keyboard.press('Enter');
    await editor().waitFor();
  }

  before(async () => {
    assert.ok(findOnPath('curl'), 'curl is needed');
    origin = http.createServer((req, res) => {
      hits++;
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ ok: true, path: req.url }));
    });
    await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
    authority = `127.0.0.1:${origin.address().port}`;
    ({ browser, page, dravo, proxyPort, workspaceDir, problems } = await openTrafficPage(user, 'Watch', { lang: 'en' }));
    await core(page, 'ProxyService', 'Start');
    await page.getByText(`127.0.0.1:${proxyPort}`).first().waitFor();
    assert.equal(await curlThroughProxy(proxyPort, `http://${authority}/health`), 0);
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    origin?.close();
    user.remove();
  });

  test('the inspector makes a monitor of the exchange by keys; it is stored, checks and shows a beat', async () => {
    await page.locator('.traffic-row', { hasText: '/health' }).first().click();
    const action = page.locator('.inspector__monitoring');
    await action.waitFor();
    await action.focus();
    await page.keyboard.press('Enter');
    await page.waitForURL(/#\/monitoring/);
    const detail = page.locator('.monitor-detail');
    await detail.waitFor();
    monitorId = await detail.getAttribute('data-monitor');
    assert.ok(monitorId);
    await within(10_000, 'the monitor file', () => !!fileOf(monitorId));
    assert.equal(fileOf(monitorId).json.request.url, `http://${authority}/health`);

    const before = hits;
    await page.locator('.monitor-detail__check').focus();
    await page.keyboard.press('Enter');
    await within(30_000, 'the manual beat', async () => (await page.locator('.beat-list__row[data-status="up"] .beat-list__manual').count()) > 0);
    assert.ok(hits > before, 'the check reached the upstream');
  });

  test('a file changed on disk while the editor is open gives the conflict dialog; "Overwrite" writes the editor\'s values', async () => {
    await openEditor();
    await page.locator('.monitor-editor__name').fill('Health edited');
    await page.locator('.monitor-editor__interval select').selectOption('120');

    const { file, json } = fileOf(monitorId);
    fs.writeFileSync(file, JSON.stringify({ ...json, name: 'Changed in a shell', retries: 3 }, null, 2));
    await row('Changed in a shell').waitFor();

    await page.locator('.monitor-editor__save').click();
    const conflict = page.getByRole('dialog', { name: 'The monitor was changed' });
    await conflict.waitFor();
    fs.mkdirSync(artifacts, { recursive: true });
    await frames(page);
    await page.screenshot({ path: path.join(artifacts, 'monitor-conflict-en-light.png') });
    await conflict.getByRole('button', { name: 'Overwrite' }).click();
    await editor().waitFor({ state: 'detached' });
    const stored = fileOf(monitorId).json;
    assert.deepEqual([stored.name, stored.intervalSeconds, stored.retries], ['Health edited', 120, json.retries]);
    await row('Health edited').waitFor();
  });

  test('an empty name and then an empty URL are refused in that order; Escape asks before dropping the edits', async () => {
    await openEditor();
    const error = page.locator('.ruvel-dialog__error');
    await page.locator('.monitor-editor__url').fill('');
    await page.locator('.monitor-editor__name').fill('');
    await page.locator('.monitor-editor__save').click();
    await within(5000, 'the name message', async () => (await error.textContent()) === 'Enter a name');
    assert.ok(await page.locator('.monitor-editor__name').evaluate((el) => el === document.activeElement));
    await page.keyboard.type('Health');
    await page.locator('.monitor-editor__save').click();
    await within(5000, 'the URL message', async () => (await error.textContent()) === 'Enter a URL');

    await page.keyboard.press('Escape');
    const guard = page.getByRole('dialog', { name: 'Discard your changes?' });
    await guard.waitFor();
    await guard.getByRole('button', { name: 'Discard' }).click();
    await editor().waitFor({ state: 'detached' });
    assert.ok(await page.locator('.monitor-detail__edit').evaluate((el) => el === document.activeElement), 'focus back on Edit');
    assert.equal(fileOf(monitorId).json.name, 'Health edited');
  });

  test('a file with a 45-second interval shows 45 among the choices, in order', async () => {
    const file = path.join(monitorsDir(), 'Slow.monitor.json');
    const monitor = {
      id: 'slow-one', name: 'Slow', intervalSeconds: 45, retries: 4, retryIntervalSeconds: 20,
      assertions: [{ kind: 'status', value: '200-299' }, { kind: 'json', target: 'ok', operator: 'equals', value: 'true' }],
      request: { name: 'Slow', method: 'GET', url: `http://${authority}/slow` },
    };
    fs.writeFileSync(file, JSON.stringify(monitor, null, 2));
    await row('Slow').waitFor();
    await row('Slow').focus();
    await page.keyboard.press('Enter');
    await page.locator('.monitor-detail[data-monitor="slow-one"]').waitFor();
    await openEditor();
    const values = (selector) => page.locator(`${selector} option`).evaluateAll((options) => options.map((o) => o.value));
    assert.deepEqual(await values('.monitor-editor__interval'), ['20', '30', '45', '60', '120', '300', '600', '900', '1800', '3600']);
    assert.deepEqual(await values('.monitor-editor__retries'), ['0', '1', '2', '3', '4', '5']);
    assert.equal(await page.locator('.monitor-editor__interval select').inputValue(), '45');
    await page.keyboard.press('Escape');
    await editor().waitFor({ state: 'detached' });
  });

  test('a new chain monitor is named after its chain and checks every 5 minutes', async () => {
    // A chain runs only with a step: one saved request.
    const request = await core(page, 'ClientService', 'NewRequest', ['Health']);
    const saved = await core(page, 'ClientService', 'SaveRequest', ['', { ...request, url: `http://${authority}/health` }]);
    const { chain: made } = await core(page, 'ChainService', 'Create', ['', 'Checkout flow']);
    const step = { id: 'step-1', requestId: saved.id, pauseMs: 0, until: null, repeat: null, override: null, expect: [] };
    const { chain, problem } = await core(page, 'ChainService', 'Save', ['', { ...made, steps: [step] }]);
    assert.equal(problem, null);
    await page.locator('.monitoring-page__new').focus();
    await page.keyboard.press('Enter');
    await editor().waitFor();
    await page.locator('.monitor-editor__kind [role="radio"]').nth(1).click();
    const choice = page.locator('.monitor-editor__chain select');
    await within(10_000, 'the chain among the choices', async () => (await choice.locator(`option[value="${chain.id}"]`).count()) === 1);
    await choice.selectOption(chain.id);
    assert.equal(await page.locator('.monitor-editor__name').inputValue(), 'Checkout flow');
    assert.equal(await page.locator('.monitor-editor__interval select').inputValue(), '300');
    await page.locator('.monitor-editor__save').click();
    const failure = page.locator('.ruvel-dialog__error');
    await within(20_000, 'the editor closed', async () => (await editor().count()) === 0 || (await failure.count()) > 0);
    if (await failure.count()) assert.fail(`the save failed: ${await failure.textContent()}`);
    await row('Checkout flow').waitFor();
    const stored = monitorFiles(monitorsDir()).find((f) => f.json.chain === chain.id)?.json;
    assert.deepEqual([stored?.name, stored?.intervalSeconds], ['Checkout flow', 300]);
  });

  test('screenshots in both languages and themes; the Russian editor leaves no English text of the catalogue', async () => {
    const en = catalogue('en');
    const ru = catalogue('ru');
    const english = new Set(
      Object.entries(en)
        .filter(([k, v]) => !k.startsWith('@') && typeof v === 'string' && ru[k] !== v && !/[{}]/.test(v) && v.length > 3)
        .map(([, v]) => v),
    );
    fs.mkdirSync(artifacts, { recursive: true });
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      for (const [view, opener] of [['new', '.monitoring-page__new'], ['edit', '.monitor-detail__edit']]) {
        await page.locator(opener).focus();
        await page.keyboard.press('Enter');
        await editor().waitFor();
        await page.mouse.move(5, 630);
        await frames(page);
        await page.screenshot({ path: path.join(artifacts, `monitor-editor-${view}-${lang}-${appearance}.png`) });
        const { texts, clipped } = await page.evaluate(inspectTexts);
        if (lang === 'ru') assert.deepEqual(texts.filter((x) => english.has(x)), [], `English texts in the Russian ${view} editor (${appearance})`);
        assert.deepEqual(clipped, [], `${lang} ${appearance} ${view}: clipped texts`);
        assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance} ${view}: contrast`);
        await page.keyboard.press('Escape');
        await editor().waitFor({ state: 'detached' });
      }
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
