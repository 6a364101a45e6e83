// The shell screens and the settings page in headless Chromium against the real core, in a
// private home, driven by the keyboard: creating and opening workspaces, trust, the section
// shortcuts (also under a Russian layout), the switcher, the proxy port, the root certificate,
// deleting all traffic, and the language and theme across a restart.

import assert from 'node:assert/strict';
import { execFile, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { checkPage, core, frames, launchChromium, methodId } from './frontend.mjs';
import { failureDir } from './screenshots.mjs';
import { makeUser, start, within } from './support.mjs';

const SECTIONS = [
  ['traffic', 'Traffic', 'Трафик'],
  ['api-client', 'Requests', 'Запросы'],
  ['mocks', 'Mocks', 'Моки'],
  ['mock-servers', 'Mock servers', 'Мок-серверы'],
  ['monitoring', 'Monitoring', 'Мониторинг'],
  ['notes', 'Notes', 'Заметки'],
  ['settings', 'Settings', 'Настройки'],
];

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

const portOpen = (port) =>
  new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('connect', () => {
      socket.destroy();
      resolve(true);
    });
    socket.on('error', () => resolve(false));
  });

// Asynchronous: the site that answers runs in this process.
const curlThrough = (proxyPort, url) =>
  new Promise((resolve) => {
    execFile('curl', ['-sS', '--max-time', '10', '-x', `http://127.0.0.1:${proxyPort}`, url], (error, stdout, stderr) =>
      resolve({ status: error ? (error.code ?? 1) : 0, stdout, stderr }),
    );
  });

describe('the shell screens and the settings page', () => {
  const user = makeUser();
  const problems = [];
  let run;
  let browser;
  let page;
  let cdp;
  let origin;
  let site;
  let siteUrl;
  const spaces = path.join(user.root, 'spaces');

  async function launch() {
    run = start(user);
    const { url } = await run.address;
    await page.goto(url);
    await page.locator('.welcome, .app-shell').first().waitFor();
  }

  async function stop() {
    run.child.kill('SIGTERM');
    await run.exited;
  }

  // The bridge's socket passes through the test, which can hold the traffic list back as a loaded
  // machine does.
  let slowTrafficList = false;
  const trafficList = methodId('TrafficService', 'List');
  let slowPlan = false;
  const planCall = methodId('WorkspaceService', 'Plan');

  before(async () => {
    fs.mkdirSync(spaces);
    ({ browser, page } = await launchChromium());
    await page.routeWebSocket(/.*/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((message) => {
        const method = typeof message === 'string' ? JSON.parse(message).method : undefined;
        const slow = (slowTrafficList && method === trafficList) || (slowPlan && method === planCall);
        if (slow) setTimeout(() => server.send(message), 1500);
        else server.send(message);
      });
      server.onMessage((message) => ws.send(message));
    });
    cdp = await page.context().newCDPSession(page);
    page.on('pageerror', (error) => problems.push(error.message));
    site = http.createServer((req, res) => res.end(`hello ${req.url}`));
    await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve));
    siteUrl = `http://127.0.0.1:${site.address().port}`;
    await launch();
  });

  after(async () => {
    await browser?.close();
    if (run) await stop();
    site?.close();
    user.remove();
  });

  // A key as a keyboard with a given layout sends it: the character it types and its physical key.
  async function press(key, code, { ctrl = true, shift = false, keyCode = 0 } = {}) {
    const modifiers = (ctrl ? 2 : 0) | (shift ? 8 : 0);
    const base = { modifiers, key, code, windowsVirtualKeyCode: keyCode };
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...base });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...base });
  }

  const hash = () => page.evaluate(() => location.hash);
  const focused = () => page.evaluate(() => document.activeElement?.tagName ?? '');
  async function tabTo(locator, what) {
    for (let i = 0; i < 60; i++) {
      if (await locator.evaluate((el) => el === document.activeElement || el.contains(document.activeElement))) return;
      await page.keyboard.press('Tab');
    }
    assert.fail(`Tab does not reach ${what}`);
  }
  const settingsFile = () => path.join(user.env.XDG_DATA_HOME, 'Varnholt', 'Dravo', 'settings.json');
  // Values that change between runs: versions, the commit, paths, ports, sizes, the certificate.
  const masks = () => [
    page.locator('.welcome__version'),
    page.locator('.title-bar__build'),
    page.locator('.settings__build'),
    page.locator('.create-workspace .ruvel-pick-field__value'),
    page.locator('.create-workspace__preview > span'),
    page.locator('.certificate__value'),
    page.locator('.proxy-section__address'),
    page.locator('.proxy-section__port'),
    page.locator('[data-figure="used"]'),
    page.locator('.ruvel-settings-row', { hasText: /Storage used|Занято/ }).locator('.ruvel-settings-row__hint'),
    page.locator('.ruvel-settings-row', { hasText: /Payments/ }).locator('.ruvel-settings-row__hint'),
    page.locator('.ruvel-settings-row', { hasText: /Folder for new|Папка для новых/ }).locator('.ruvel-settings-row__hint'),
  ];

  test('a first start shows the welcome page; creating a workspace plans it and opens it', async () => {
    await page.locator('.welcome').waitFor();
    // A free port of our own: the default one may be taken by another program on this machine.
    const settings = await core(page, 'SettingsService', 'Get');
    const port = await freePort();
    await core(page, 'SettingsService', 'Save', [{ ...settings, workspacesLocation: spaces, proxy: { ...settings.proxy, port } }]);
    fs.mkdirSync(path.join(spaces, 'Busy'));
    fs.writeFileSync(path.join(spaces, 'Busy', 'file.txt'), 'x');

    // A browser tab keeps Ctrl+Shift+N and Ctrl+O for itself: only the program's window offers them.
    assert.equal(await page.locator('.welcome__action kbd').count(), 0);
    await tabTo(page.getByRole('button', { name: /Create workspace/ }), 'the create action');
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'New workspace' });
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('create-workspace__name')), true);
    const preview = dialog.locator('.create-workspace__preview');

    await page.keyboard.type('Busy');
    await within(30_000, 'the non-empty folder problem', async () => /not empty|isn’t empty/i.test(await preview.innerText()));
    assert.equal(await dialog.getByRole('button', { name: 'Create', exact: true }).isDisabled(), true);

    await page.keyboard.press('Control+A');
    await page.keyboard.type('con');
    await within(30_000, 'the plan for "con"', async () => (await preview.innerText()).includes(`${path.join(spaces, 'con_')}`));

    await page.keyboard.press('Control+A');
    await page.keyboard.type('Orders API');
    await within(30_000, 'the plan for "Orders API"', async () =>
      (await preview.innerText()).includes(path.join(spaces, 'Orders API')),
    );
    await checkPage(page, 'shell-create-en-light', [], masks());
    // The location is one line of text, as it reads and as it copies.
    const location = dialog.locator('.ruvel-pick-field__value');
    const copied = await location.evaluate((el) => {
      getSelection().selectAllChildren(el);
      const text = getSelection().toString();
      // The caret back in the name, where the selection took it from.
      const name = document.querySelector('input.create-workspace__name');
      name.blur();
      name.focus();
      return text;
    });
    assert.ok(copied.endsWith(path.basename(spaces)) && !copied.includes('\n'), JSON.stringify(copied));
    assert.deepEqual([await location.innerText(), await location.getAttribute('title')], [copied, copied]);
    // The page's list is still loading when the dialog closes: the focus must not go with it.
    slowTrafficList = true;
    // Enter right after the last key, before the plan for the new name is back, creates it.
    slowPlan = true;
    await page.keyboard.press('End');
    await page.keyboard.press('Backspace');
    await page.keyboard.type('I');
    assert.equal(await preview.locator('.create-workspace__planned').count(), 0, 'the plan is still asked');
    await page.keyboard.press('Enter');
    await page.locator('.app-shell').waitFor();
    await within(30_000, 'the window title', async () => (await page.title()) === 'Orders API — Varnholt Dravo');
    // The title follows the core's event, which can come before the answer that closes the dialog.
    await dialog.waitFor({ state: 'detached', timeout: 30_000 });
    // The button that opened the dialog is gone with the welcome page: the focus is in the page.
    await page.locator('.traffic .ruvel-empty').waitFor();
    slowTrafficList = false;
    slowPlan = false;
    await within(30_000, 'the focus in the page', () => page.evaluate(() => !!document.activeElement?.closest('.app-shell__page')));
  });

  test('the plan offers "Open" for an existing workspace', async () => {
    await page.getByRole('button', { name: 'Orders API' }).click();
    await page.getByRole('menuitem', { name: 'New workspace…' }).click();
    const dialog = page.getByRole('dialog', { name: 'New workspace' });
    await dialog.waitFor();
    await page.keyboard.type('Orders API');
    const open = dialog.getByRole('button', { name: 'Open', exact: true });
    await open.waitFor();
    // The same dialog in Russian and the dark theme.
    await core(page, 'LanguageService', 'Set', ['ru']);
    const settings = await core(page, 'SettingsService', 'Get');
    await core(page, 'SettingsService', 'Save', [{ ...settings, appearance: 'dark' }]);
    await page.getByRole('dialog').getByRole('button', { name: 'Открыть', exact: true }).waitFor();
    await within(3000, 'dark', () => page.evaluate(() => document.documentElement.dataset.theme === 'dark'));
    await checkPage(page, 'shell-create-existing-ru-dark', [], masks());
    await core(page, 'LanguageService', 'Set', ['en']);
    await core(page, 'SettingsService', 'Save', [{ ...settings, appearance: 'system' }]);
    await open.waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  });

  test('Ctrl+1…7 and Ctrl+"," reach every section, also under a Russian layout, and focus moves in', async () => {
    // Latin layout: the digit keys and the comma.
    await page.locator('main h1').waitFor();
    for (const [index, [name, title]] of SECTIONS.entries()) {
      await press(String(index + 1), `Digit${index + 1}`, { keyCode: 49 + index });
      await within(3000, name, async () => (await hash()) === `#/${name}`);
      await within(3000, `focus in ${name}`, () =>
        page.evaluate((title) => document.activeElement?.tagName === 'H1' && document.activeElement.textContent === title, title),
      );
    }
    await press('1', 'Digit1', { keyCode: 49 });
    await within(3000, 'traffic', async () => (await hash()) === '#/traffic');
    await press(',', 'Comma', { keyCode: 188 });
    await within(3000, 'settings by Ctrl+,', async () => (await hash()) === '#/settings');

    // Russian layout: digits type digits; the comma key types "б"; the slash key types ".".
    await core(page, 'LanguageService', 'Set', ['ru']);
    await page.getByRole('heading', { name: 'Настройки', level: 1 }).waitFor();
    for (const [index, [name, , title]] of SECTIONS.entries()) {
      await press(String(index + 1), `Digit${index + 1}`, { keyCode: 49 + index });
      await within(3000, `${name} (ru)`, async () => (await hash()) === `#/${name}`);
      await within(3000, `${title} heading`, () => page.evaluate((title) => document.querySelector('main h1')?.textContent === title, title));
    }
    await press('1', 'Digit1', { keyCode: 49 });
    await within(3000, 'traffic (ru)', async () => (await hash()) === '#/traffic');
    await press('б', 'Comma', { keyCode: 188 });
    await within(3000, 'settings by the comma key under ru', async () => (await hash()) === '#/settings');

    // Wrong modifiers and key repeats do nothing.
    await press('!', 'Digit1', { shift: true, keyCode: 49 });
    await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', modifiers: 2, key: '2', code: 'Digit2', windowsVirtualKeyCode: 50, autoRepeat: true });
    await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', modifiers: 2, key: '2', code: 'Digit2', windowsVirtualKeyCode: 50 });
    await page.waitForTimeout(300);
    assert.equal(await hash(), '#/settings');

    // The switcher: opens on Ctrl+"." of the slash key, preselects the previous section, closes
    // on the same keys; while it is open no section shortcut acts.
    await press('.', 'Slash', { keyCode: 191 });
    const switcher = page.getByRole('dialog', { name: 'Перейти к разделу' });
    await switcher.waitFor();
    assert.equal(await switcher.locator('[aria-selected="true"]').innerText(), 'Трафик');
    await press('3', 'Digit3', { keyCode: 51 });
    await page.waitForTimeout(200);
    assert.equal(await hash(), '#/settings');
    await press('.', 'Slash', { keyCode: 191 });
    await switcher.waitFor({ state: 'detached' });
    await core(page, 'LanguageService', 'Set', ['en']);
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();

    await press('/', 'Slash', { keyCode: 191 });
    const english = page.getByRole('dialog', { name: 'Go to section' });
    await english.waitFor();
    await page.keyboard.type('mon');
    await page.keyboard.press('Enter');
    await within(3000, 'monitoring from the switcher', async () => (await hash()) === '#/monitoring');
    await within(3000, 'focus in monitoring', async () => (await focused()) === 'H1');
    assert.equal(await english.count(), 0);
  });

  test('opening a plain folder shows the trust banner and keeps the proxy stopped; a created workspace starts it', async () => {
    const settings = await core(page, 'SettingsService', 'Get');
    await core(page, 'SettingsService', 'Save', [{ ...settings, proxy: { ...settings.proxy, autoStart: true } }]);
    await core(page, 'ProxyService', 'Stop');
    const plain = path.join(user.root, 'plain');
    fs.mkdirSync(plain);
    await core(page, 'WorkspaceService', 'Open', [plain]);
    const banner = page.getByRole('region', { name: 'Trust workspace' });
    await banner.waitFor();
    assert.equal((await core(page, 'ProxyService', 'State')).running, false);
    assert.equal((await core(page, 'SettingsService', 'Get')).proxy.autoStart, true);

    await tabTo(banner.getByRole('button', { name: 'Trust workspace' }), 'the trust button');
    await page.keyboard.press('Enter');
    await banner.waitFor({ state: 'detached' });
    assert.equal((await core(page, 'WorkspaceService', 'Current')).trusted, true);
    assert.equal((await core(page, 'ProxyService', 'State')).running, false);

    await core(page, 'WorkspaceService', 'Create', [spaces, 'Payments']);
    await within(5000, 'the proxy started', async () => (await core(page, 'ProxyService', 'State')).running);
    // The traffic item's dot follows the proxy.
    await page.locator('a[href="#/traffic"] .ruvel-sidebar-item__dot').waitFor();
  });

  test('the sidebar dots: mocks answering through the running proxy, a running mock server, a monitor not paused', async () => {
    const item = (section) => page.locator(`a[href="#/${section}"]`);
    const lit = (section, on) =>
      within(30_000, `the ${section} dot ${on ? 'on' : 'off'}`, async () => (await item(section).locator('.ruvel-sidebar-item__dot').count()) === (on ? 1 : 0));
    assert.equal((await core(page, 'ProxyService', 'State')).running, true);
    for (const section of ['mocks', 'mock-servers', 'monitoring']) await lit(section, false);

    // An enabled mock, with the proxy running: read with the window, before its page is shown.
    const draft = await core(page, 'MocksService', 'New');
    Object.assign(draft, { name: 'Orders', path: '/orders' });
    const mock = await core(page, 'MocksService', 'Save', [draft]);
    assert.equal(mock.enabled, true);
    await page.reload();
    await page.locator('.app-shell').waitFor();
    await lit('mocks', true);
    assert.match(await item('mocks').getAttribute('title'), /^Mocks: active/);
    // Turned off on its page, the dot goes; an active case lights it again, and a stopped proxy
    // puts it out.
    await item('mocks').click();
    await page.locator('.mocks-tree [role="treeitem"]', { hasText: 'Orders' }).getByRole('switch').click();
    await lit('mocks', false);
    const made = await core(page, 'CasesService', 'Create', ['Errors', [mock.id]]);
    await core(page, 'CasesService', 'SetActive', [made.case.id]);
    await lit('mocks', true);
    await core(page, 'ProxyService', 'Stop');
    await lit('mocks', false);
    await lit('traffic', false);
    await core(page, 'ProxyService', 'Start');
    await lit('mocks', true);
    await core(page, 'CasesService', 'SetActive', ['']);
    await lit('mocks', false);

    // A mock server while it runs.
    const server = await core(page, 'MockServerService', 'Create', ['Shop']);
    await core(page, 'MockServerService', 'Update', [server.id, 'Shop', await freePort()]);
    await core(page, 'MockServerService', 'Start', [server.id]);
    await lit('mock-servers', true);
    await core(page, 'MockServerService', 'Stop', [server.id]);
    await lit('mock-servers', false);

    // A monitor made on disk, until it is paused.
    const uptime = path.join((await core(page, 'WorkspaceService', 'Current')).directory, 'monitors', 'uptime');
    fs.mkdirSync(uptime, { recursive: true });
    const monitor = { id: 'health', name: 'Health', intervalSeconds: 3600, retries: 0, retryIntervalSeconds: 60, assertions: [], request: { name: 'Health', method: 'GET', url: `${siteUrl}/health` } };
    fs.writeFileSync(path.join(uptime, 'Health.monitor.json'), JSON.stringify(monitor));
    await lit('monitoring', true);
    await core(page, 'MonitoringService', 'SetPaused', [['health'], true]);
    await lit('monitoring', false);
    // Back where the next test starts: the traffic page, the focus in no field.
    await page.evaluate(() => (location.hash = '#/traffic'));
    await page.locator('.traffic').waitFor();
    await page.evaluate(() => document.activeElement?.blur());
    assert.deepEqual(problems, []);
  });

  test('Start and Stop of the traffic page hand the focus to each other', async () => {
    await page.evaluate(() => (location.hash = '#/traffic'));
    await core(page, 'ProxyService', 'Stop');
    const head = page.locator('.traffic__head');
    const start = head.getByRole('button', { name: 'Start', exact: true });
    await start.waitFor({ timeout: 30_000 });
    await start.focus();
    await page.keyboard.press('Enter');
    const stopButton = head.getByRole('button', { name: 'Stop', exact: true });
    await stopButton.waitFor({ timeout: 30_000 });
    await within(30_000, 'the focus on Stop', () => stopButton.evaluate((el) => el === document.activeElement));
    await page.keyboard.press('Enter');
    await start.waitFor({ timeout: 30_000 });
    await within(30_000, 'the focus on Start', () => start.evaluate((el) => el === document.activeElement));
    await page.keyboard.press('Enter');
    await within(30_000, 'the proxy running', async () => (await core(page, 'ProxyService', 'State')).running);
  });

  test('changing the port restarts the proxy there; 70000 is refused and nothing is written', async () => {
    await press(',', 'Comma', { keyCode: 188 });
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    const oldPort = (await core(page, 'SettingsService', 'Get')).proxy.port;
    assert.equal(await portOpen(oldPort), true);
    const newPort = await freePort();
    const field = page.getByRole('textbox', { name: 'Port' });
    await tabTo(field, 'the port field');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(String(newPort));
    await page.keyboard.press('Enter');
    await within(10000, 'the new port saved', async () => (await core(page, 'SettingsService', 'Get')).proxy.port === newPort);
    await within(10000, 'the proxy on the new port', async () => (await core(page, 'ProxyService', 'State')).address.endsWith(`:${newPort}`));
    const through = await curlThrough(newPort, `${siteUrl}/via-new-port`);
    assert.equal(through.status, 0, through.stderr);
    assert.equal(through.stdout, 'hello /via-new-port');
    assert.equal(await portOpen(oldPort), false);

    const before = fs.readFileSync(settingsFile(), 'utf8');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('70000');
    await page.keyboard.press('Tab');
    const notice = page.locator('.settings__notice');
    await notice.waitFor();
    assert.match(await notice.innerText(), /^Couldn’t save settings\.\n+Proxy port 70000 is outside the allowed range 1–65535/);
    assert.equal(fs.readFileSync(settingsFile(), 'utf8'), before);
    assert.equal((await core(page, 'SettingsService', 'Get')).proxy.port, newPort);
    await notice.getByRole('button', { name: 'Dismiss' }).click();
    await notice.waitFor({ state: 'detached' });
  });

  test('installing the root certificate trusts it in the NSS database; removal asks first', async () => {
    const nssdb = path.join(user.env.HOME, '.pki', 'nssdb');
    const listed = () => spawnSync('certutil', ['-L', '-d', `sql:${nssdb}`], { encoding: 'utf8' }).stdout ?? '';
    const section = page.getByRole('region', { name: 'Root certificate' });
    await section.getByText('Not installed').waitFor();
    await tabTo(section.getByRole('button', { name: 'Install' }), 'Install');
    await page.keyboard.press('Enter');
    await section.getByText('Trusted', { exact: true }).waitFor();
    assert.match(listed(), /Varnholt/i);

    // Installed, the focus is on the button that took Install's place.
    const focusedOn = (name) => section.getByRole('button', { name, exact: true }).evaluate((el) => el === document.activeElement);
    await within(5000, 'the focus on Remove', () => focusedOn('Remove'));
    await page.keyboard.press('Enter');
    const confirm = page.getByRole('dialog', { name: 'Remove the root certificate?' });
    await confirm.waitFor();
    // Focus starts on Cancel: Enter there keeps the certificate.
    await page.keyboard.press('Enter');
    await confirm.waitFor({ state: 'detached' });
    assert.match(listed(), /Varnholt/i);
    await section.getByRole('button', { name: 'Remove' }).click();
    await confirm.getByRole('button', { name: 'Remove' }).click();
    await section.getByText('Not installed').waitFor();
    assert.doesNotMatch(listed(), /Varnholt/i);
    await within(5000, 'the focus on Install', () => focusedOn('Install'));
  });

  test('delete-all asks with the exchange and bookmark counts, then empties the storage figures', async () => {
    const port = (await core(page, 'SettingsService', 'Get')).proxy.port;
    for (const name of ['one', 'two', 'three']) assert.equal((await curlThrough(port, `${siteUrl}/${name}`)).status, 0);
    // With the one of the port change.
    await within(10000, 'four recorded exchanges', async () => (await core(page, 'TrafficService', 'Count')) === 4);
    const listed = await core(page, 'TrafficService', 'List', [{ limit: 10 }]);
    const first = (listed.items ?? listed.exchanges ?? [])[0];
    assert.ok(first, JSON.stringify(listed).slice(0, 300));
    await core(page, 'TrafficService', 'SetBookmark', [first.id, 'red']);

    // The storage figures refresh a second after the recording.
    const recorded = page.locator('[data-figure="recorded"]');
    await within(5000, 'four in the figures', async () => (await recorded.innerText()) === '4');
    await page.getByRole('region', { name: 'Traffic', exact: true }).evaluate((section) => section.scrollIntoView({ block: 'start' }));
    await checkPage(page, 'settings-traffic-en-light', [], masks());
    const button = page.getByRole('button', { name: 'Delete all' });
    await tabTo(button, 'Delete all');
    await page.keyboard.press('Enter');
    const confirm = page.getByRole('dialog', { name: 'Delete all recorded traffic?' });
    await confirm.waitFor();
    const text = await confirm.innerText();
    assert.match(text, /4 recorded exchanges will be deleted\./);
    assert.match(text, /1 of them is bookmarked\./);
    await confirm.getByRole('button', { name: 'Delete all' }).click();
    await confirm.waitFor({ state: 'detached' });
    await within(5000, 'no recorded exchanges', async () => (await recorded.innerText()) === 'None');
    assert.equal(await core(page, 'TrafficService', 'Count'), 0);
    assert.equal(await button.isDisabled(), true);
    // The traffic page shows none of the deleted rows, not even for a moment.
    await press('1', 'Digit1', { keyCode: 49 });
    await within(3000, 'traffic', async () => (await hash()) === '#/traffic');
    assert.equal(await page.locator('.traffic-row').count(), 0);
    await page.getByText('No requests yet').waitFor();
    await press(',', 'Comma', { keyCode: 188 });
    await within(3000, 'back in settings', async () => (await hash()) === '#/settings');
  });

  test('About opens the licence agreement and the open-source notices, which filter by name and licence', async () => {
    const row = (title) => page.locator('.ruvel-settings-row', { hasText: title });
    await tabTo(row('Licence agreement').getByRole('button', { name: 'Open' }), 'the agreement');
    await page.keyboard.press('Enter');
    const agreement = page.getByRole('dialog', { name: 'Licence agreement' });
    await agreement.locator('h4').first().waitFor();
    assert.ok((await agreement.locator('h4').count()) > 5);
    await page.keyboard.press('Escape');
    await agreement.waitFor({ state: 'detached' });

    await tabTo(row('Open-source notices').getByRole('button', { name: 'Open' }), 'the notices');
    await page.keyboard.press('Enter');
    const notices = page.getByRole('dialog', { name: 'Open-source notices' });
    const items = notices.locator('.ruvel-notices__row');
    await items.first().waitFor();
    const all = await items.count();
    assert.ok(all > 3, `${all} components`);
    // Focus starts in the search: "mit" finds the MIT-licensed components by their licence.
    await page.keyboard.type('MIT');
    await within(3000, 'the filtered list', async () => (await items.count()) < all);
    for (const text of await items.allInnerTexts()) assert.match(text.toLowerCase(), /mit/);
    await items.first().click();
    await notices.locator('.ruvel-notices__text').first().waitFor();
    await items.nth(1).click();
    assert.equal(await notices.locator('.ruvel-notices__texts').count(), 1);
    await page.keyboard.press('Escape');
    await notices.waitFor({ state: 'detached' });
  });

  test('About names the commit and its date as the build recorded them, in both languages', async () => {
    const { build } = await core(page, 'SystemService', 'Info');
    const details = page.locator('.settings__build');
    if (build.commit === 'unknown') {
      // A build outside git records nothing, and the line stays out.
      await page.locator('.ruvel-settings-row', { hasText: build.version }).waitFor();
      assert.equal(await details.count(), 0);
      return;
    }
    assert.match(build.commit, /^[0-9a-f]{40}$/);
    const day = new Date(build.buildDate);
    for (const [lang, month] of [['en', 'en-GB'], ['ru', 'ru-RU']]) {
      await core(page, 'LanguageService', 'Set', [lang]);
      const expected = `${build.commit.slice(0, 12)} · `;
      await within(3000, `the ${lang} details`, async () => (await details.innerText()).startsWith(expected));
      const text = await details.innerText();
      assert.doesNotMatch(text, /unknown/);
      assert.ok(text.includes(String(day.getFullYear())), text);
      assert.ok(text.includes(day.toLocaleString(month, { month: 'short' }).replace('.', '')), `${lang}: ${text}`);
    }
    await core(page, 'LanguageService', 'Set', ['en']);
  });

  test('a recent folder that holds no workspace, then one that is gone: each says so, neither opens, and the entry can be removed', async () => {
    await core(page, 'WorkspaceService', 'Close');
    await page.locator('.welcome').waitFor();
    const folder = path.join(spaces, 'Orders API');
    const entry = page.locator('.welcome__entry', { hasText: 'Orders API' });
    const cases = [
      ['an emptied folder', () => fs.mkdirSync(folder), 'No workspace in this folder', 'В папке нет рабочего пространства'],
      ['a removed folder', () => {}, 'Folder not found', 'Папка не найдена'],
    ];
    for (const [what, leave, english, russian] of cases) {
      fs.rmSync(folder, { recursive: true, force: true });
      leave();
      // The list is read each time the page is shown.
      await core(page, 'WorkspaceService', 'Open', [path.join(spaces, 'Payments')]);
      await page.locator('.app-shell').waitFor();
      await core(page, 'WorkspaceService', 'Close');
      await entry.getByText(english, { exact: true }).waitFor();
      assert.equal(await entry.locator('.welcome__open').isDisabled(), true, what);
      await core(page, 'LanguageService', 'Set', ['ru']);
      await entry.getByText(russian, { exact: true }).waitFor();
      if (what === 'an emptied folder') {
        await checkPage(page, 'welcome-no-workspace-ru-light', [], [...masks(), page.locator('.welcome__path')]);
      }
      await core(page, 'LanguageService', 'Set', ['en']);
      await entry.getByText(english, { exact: true }).waitFor();
    }
    await tabTo(entry.getByRole('button', { name: 'Remove from list' }), 'Remove from list');
    await page.keyboard.press('Enter');
    await entry.waitFor({ state: 'detached' });
    const recent = await core(page, 'WorkspaceService', 'Recent');
    assert.equal(recent.some((w) => w.name === 'Orders API'), false);
  });

  test('the language and the theme persist across a restart', async () => {
    await core(page, 'WorkspaceService', 'Open', [path.join(spaces, 'Payments')]);
    await page.locator('.app-shell').waitFor();
    await press(',', 'Comma', { keyCode: 188 });
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    const theme = page.getByRole('radiogroup', { name: 'Theme' });
    await tabTo(theme, 'the theme');
    assert.equal(await theme.getByRole('radio', { checked: true }).innerText(), 'System');
    await page.keyboard.press('ArrowLeft');
    await within(3000, 'dark', () => page.evaluate(() => document.documentElement.dataset.theme === 'dark'));
    const language = page.getByRole('combobox', { name: 'Language' });
    await language.selectOption('ru');
    await page.getByRole('heading', { name: 'Настройки', level: 1 }).waitFor();
    await page.locator('main').evaluate((main) => (main.scrollTop = 0));
    await checkPage(page, 'settings-ru-dark', [[8, 600, '--ruvel-surface-chrome']], masks());

    await stop();
    await launch();
    await page.locator('.app-shell').waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), 'dark');
    await core(page, 'LanguageService', 'Set', ['en']);
    const settings = await core(page, 'SettingsService', 'Get');
    await core(page, 'SettingsService', 'Save', [{ ...settings, appearance: 'light' }]);
    assert.deepEqual(problems, []);
  });

  test('a page whose program stopped says so, and loads anew once the program is back', async () => {
    await core(page, 'WorkspaceService', 'Open', [path.join(spaces, 'Payments')]);
    await page.evaluate(() => (location.hash = '#/traffic'));
    await page.locator('.traffic').waitFor({ timeout: 30_000 });
    const notice = page.getByRole('alert').filter({ hasText: 'Dravo isn’t running' });
    assert.equal(await notice.count(), 0);

    await stop();
    await notice.waitFor({ timeout: 30_000 });
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), true, 'the stale page is out of reach');
    await frames(page);
    fs.mkdirSync(failureDir, { recursive: true });
    await page.screenshot({ path: path.join(failureDir, 'shell-disconnected-en-light.png') });

    // The program back on its port; its address opened in another tab gives this browser its token.
    run = start(user);
    const { url } = await run.address;
    const other = await page.context().newPage();
    await other.goto(url);
    await other.locator('.welcome, .app-shell').first().waitFor();
    await notice.waitFor({ state: 'detached', timeout: 30_000 });
    await page.locator('.welcome, .app-shell').first().waitFor({ timeout: 30_000 });
    assert.equal(await page.evaluate(() => document.getElementById('app').inert), false);
    await other.close();
  });
});
