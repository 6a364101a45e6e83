// Contrast in headless Chromium against the real core: on the traffic page (rows and the
// inspector), the settings page, the notes page and the welcome page, in both themes, every visible text reaches
// 4.5:1 (3:1 when large) and every field, switch, checkbox and chosen segment 3:1 against what
// lies behind it, measured from the computed colours.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { checkPage, core, frames, inspectContrast, switchLook } from './frontend.mjs';
import { makeUser, stop, within } from './support.mjs';
import { openTrafficPage } from './traffic_support.mjs';

const run = promisify(execFile);

describe('contrast', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let origin;
  let workspace;

  before(async () => {
    origin = http.createServer((req, res) => {
      res.writeHead(req.url === '/missing' ? 404 : req.url === '/broken' ? 500 : 200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ path: req.url, items: [1, 2], ok: true, note: null }));
    });
    await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
    let proxyPort;
    ({ browser, page, dravo, proxyPort, workspaceDir: workspace, problems } = await openTrafficPage(user, 'Orders API', { lang: 'en' }));
    fs.writeFileSync(path.join(workspace, 'notes', 'Overview.md'), '# Overview\n\nThe **orders** service, see `GET /orders`.\n\n- one\n- two\n');
    await core(page, 'ProxyService', 'Start');
    const authority = `127.0.0.1:${origin.address().port}`;
    for (const p of ['/orders', '/missing', '/items/1']) {
      await run('curl', ['-s', '-o', '/dev/null', '-x', `http://127.0.0.1:${proxyPort}`, `http://${authority}${p}`]);
    }
    await within(5000, 'three rows', async () => (await page.locator('.traffic-row').count()) === 3);
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    origin?.close();
    user.remove();
  });

  const screens = [
    ['traffic', async () => {
      await page.evaluate(() => (location.hash = '#/traffic'));
      await page.locator('.traffic-row').nth(1).click();
      await page.locator('.inspector').waitFor();
    }],
    ['settings', async () => {
      await page.evaluate(() => (location.hash = '#/settings'));
      await page.locator('[role="switch"]').first().waitFor();
    }],
    ['notes', async () => {
      await page.evaluate(() => (location.hash = '#/notes'));
      await page.locator('[role="treeitem"]', { hasText: 'Overview' }).click();
      await page.getByRole('heading', { name: 'Overview', level: 1 }).waitFor();
    }],
    // Its secondary texts and shortcut hints; the workspace opens again afterwards.
    ['welcome', async () => {
      await core(page, 'WorkspaceService', 'Close');
      await page.locator('.welcome__entry', { hasText: 'Orders API' }).waitFor();
    }],
  ];

  for (const appearance of ['light', 'dark']) {
    test(`every text and control reaches its contrast in the ${appearance} theme`, async () => {
      await switchLook(page, 'en', appearance);
      const failures = [];
      for (const [name, show] of screens) {
        await show();
        await frames(page);
        for (const failure of await page.evaluate(inspectContrast)) failures.push(`${name}: ${failure}`);
      }
      await core(page, 'WorkspaceService', 'Open', [workspace]);
      await page.locator('.app-shell').waitFor();
      assert.deepEqual(failures, []);
      assert.deepEqual(problems, []);
    });
  }

  // A switch that is off and the fields beside it, where contrast was lowest (the chosen side of
  // a segmented control is on the settings screenshots of the shell test).
  test('the settings controls in both themes and languages', async () => {
    await page.evaluate(() => (location.hash = '#/settings'));
    const off = page.locator('[role="switch"][aria-checked="false"]').first();
    await off.waitFor();
    for (const [lang, appearance] of [['en', 'light'], ['ru', 'dark']]) {
      await switchLook(page, lang, appearance);
      await off.evaluate((el) => el.scrollIntoView({ block: 'center' }));
      await checkPage(page, `contrast-settings-${lang}-${appearance}`, [], [
        page.locator('.title-bar__build'),
        page.locator('.ruvel-settings-row__hint'),
        page.locator('.proxy-section__address'),
        page.locator('.proxy-section__port'),
      ]);
    }
    await switchLook(page, 'en', 'light');
  });

  // A server error's status is the danger badge on the API client's response pane, beside its
  // history row and the coloured JSON of the answer.
  test('a failed send, its status badge, history row and JSON body, reaches its contrast in both themes', async () => {
    await page.evaluate(() => (location.hash = '#/api-client'));
    await page.locator('.client-page').waitFor();
    const tabs = await page.locator('.client-tab').count();
    await page.keyboard.press('Control+t');
    await within(5000, 'a new tab', async () => (await page.locator('.client-tab').count()) === tabs + 1);
    await within(3000, 'the caret in the URL', () => page.evaluate(() => document.activeElement?.classList.contains('editor__url')));
    await page.keyboard.type(`127.0.0.1:${origin.address().port}/broken`);
    await page.keyboard.press('Control+Enter');
    await page.locator('.response .ruvel-badge--danger', { hasText: '500' }).waitFor({ timeout: 15_000 });
    const failures = [];
    for (const appearance of ['light', 'dark']) {
      await switchLook(page, 'en', appearance);
      await frames(page);
      for (const failure of await page.evaluate(inspectContrast)) failures.push(`${appearance}: ${failure}`);
    }
    assert.deepEqual(failures, []);
  });
});
