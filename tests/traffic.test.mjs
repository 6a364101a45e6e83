// The traffic page in headless Chromium against the real core: curl traffic through the real
// proxy appears live, search and filters narrow it, the table works by keys alone, bookmarks and
// deletions survive a reload, the inspector decodes a gzip JSON body and shows a WebSocket's
// messages with the hex dump, and two exchanges compare.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { LOOKS, checkPage, core, layoutShiftSinceLoad, openProgram, settled } from './frontend.mjs';
import { makeUser, stateDeadline, stop, within } from './support.mjs';
import { acceptWebSocket, openTrafficPage, webSocketThroughProxy } from './traffic_support.mjs';

const run = promisify(execFile);

// The upstream: JSON (gzip), a large body kept in a body file, errors, and a WebSocket that
// sends a text and a 20-byte binary message.
function startOrigin() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://origin');
    if (url.pathname === '/orders') {
      const body = zlib.gzipSync(JSON.stringify({ orders: [{ id: 7, total: 12.5 }], next: null }));
      res.writeHead(200, { 'content-type': 'application/json', 'content-encoding': 'gzip' });
      return res.end(body);
    }
    if (url.pathname === '/big') {
      res.writeHead(200, { 'content-type': 'text/plain' });
      return res.end('x'.repeat(400 * 1024));
    }
    if (url.pathname === '/missing') {
      res.writeHead(404, { 'content-type': 'application/json' });
      return res.end('{"error":"not found"}');
    }
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ path: url.pathname, at: 1 }));
  });
  server.on('upgrade', (req, socket) => {
    acceptWebSocket(req, socket);
    const text = Buffer.from('{"hello":"socket"}');
    socket.write(Buffer.concat([Buffer.from([0x81, text.length]), text]));
    const binary = Buffer.from(Array.from({ length: 20 }, (_, i) => (i * 13 + 65) & 0xff));
    socket.write(Buffer.concat([Buffer.from([0x82, binary.length]), binary]));
    setTimeout(() => socket.end(Buffer.from([0x88, 0x00])), 300);
    socket.on('error', () => {});
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A WebSocket through the proxy until the upstream ends it; a session that has not ended by the
// shared deadline is cut.
function webSocketSession(proxyPort, authority) {
  return new Promise((resolve, reject) => {
    const socket = webSocketThroughProxy(proxyPort, `http://${authority}/socket`);
    const cut = setTimeout(() => socket.destroy(), stateDeadline);
    socket.on('close', () => {
      clearTimeout(cut);
      resolve();
    });
    socket.on('error', reject);
  });
}

describe('the traffic page', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let origin;
  let authority;
  let proxyPort;
  let workspaceDir;

  const curl = (pathname, extra = []) =>
    run('curl', ['-s', '-o', '/dev/null', '--compressed', '-x', `http://127.0.0.1:${proxyPort}`, ...extra, `http://${authority}${pathname}`]);
  const rows = () => page.locator('.traffic-row');
  const rowPaths = () => page.locator('.traffic-row .traffic-row__path').allInnerTexts();
  const masks = () => [
    page.locator('.traffic__badge'),
    page.locator('.traffic-row__host'),
    page.locator('.traffic-table__body .traffic-table__num'),
    page.locator('.inspector__meta'),
    page.locator('.inspector__url'),
  ];

  async function switchTo(lang, appearance) {
    if ((await page.evaluate(() => document.documentElement.lang)) !== lang) await core(page, 'LanguageService', 'Set', [lang]);
    const settings = await core(page, 'SettingsService', 'Get');
    if (settings.appearance !== appearance) await core(page, 'SettingsService', 'Save', [{ ...settings, appearance }]);
    await within(5000, `${lang} ${appearance}`, () =>
      page.evaluate(([l, t]) => document.documentElement.lang === l && document.documentElement.dataset.theme === t, [lang, appearance]),
    );
  }

  before(async () => {
    origin = await startOrigin();
    authority = `127.0.0.1:${origin.address().port}`;
    ({ browser, page, dravo, proxyPort, workspaceDir, problems } = await openTrafficPage(user, 'Orders API'));
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    origin?.close();
    user.remove();
  });

  test('curl traffic through the real proxy appears live without layout shift', async () => {
    await page.getByText('No requests yet').waitFor();
    await page.getByRole('button', { name: 'Start proxy' }).click();
    await page.getByText(`Listening on 127.0.0.1:${proxyPort}`).waitFor();
    await page.evaluate(() => {
      window.__shift = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.__shift += entry.value;
      }).observe({ type: 'layout-shift' });
    });
    await curl('/orders');
    await within(5000, 'the first row', async () => (await rows().count()) === 1);
    for (const p of ['/items/1', '/items/2', '/missing', '/big']) await curl(p);
    await webSocketSession(proxyPort, authority);
    await within(5000, 'six rows', async () => (await rows().count()) === 6);
    assert.deepEqual((await rowPaths()).slice(1), ['/big', '/missing', '/items/2', '/items/1', '/orders']);
    const shift = await page.evaluate(() => window.__shift);
    assert.ok(shift < 0.01, `layout shift ${shift}`);
    assert.equal(await page.locator('.traffic__subtitle').innerText(), '6 exchanges');
  });

  // The certificate's trust is read after the page appears: its banner must not push the table
  // down, nor may a Russian header that needs a second row for its actions.
  test('the page opens without layout shift, with and without the certificate installed, in both languages', async () => {
    const banner = { en: 'HTTPS traffic isn’t readable yet.', ru: 'HTTPS-трафик пока не читается.' };
    for (const installed of [false, true]) {
      if (installed) await core(page, 'ProxyService', 'InstallCertificate');
      for (const lang of ['en', 'ru']) {
        await switchTo(lang, 'light');
        await page.reload();
        await page.locator('.traffic-row').first().waitFor();
        const notice = page.getByText(banner[lang], { exact: true });
        if (!installed) await notice.waitFor();
        // Every answer the page asked for is in, so none comes late to move what is shown.
        await settled(page);
        assert.equal(await notice.count(), installed ? 0 : 1, `${lang}: the banner`);
        const shift = await layoutShiftSinceLoad(page);
        assert.ok(shift < 0.01, `${lang}, certificate ${installed ? 'installed' : 'not installed'}: layout shift ${shift}`);
      }
    }
    await core(page, 'ProxyService', 'UninstallCertificate');
    await switchTo('en', 'light');
    await page.locator('.traffic-row').first().waitFor();
  });

  test('"Install certificate" from the keyboard takes the banner away and leaves the focus on the page heading', async () => {
    await page.reload();
    const notice = page.getByText('HTTPS traffic isn’t readable yet.', { exact: true });
    await notice.waitFor();
    await page.getByRole('button', { name: 'Install certificate', exact: true }).focus();
    await page.keyboard.press('Enter');
    await notice.waitFor({ state: 'detached', timeout: 30_000 });
    await within(5000, 'the focus on the heading', () => page.evaluate(() => document.activeElement?.classList.contains('traffic__title')));
    await core(page, 'ProxyService', 'UninstallCertificate');
  });

  test('search and filters narrow the list', async () => {
    const search = page.getByRole('searchbox', { name: 'URL, headers, or body' });
    await search.fill('items');
    await within(3000, 'two rows', async () => (await rows().count()) === 2);
    await search.fill('');
    await within(3000, 'all rows', async () => (await rows().count()) === 6);
    await page.getByRole('button', { name: 'Filters' }).click();
    await page.getByRole('button', { name: '4xx' }).click();
    await within(3000, 'one 4xx row', async () => JSON.stringify(await rowPaths()) === '["/missing"]');
    await page.getByRole('button', { name: 'Reset', exact: true }).click();
    await within(3000, 'all rows again', async () => (await rows().count()) === 6);
    await page.keyboard.press('Escape');
  });

  test('the table by keys alone: move, select, bookmark, the menu key, delete with its dialog', async () => {
    const table = page.getByRole('grid', { name: 'Exchanges' });
    await table.focus();
    await page.keyboard.press('Home');
    await page.keyboard.press('ArrowDown'); // /big
    await page.keyboard.press('ArrowDown'); // /missing
    assert.equal(await page.locator('.traffic-row--current .traffic-row__path').innerText(), '/missing');
    await page.keyboard.press('2');
    await within(3000, 'an orange bookmark', () => page.locator('.traffic-row--bookmark-orange').count().then((n) => n === 1));
    // The context-menu key opens the row menu; Escape closes it and focus returns to the table.
    await page.keyboard.press('ContextMenu');
    const menu = page.getByRole('menu', { name: 'Exchange actions' });
    await menu.waitFor();
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('role')), 'grid');

    // The big body lives in a body file; deleting the exchange removes it.
    const bodyFiles = () => fs.readdirSync(workspaceDir, { recursive: true }).filter((f) => f.split(path.sep).includes('bodies') && fs.statSync(path.join(workspaceDir, f)).isFile());
    assert.ok(bodyFiles().length >= 1, 'a body file exists');
    await page.keyboard.press('ArrowUp'); // /big
    await page.keyboard.press('Delete');
    const dialog = page.getByRole('dialog', { name: 'Delete exchange?' });
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /will be deleted along with its bodies/);
    await page.keyboard.press('Enter');
    await within(3000, 'the row gone', async () => !(await rowPaths()).includes('/big'));
    assert.deepEqual(bodyFiles(), []);
    // The selection moved to the next row.
    assert.equal(await page.locator('.traffic-row--current .traffic-row__path').innerText(), '/missing');

    // Shift extends; 5 bookmarks both blue; 0 removes one.
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('5');
    await within(3000, 'two blue', () => page.locator('.traffic-row--bookmark-blue').count().then((n) => n === 2));
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('0');
    await within(3000, 'one blue', () => page.locator('.traffic-row--bookmark-blue').count().then((n) => n === 1));

    await page.reload();
    await within(5000, 'rows after the reload', async () => (await rows().count()) === 5);
    const bookmarks = await page.locator('.traffic-row').evaluateAll((els) =>
      els.map((el) => [el.querySelector('.traffic-row__path').textContent, [...el.classList].find((c) => c.startsWith('traffic-row--bookmark-')) ?? '']),
    );
    assert.deepEqual(bookmarks.slice(1), [
      ['/missing', ''],
      ['/items/2', 'traffic-row--bookmark-blue'],
      ['/items/1', ''],
      ['/orders', ''],
    ]);
  });

  test('the inspector: gzip JSON decoded and pretty-printed, the timing bar, WebSocket messages with the hex dump', async () => {
    await page.locator('.traffic-row', { hasText: '/orders' }).click();
    const inspector = page.getByRole('region', { name: 'Exchange' });
    await inspector.locator('.inspector__badge').getByText('200 OK').waitFor();
    assert.ok((await inspector.locator('.timing-bar__phase').count()) >= 1, 'the timing bar has phases');
    const response = inspector.getByRole('region', { name: 'Response' });
    await response.getByRole('tab', { name: 'Body' }).click();
    const lines = () => response.locator('.json-view__code').allInnerTexts();
    await response.locator('.json-view__code').first().waitFor();
    assert.equal((await lines()).join('\n'), JSON.stringify({ orders: [{ id: 7, total: 12.5 }], next: null }, null, 2));
    assert.equal(await response.locator('.json-view__key').first().innerText(), '"orders"');
    // Folding the list hides its items; finding a match inside unfolds it again.
    await response.getByRole('button', { name: 'Fold' }).nth(1).click();
    assert.deepEqual(await lines(), ['{', '  "orders": [ … ],', '  "next": null', '}']);
    await response.locator('.json-view__lines').focus();
    await page.keyboard.press('Control+f');
    await page.keyboard.type('total');
    await response.getByText('1 of 1').waitFor();
    await response.locator('.json-view__match--current', { hasText: 'total' }).waitFor();
    assert.equal((await lines()).length, 9);
    await page.keyboard.press('Escape');
    await response.locator('.find-bar').waitFor({ state: 'detached' });
    // Without a display the body is a download of the page's own, decoded, named as the save
    // dialog would name it.
    const [file] = await Promise.all([page.waitForEvent('download'), response.getByRole('button', { name: 'Download as file' }).click()]);
    assert.equal(file.suggestedFilename(), 'orders.json');
    assert.deepEqual(JSON.parse(fs.readFileSync(await file.path(), 'utf8')), { orders: [{ id: 7, total: 12.5 }], next: null });
    const downloaded = page.locator('.ruvel-notice', { hasText: 'Downloaded: orders.json' });
    await downloaded.getByRole('button', { name: 'Dismiss' }).click();
    await downloaded.waitFor({ state: 'detached' });
    await inspector.getByRole('button', { name: 'Expand' }).click();
    for (const [lang, appearance] of LOOKS) {
      await switchTo(lang, appearance);
      await checkPage(page, `traffic-inspector-${lang}-${appearance}`, [[120, 450, '--ruvel-surface-chrome']], masks());
    }
    await switchTo('en', 'light');

    await inspector.getByRole('button', { name: 'Restore' }).click();
    await page.locator('.traffic-row').first().click();
    await inspector.getByRole('button', { name: /^Messages/ }).waitFor();
    // The text, the binary and the closing message.
    await within(3000, 'three messages', async () => (await inspector.locator('.message-list__row').count()) === 3);
    await inspector.locator('.message-list__row').nth(1).click();
    const dump = (await inspector.locator('.message-list__detail .ruvel-code-block__text').innerText()).split('\n');
    assert.equal(dump.length, 2);
    assert.match(dump[0], /^00000000  41 4e 5b 68 75 82 8f 9c  a9 b6 c3 d0 dd ea f7 04  \|AN\[hu\.{11}\|$/);
    assert.match(dump[1], /^00000010  11 1e 2b 38 {39}\|\.\.\+8\|$/);
  });

  test('two exchanges compare, and the export reaches the core', async () => {
    // Tall enough for the comparison's rows below the list.
    const wide = page.viewportSize();
    await page.setViewportSize({ width: wide.width, height: 1000 });
    await page.locator('.traffic-row', { hasText: '/items/1' }).click();
    await page.locator('.traffic-row', { hasText: '/items/2' }).click({ modifiers: ['Control'] });
    await page.getByRole('grid', { name: 'Exchanges' }).focus();
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menuitem', { name: 'Compare', exact: true }).click();
    const view = page.getByRole('region', { name: 'Comparison' });
    await view.waitFor();
    assert.match(await view.locator('.compare__sides').innerText(), /A\s+GET 127\.0\.0\.1:\d+\/items\/1[\s\S]*B\s+GET 127\.0\.0\.1:\d+\/items\/2/);
    // Both bodies are JSON: the structure compares their fields, values included. The tabs come
    // with the comparison's answer, after the view itself.
    await within(5000, 'the comparison tabs', async () => (await view.getByRole('tab').count()) === 3);
    assert.deepEqual((await view.getByRole('tab').allInnerTexts()).map((tab) => tab.replace(/\s+/g, ' ').trim()), ['Structure 1', 'Body 1', 'Headers']);
    const field = view.locator('.compare__table tr', { hasText: 'path' });
    assert.match(await field.innerText(), /path[\s\S]*"\/items\/1"[\s\S]*"\/items\/2"/);
    // The body in its canonical form, keys sorted: the one changed line side by side.
    await view.getByRole('tab', { name: /^Body/ }).click();
    const changed = view.locator('.compare__line--changed');
    await within(3000, 'the changed line', async () => (await changed.count()) === 1);
    assert.match(await changed.innerText(), /3\s*"path": "\/items\/1"\s*3\s*"path": "\/items\/2"/);
    assert.match(await view.locator('.compare__line').first().innerText(), /1\s*\{\s*1\s*\{/);
    // Without a display there is no save dialog: the page downloads the report the core renders,
    // under the name the dialog would have proposed.
    for (const [button, withValues] of [['Export types', false], ['Export values', true]]) {
      const [file] = await Promise.all([page.waitForEvent('download'), view.getByRole('button', { name: button }).click()]);
      assert.match(file.suggestedFilename(), /^items-id-comparison-\d{4}-\d\d-\d\d-\d\d-\d\d\.html$/);
      const html = fs.readFileSync(await file.path(), 'utf8');
      assert.match(html, /<html/i);
      assert.equal(html.includes('Values are not saved in this file.'), !withValues, `${button}: the values`);
      await view.getByText(`Downloaded: ${file.suggestedFilename()}`).waitFor();
    }
    for (const [lang, appearance] of LOOKS) {
      await switchTo(lang, appearance);
      await checkPage(page, `traffic-compare-${lang}-${appearance}`, [[120, 450, '--ruvel-surface-chrome']], [...masks(), page.locator('.compare__sides'), page.locator('.compare__saved')]);
    }
    await switchTo('en', 'light');
    await view.getByRole('button', { name: 'Close' }).click();
    await view.waitFor({ state: 'detached' });
    await page.setViewportSize(wide);
  });

  test('a narrow window moves the recording filter into the page menu, beside the contract check', async () => {
    const wide = page.viewportSize();
    const more = page.getByRole('button', { name: 'More actions' });
    // On a wide window the menu offers the contract check; the recording filter keeps its button.
    assert.equal(await more.isVisible(), true);
    assert.equal(await page.locator('.traffic__recording').isVisible(), true);
    await page.setViewportSize({ width: 900, height: wide.height });
    try {
      await more.waitFor();
      assert.equal(await page.locator('.traffic__recording').isVisible(), false);
      // The table keeps every column in the window, whatever the language and theme.
      for (const [lang, appearance] of LOOKS) {
        await switchTo(lang, appearance);
        await checkPage(page, `traffic-narrow-${lang}-${appearance}`, [[120, 450, '--ruvel-surface-chrome']], masks());
      }
      await switchTo('en', 'light');
      await more.focus();
      await page.keyboard.press('Enter');
      await page.getByRole('menuitem', { name: /Recording filter\s+All hosts/ }).waitFor();
      await checkPage(page, 'traffic-narrow-menu-en-light', [[120, 450, '--ruvel-surface-chrome']], masks());
      await page.keyboard.press('Enter');
      const dialog = page.getByRole('dialog', { name: 'Recording' });
      await dialog.waitFor();
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    } finally {
      await page.setViewportSize(wide);
    }
    await page.locator('.traffic__recording').waitFor();
  });

  test('the page in both languages and both themes', async () => {
    // In the table, Escape first leaves the multiple selection, then closes the detail panel.
    await page.getByRole('grid', { name: 'Exchanges' }).focus();
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('.traffic-row--selected').count(), 1);
    await page.keyboard.press('Escape');
    await page.locator('.inspector').waitFor({ state: 'detached' });
    for (const [lang, appearance] of [
      ['en', 'light'],
      ['ru', 'dark'],
      ['en', 'dark'],
      ['ru', 'light'],
    ]) {
      await switchTo(lang, appearance);
      await checkPage(page, `traffic-${lang}-${appearance}`, [[120, 450, '--ruvel-surface-chrome']], masks());
    }
    await switchTo('en', 'light');
    assert.deepEqual(problems, []);
  });
});

// The empty page as a restart shows it: the theme, the proxy's state and the certificate's are
// all read after the first paint, and none of them may move what is already shown.
describe('the empty traffic page after a restart', () => {
  const user = makeUser();
  let opened;

  after(async () => {
    await opened?.browser.close();
    await stop(opened?.run ?? opened?.dravo);
    user.remove();
  });

  test('opens without layout shift in both themes, with the proxy running and stopped', async () => {
    opened = await openTrafficPage(user, 'Empty');
    let { page } = opened;
    const settings = await core(page, 'SettingsService', 'Get');
    for (const [appearance, running] of [['dark', true], ['dark', false], ['light', true]]) {
      await core(page, 'SettingsService', 'Save', [{ ...settings, appearance, proxy: { ...settings.proxy, autoStart: running } }]);
      await core(page, 'ProxyService', running ? 'Start' : 'Stop');
      await opened.browser.close();
      await stop(opened.run ?? opened.dravo);
      opened = await openProgram(user, { shown: '.traffic' });
      page = opened.page;
      // A window wide enough for the endpoint tree beside the list, as a restart brings it back.
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.reload();
      await page.locator('.traffic').waitFor();
      await page.getByText('No requests yet').waitFor();
      await within(30_000, `the ${appearance} theme`, () => page.evaluate((t) => document.documentElement.dataset.theme === t, appearance));
      // The late answers (the proxy, the certificate) are in and drawn.
      await settled(page);
      const shift = await layoutShiftSinceLoad(page);
      assert.ok(shift < 0.01, `${appearance}, proxy ${running ? 'running' : 'stopped'}: layout shift ${shift}`);
      assert.deepEqual(opened.problems, []);
    }
  });
});
