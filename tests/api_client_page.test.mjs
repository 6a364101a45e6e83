// The requests page in headless Chromium against the real core, sending to a loopback server of
// the test's own: a new request typed and sent by keyboard, a cancelled slow send, copying and
// pasting curl commands, a captured run variable, tabs that outlive a restart without their
// secrets, the floating sidebar, the layout while a response arrives, and screenshots in both
// languages and themes.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, VIEWPORT, checkPage, codeEditorLook, core, frames, inspectContrast, launchChromium, methodId, switchLook } from './frontend.mjs';
import { makeUser, start, stop, within } from './support.mjs';

const SECRET_TOKEN = 'sekret-bearer-7f3a91';
// The number the page calls ClientService.History by (FNV-1a 32 of its full name).
const HISTORY = methodId('ClientService', 'History');
const CAPTURED = 'tok-captured-55c2e8';

// The loopback peer: /echo answers with what it received, /slow never answers on its own, /token
// gives a token inside an array.
function startPeer() {
  const seen = [];
  const held = new Set();
  const server = http.createServer((req, res) => {
    let body = '';
    req.on('data', (chunk) => (body += chunk));
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      if (req.url.startsWith('/slow')) {
        held.add(res);
        res.on('close', () => held.delete(res));
        return;
      }
      res.setHeader('Content-Type', 'application/json');
      res.setHeader('X-Peer', 'loopback');
      if (req.url.startsWith('/token')) {
        res.end(JSON.stringify({ items: [{ access_token: CAPTURED }] }));
        return;
      }
      res.end(JSON.stringify({ echoed: true, method: req.method, path: req.url, body }));
    });
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({
        port: server.address().port,
        seen,
        close: () => {
          for (const res of held) res.destroy();
          server.closeAllConnections?.();
          return new Promise((done) => server.close(done));
        },
      }),
    );
  });
}

describe('the requests page', () => {
  const user = makeUser();
  const problems = [];
  let run;
  let browser;
  let page;
  let peer;
  let origin;
  let workspace;
  let profile;

  // What the page and the core say over the bridge: the page's calls by method number and the
  // names of the core's events, in order.
  const bridge = [];
  async function launch() {
    ({ browser, page } = await launchChromium(profile));
    page.on('websocket', (socket) => {
      const note = (payload) => {
        try {
          const message = JSON.parse(payload);
          if (message.type === 'call') bridge.push({ call: message.method });
          else if (message.type === 'event') bridge.push({ event: message.name });
        } catch {
          // not a bridge message
        }
      };
      socket.on('framesent', (frame) => note(frame.payload));
      socket.on('framereceived', (frame) => note(frame.payload));
    });
    page.on('pageerror', (error) => problems.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error' || message.type() === 'warning') problems.push(`console: ${message.text()}`);
    });
  }

  async function openPage() {
    const { url } = await run.address;
    origin = new URL(url).origin;
    await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    await page.goto(url);
    await page.locator('.app-shell').waitFor();
    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
  }

  const urlField = () => page.locator('.editor__url');
  const activeTab = () => page.locator('.client-tab--active');

  async function newRequestTo(pathname) {
    const before = await page.locator('.client-tab').count();
    await page.keyboard.press('Control+t');
    await within(5000, 'a new tab', async () => (await page.locator('.client-tab').count()) === before + 1);
    await within(3000, 'the caret in the URL', () => page.evaluate(() => document.activeElement?.classList.contains('editor__url')));
    await page.keyboard.type(`localhost:${peer.port}${pathname}`);
  }

  before(async () => {
    peer = await startPeer();
    profile = fs.mkdtempSync(path.join(user.root, 'chromium-'));
    run = start(user);
    await launch();
    const { url } = await run.address;
    await page.goto(url);
    await page.locator('.welcome').waitFor();
    await core(page, 'LanguageService', 'Set', ['en']);
    workspace = await core(page, 'WorkspaceService', 'Create', [user.root, 'Orders API']);
    await openPage();
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    await peer?.close();
    user.remove();
  });

  test('a request typed and sent by keyboard shows its response and joins the history', async () => {
    await page.getByText('No request open').waitFor();
    await newRequestTo('/echo?page=2&q=a+b');
    // Layout shifts from here on, while the response arrives, are summed.
    await page.evaluate(() => {
      window.__shift = 0;
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) if (!entry.hadRecentInput) window.__shift += entry.value;
      }).observe({ type: 'layout-shift' });
    });
    await page.keyboard.press('Control+Enter');
    const response = page.locator('.response');
    await response.locator('.response__status', { hasText: '200 OK' }).waitFor({ timeout: 15_000 });
    await response.locator('.timing-bar, [class*="timing"]').first().waitFor();
    // The body first, then the headers.
    await response.getByText('echoed', { exact: false }).first().waitFor();
    assert.equal(peer.seen.at(-1).url, '/echo?page=2&q=a%20b');
    await response.getByRole('tab', { name: /Headers/ }).click();
    await response.getByText('X-Peer', { exact: false }).first().waitFor();
    const history = page.locator('.history__row');
    await within(5000, 'the history entry', async () => (await history.count()) === 1);
    assert.match(await history.first().textContent(), /GET\s*localhost.*200/s);
    // The query became rows: page = 2 and q = a b.
    const keys = await page.locator('.kv__key').evaluateAll((els) => els.map((e) => e.value));
    const values = await page.locator('.kv__value').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(keys, ['page', 'q']);
    assert.deepEqual(values, ['2', 'a b']);
    await frames(page);
    const shift = await page.evaluate(() => window.__shift);
    assert.ok(shift < 0.01, `layout shift ${shift}`);
  });

  test('copying as cURL puts the rendered command on the clipboard', async () => {
    const ua = peer.seen.at(-1).headers['user-agent'];
    await page.getByRole('button', { name: 'Copy as cURL' }).focus();
    await page.keyboard.press('Enter');
    await page.getByRole('button', { name: 'Copied' }).waitFor();
    const text = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(
      text,
      [`curl 'http://localhost:${peer.port}/echo?page=2&q=a%20b'`, `-H 'User-Agent: ${ua}'`, '-L', '--max-time 30'].join(' \\\n  '),
    );
  });

  test('a Chromium "Copy as cURL (bash)" command pasted into the URL becomes the request', async () => {
    const command = [
      `curl 'http://localhost:${peer.port}/echo' \\`,
      `  -H 'accept: application/json' \\`,
      `  -H 'content-type: application/json' \\`,
      `  -H 'x-trace: abc' \\`,
      `  --data-raw '{"name":"Ann"}'`,
    ].join('\n');
    await urlField().focus();
    await urlField().evaluate((el, text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      el.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, command);
    await within(5000, 'the parsed method', () => page.evaluate(() => document.querySelector('.editor__method')?.value === 'POST'));
    await within(3000, 'the parsed URL', async () => (await urlField().inputValue()) === `http://localhost:${peer.port}/echo`);
    await page.getByRole('tab', { name: /Headers/ }).first().click();
    const headers = await page.locator('.kv__key').evaluateAll((els) => els.map((e) => e.value));
    assert.deepEqual(headers.map((h) => h.toLowerCase()).sort(), ['accept', 'content-type', 'x-trace']);
    await page.getByRole('tab', { name: /Body/ }).first().click();
    assert.equal(await page.locator('.editor__code').inputValue(), '{"name":"Ann"}');
    await page.keyboard.press('Control+Enter');
    await within(15_000, 'the posted body', () => peer.seen.at(-1)?.method === 'POST' && peer.seen.at(-1).body === '{"name":"Ann"}');
    // The JSON body is highlighted in both themes, and shown plain once it is too long for it.
    const body = page.locator('.editor__code');
    for (const appearance of ['dark', 'light']) {
      await switchLook(page, 'en', appearance);
      await frames(page);
      assert.deepEqual(await body.evaluate(codeEditorLook), { copy: '{"name":"Ann"}', aligned: true, keys: true, hidden: true }, appearance);
    }
    await body.fill(`{"name":"${'a'.repeat(204_800)}"}`);
    await frames(page);
    assert.deepEqual(await body.evaluate(codeEditorLook), { copy: null, aligned: false, keys: false, hidden: false });
    await body.fill('{"name":"Ann"}');
  });

  test('a slow send is cancelled from the keyboard', async () => {
    await newRequestTo('/slow');
    await page.keyboard.press('Control+Enter');
    await page.getByText('Sending request…').waitFor();
    await within(10_000, 'the peer to hold it', () => peer.seen.some((s) => s.url === '/slow'));
    const sentAt = bridge.length;
    await page.keyboard.press('Control+Enter');
    await page.locator('.response__error', { hasText: 'Request canceled' }).waitFor({ timeout: 10_000 });
    const send = page.getByRole('button', { name: 'Send', exact: true });
    await send.waitFor();
    assert.equal(await send.getAttribute('title'), 'Send (Ctrl+Enter)');
    // The cancelled send is stored a moment after its answer: the history still shows it on top,
    // read once, when the core says it is stored.
    await page.getByRole('radio', { name: 'History' }).click();
    await within(30_000, 'the cancelled send on top of the history', async () => /\/slow/.test((await page.locator('.history__row').first().textContent()) ?? ''));
    const after = bridge.slice(sentAt);
    const stored = after.findIndex((m) => m.event === 'client:history-stored');
    assert.ok(stored >= 0, 'the core tells the page that the send is stored');
    const reads = after.flatMap((m, i) => (m.call === HISTORY ? [i] : []));
    assert.equal(reads.length, 1, `History read ${reads.length} times after the cancel`);
    assert.ok(reads[0] > stored, 'History is read after the exchange is stored');
    await page.getByRole('radio', { name: 'Collections' }).click();
  });

  test('"Create environment" puts the caret in the new name; saved from the keyboard, the focus stays on Save and Escape closes the dialog', async () => {
    await page.locator('.client-page__tools').getByRole('button', { name: 'Environments', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Environments' });
    await dialog.getByRole('button', { name: 'Create environment' }).click();
    await within(30_000, 'the caret in the new name', () =>
      page.evaluate(() => document.activeElement?.classList.contains('envs__input') && document.activeElement.value === 'Environment 1'),
    );
    await page.keyboard.press('End');
    await page.keyboard.type(' A');
    const save = dialog.getByRole('button', { name: 'Save', exact: true });
    await save.focus();
    await page.keyboard.press('Enter');
    await within(10_000, 'the environment saved', async () => (await core(page, 'ClientService', 'Environments'))[0]?.name === 'Environment 1 A');
    // Nothing is left to save, and the button keeps the focus while it is off. It is off while the
    // save is on its way too (busy), with the edits not yet the saved version.
    await within(5000, 'Save off', async () => (await save.getAttribute('aria-disabled')) === 'true' && (await save.getAttribute('aria-busy')) === null);
    assert.equal(await save.evaluate((el) => el === document.activeElement), true, 'the focus on Save');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    await core(page, 'ClientService', 'DeleteEnvironment', [(await core(page, 'ClientService', 'Environments'))[0].id]).catch(() => {});
    await urlField().focus();
  });

  test('Ctrl+S saves into a collection, Ctrl+W closes a saved tab at once and asks for an unsaved one', async () => {
    await page.keyboard.press('Control+s');
    const dialog = page.getByRole('dialog', { name: 'Save to collection' });
    await dialog.waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('save-dialog__name')), true);
    await page.keyboard.type('Slow one');
    await page.keyboard.press('Enter');
    await dialog.waitFor({ state: 'detached' });
    await activeTab().locator('.client-tab__name', { hasText: 'Slow one' }).waitFor();
    assert.equal(await activeTab().locator('.client-tab__close--dirty').count(), 0);
    const tree = await core(page, 'ClientService', 'Tree');
    assert.ok(tree.some((n) => n.name === 'Slow one' && n.kind === 'request'), JSON.stringify(tree));
    const tabs = await page.locator('.client-tab').count();
    await page.keyboard.press('Control+w');
    await within(3000, 'the closed tab', async () => (await page.locator('.client-tab').count()) === tabs - 1);

    // The pasted request has no file: closing it asks first, and Cancel keeps it.
    await page.keyboard.press('Control+w');
    const prompt = page.getByRole('dialog', { name: 'Save changes?' });
    await prompt.getByText('has changes that aren’t saved to the collection').waitFor();
    await page.keyboard.press('Escape');
    await prompt.waitFor({ state: 'detached' });
    assert.equal(await page.locator('.client-tab').count(), tabs - 1);
  });

  test('Ctrl+Enter sends the open request with the focus in the collections tree, as the empty response says', async () => {
    const row = page.locator('.collection-tree__list [role="treeitem"]', { hasText: 'Slow one' });
    await row.focus();
    await page.keyboard.press('Enter');
    await activeTab().locator('.client-tab__name', { hasText: 'Slow one' }).waitFor();
    await page.getByText('Press Ctrl+Enter to send the request.').waitFor();
    await row.focus();
    const seen = peer.seen.length;
    await page.keyboard.press('Control+Enter');
    await page.getByText('Sending request…').waitFor();
    await within(10_000, 'the send from the tree', () => peer.seen.slice(seen).some((s) => s.url === '/slow'));
    // The row keeps the focus: the keys sent the request instead of opening the row again.
    assert.equal(await row.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press('Control+Enter');
    await page.locator('.response__error', { hasText: 'Request canceled' }).waitFor({ timeout: 10_000 });
    const tabs = await page.locator('.client-tab').count();
    await page.keyboard.press('Control+w');
    await within(3000, 'the closed tab', async () => (await page.locator('.client-tab').count()) === tabs - 1);
  });

  test('a captured value shows under “This run” and is gone once the workspace is reopened', async () => {
    await newRequestTo('/token');
    await page.getByRole('tab', { name: /After response/ }).click();
    await page.getByRole('button', { name: 'Add rule' }).click();
    await within(3000, 'the caret in the path', () => page.evaluate(() => document.activeElement?.classList.contains('captures__path')));
    await page.keyboard.type('items[0].access_token');
    await page.keyboard.press('Tab');
    await page.keyboard.type('token');
    // The secret tool, by keyboard.
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Control+Enter');
    const button = page.locator('.run-vars__button');
    await button.waitFor({ timeout: 15_000 });
    assert.match(await button.textContent(), /This run\s*1/);
    await page.locator('.captures__value', { hasText: '••••••••' }).waitFor();
    await button.click();
    await page.locator('.run-vars__item', { hasText: 'token' }).waitFor();
    assert.equal(await page.locator('.run-vars__panel', { hasText: CAPTURED }).count(), 0);
    await page.keyboard.press('Escape');
    await page.locator('.run-vars__panel').waitFor({ state: 'detached' });

    await core(page, 'WorkspaceService', 'Close');
    await page.locator('.welcome').waitFor();
    await core(page, 'WorkspaceService', 'Open', [workspace.directory]);
    await page.locator('.app-shell').waitFor();
    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-tab').first().waitFor();
    // The sidebar comes back on the list it was left on: the history is asked for.
    await page.getByRole('radio', { name: 'History' }).click();
    // The page has read the history and the run variables together by the time the history shows.
    await page.locator('.history__row').first().waitFor();
    await page.getByRole('tab', { name: /After response/ }).click();
    await page.locator('.captures__value', { hasText: 'Send to see the value' }).waitFor();
    assert.equal(await page.locator('.run-vars__button').count(), 0);
  });

  test('unsaved tabs survive a restart without responses or secrets', async () => {
    const tabs = await page.locator('.client-tab').count();
    await page.locator('.client-tab').first().click();
    await page.getByRole('tab', { name: /^Auth/ }).click();
    await page.locator('.editor__form select').first().selectOption('bearer');
    await page.locator('.editor__form input').first().fill(SECRET_TOKEN);
    // Tabs are written a moment after an edit: wait for the write that left the typed token out.
    await within(5000, 'the stored tabs', () =>
      page.evaluate(() =>
        Object.keys(localStorage).some((k) => {
          const stored = k.startsWith('varnholt.client.tabs.') ? localStorage.getItem(k) : '';
          return stored.includes('"bearer"') && stored.includes('"redacted":true');
        }),
      ),
    );

    await browser.close();
    await stop(run);
    const stored = spawnSync('grep', ['-r', '-l', '-a', SECRET_TOKEN, profile]);
    assert.equal(stored.stdout.toString(), '', 'the browser profile holds the token');
    const captured = spawnSync('grep', ['-r', '-l', '-a', CAPTURED, profile]);
    assert.equal(captured.stdout.toString(), '', 'the browser profile holds the captured value');

    run = start(user);
    await launch();
    await openPage();
    await within(10_000, 'the restored tabs', async () => (await page.locator('.client-tab').count()) === tabs);
    assert.equal(await page.locator('.response__status').count(), 0);
    await page.getByText('No response yet').waitFor();
    await page.locator('.client-tab').first().click();
    await page.getByText('Secret fields weren’t kept when Dravo was closed.', { exact: false }).waitFor();
    await page.getByRole('tab', { name: /^Auth/ }).click();
    assert.equal(await page.locator('.editor__form input').first().inputValue(), '');
  });

  test('marking a variable secret refreshes an open response masked', async () => {
    const env = await core(page, 'ClientService', 'SaveEnvironment', [
      { id: '', name: 'Local', variables: [{ key: 'marker', value: 'plain-marker-4242', enabled: true, secret: false }] },
    ]);
    await core(page, 'ClientService', 'SetActiveEnvironment', [env.id]);
    // The environment file written by the core reaches the page as a file change.
    await within(10_000, 'the active environment', () =>
      page.evaluate(() => document.querySelector('.client-page__environment')?.selectedOptions[0]?.textContent === 'Local'),
    );
    await page.getByRole('button', { name: 'Environments' }).click();
    const dialog = page.getByRole('dialog', { name: 'Environments' });
    await dialog.locator('.envs__var-key').first().waitFor();
    assert.equal(await dialog.locator('.envs__var-key').first().inputValue(), 'marker');
    // The empty last row's fields are named alike.
    await dialog.getByRole('textbox', { name: 'New row’s key', exact: true }).waitFor();
    await dialog.getByRole('textbox', { name: 'New row’s value', exact: true }).waitFor();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    // "{{" offers the variables; Enter takes one and closes the braces.
    await newRequestTo('/echo?m={{mar');
    await page.getByRole('option', { name: /marker/ }).waitFor();
    await page.keyboard.press('Enter');
    assert.equal(await urlField().inputValue(), `localhost:${peer.port}/echo?m={{marker}}`);
    await page.keyboard.press('Control+Enter');
    const response = page.locator('.response');
    await response.locator('.response__status', { hasText: '200 OK' }).waitFor({ timeout: 15_000 });
    await response.getByRole('tab', { name: /Body/ }).click();
    await response.getByText('plain-marker-4242', { exact: false }).first().waitFor();
    await core(page, 'ClientService', 'SaveEnvironment', [
      { ...env, variables: [{ key: 'marker', value: 'plain-marker-4242', enabled: true, secret: true }] },
    ]);
    await within(15_000, 'the masked response', async () => (await response.getByText('plain-marker-4242', { exact: false }).count()) === 0);
    await response.getByText('••••••••', { exact: false }).first().waitFor();
  });

  test('the page in both languages and both themes', async () => {
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.locator('.client-tab').first().click();
    await page.getByRole('tab', { name: /^Parameters/ }).click();
    // Long history paths end in an ellipsis (their tooltip holds them whole): the collections view.
    await page.getByRole('radio', { name: 'Collections' }).click();
    const samples = [
      [300, 680, '--ruvel-surface-chrome'],
      [1000, 345, '--ruvel-surface-base'],
    ];
    const masks = [page.locator('.response'), page.locator('.editor__url')];
    const low = [];
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await page.mouse.move(600, 20);
      await page.evaluate(() => document.activeElement?.blur());
      await checkPage(page, `api-client-${lang}-${appearance}`, samples, masks);
      for (const failure of await page.evaluate(inspectContrast)) low.push(`${lang}-${appearance}: ${failure}`);
    }
    assert.deepEqual(low, []);
    await switchLook(page, 'en', 'light');
    await page.setViewportSize(VIEWPORT);
  });

  test('at 700 px the sidebar floats and Escape closes it', async () => {
    await page.setViewportSize({ width: 900, height: 640 });
    await within(3000, 'the floating page', () => page.evaluate(() => !!document.querySelector('.client-page--floating')));
    const sidebar = page.locator('.client-page__sidebar');
    assert.equal(await sidebar.isVisible(), false);
    const toggle = page.locator('.client-page__toggle');
    await toggle.focus();
    await page.keyboard.press('Enter');
    await sidebar.waitFor();
    assert.equal(await sidebar.evaluate((el) => getComputedStyle(el).position), 'absolute');
    await page.keyboard.press('Escape');
    await sidebar.waitFor({ state: 'hidden' });
    assert.equal(await page.evaluate(() => document.activeElement?.classList.contains('client-page__toggle')), true);
    await page.setViewportSize(VIEWPORT);
    assert.deepEqual(problems, []);
  });
  test('secrets typed into the address come back masked in every form the address gave them', async () => {
    const env = await core(page, 'ClientService', 'SaveEnvironment', [
      {
        id: '',
        name: 'Address secrets',
        variables: [
          { key: 'pw', value: 'PW x/y+z@1', enabled: true, secret: true },
          { key: 'amp', value: 'amp&hash#Secret2', enabled: true, secret: true },
        ],
      },
    ]);
    await core(page, 'ClientService', 'SetActiveEnvironment', [env.id]);
    await within(10_000, 'the active environment', () =>
      page.evaluate(() => document.querySelector('.client-page__environment')?.selectedOptions[0]?.textContent === 'Address secrets'),
    );
    await newRequestTo('/echo/{{p');
    await page.getByRole('option', { name: /^pw/ }).waitFor();
    await page.keyboard.press('Enter');
    await page.keyboard.type('?h={{am');
    await page.getByRole('option', { name: /^amp/ }).waitFor();
    await page.keyboard.press('Enter');
    assert.equal(await urlField().inputValue(), `localhost:${peer.port}/echo/{{pw}}?h={{amp}}`);
    await page.keyboard.press('Control+Enter');
    const response = page.locator('.response');
    await response.locator('.response__status', { hasText: '200 OK' }).waitFor({ timeout: 15_000 });
    // The peer got the values in clear, the path's as the address carries it (a blank escaped).
    assert.equal(peer.seen.at(-1).url, '/echo/PW%20x/y+z@1?h=amp%26hash%23Secret2');
    await response.getByRole('tab', { name: /Body/ }).click();
    await response.getByText('••••••••', { exact: false }).first().waitFor();
    const shown = await page.evaluate(() => document.body.innerText);
    for (const form of ['PW%20x', 'PW x', 'PW+x', 'amp&hash', 'amp%26hash', '%E2%80%A2']) {
      assert.ok(!shown.includes(form), `the page shows ${form}`);
    }
    assert.deepEqual(problems, []);
  });
});
