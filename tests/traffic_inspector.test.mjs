// The inspector's actions in headless Chromium against the real core: "cURL" by keyboard copies a
// command that bash and the real curl run against the same loopback server for the same answer
// (a text body with quotes and a binary one piped through printf), "To Requests" opens the
// request as a tab of the requests page, and "Create mock" says which response chaos left to
// make a mock from, or does nothing when it left none; in Russian too.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import en from '../resources/l10n/en.json' with { type: 'json' };
import ru from '../resources/l10n/ru.json' with { type: 'json' };
import { core, inspectContrast, switchLook, tabTo } from './frontend.mjs';
import { makeUser, stop, within } from './support.mjs';
import { curlThroughProxy, openTrafficPage } from './traffic_support.mjs';

const run = promisify(execFile);
const env = { PATH: process.env.PATH };
const TEXT_BODY = `{"item":"tea","note":"it's 100% \\"green\\""}`;
// A leading "-", a quote, a percent sign, a backslash, NUL and bytes above 0x7F.
const BINARY_BODY = Buffer.from([0x2d, 0x27, 0x25, 0x5c, 0x00, 0x01, 0x7f, 0xff, 0x41, 0x0a]);

// The upstream answers every request with what it received.
function startOrigin() {
  const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('end', () => {
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(
        JSON.stringify({
          method: req.method,
          url: req.url,
          trace: req.headers['x-trace'] ?? null,
          type: req.headers['content-type'] ?? null,
          body: Buffer.concat(chunks).toString('base64'),
        }),
      );
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

describe('the inspector’s actions', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let origin;
  let authority;
  let proxyPort;
  const answers = new Map();

  const inspector = () => page.getByRole('region', { name: /^(Exchange|Обмен)$/ });
  const row = (pathname) =>
    page.locator('.traffic-row', { has: page.locator('.traffic-row__path', { hasText: new RegExp(`^${pathname.replace(/[?.]/g, '\\$&')}$`) }) });
  const createMock = () => inspector().locator('.inspector__create-mock');

  async function select(pathname) {
    await row(pathname).click({ position: { x: 10, y: 10 } });
    await within(30_000, `${pathname} in the inspector`, async () => (await inspector().locator('.inspector__url').innerText()).endsWith(pathname));
  }

  async function openTraffic() {
    await page.evaluate(() => (location.hash = '#/traffic'));
    await page.locator('.traffic').waitFor();
  }

  before(async () => {
    origin = await startOrigin();
    authority = `127.0.0.1:${origin.address().port}`;
    ({ browser, page, dravo, proxyPort, problems } = await openTrafficPage(user, 'Tea API'));
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(page.url()).origin });
    await page.getByRole('button', { name: 'Start proxy' }).click();
    await page.getByText(`Listening on 127.0.0.1:${proxyPort}`).waitFor();
    const binaryFile = path.join(user.root, 'body.bin');
    fs.writeFileSync(binaryFile, BINARY_BODY);
    const through = (args) => run('curl', ['-sS', '--max-time', '60', '-x', `http://127.0.0.1:${proxyPort}`, ...args], { env });
    const sent = {
      '/orders?page=2': ['-H', `X-Trace: a'b "c"`, '-H', 'Content-Type: application/json', '--data-raw', TEXT_BODY],
      '/upload': ['-X', 'PUT', '--data-binary', `@${binaryFile}`],
    };
    for (const [pathname, args] of Object.entries(sent)) answers.set(pathname, (await through([...args, `http://${authority}${pathname}`])).stdout);
    await within(30_000, 'both rows', async () => (await page.locator('.traffic-row').count()) === 2);
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    origin?.close();
    user.remove();
  });

  test('“cURL” by keyboard copies a command that gets the same answer from the server', async () => {
    for (const pathname of ['/orders?page=2', '/upload']) {
      await select(pathname);
      await page.evaluate(() => navigator.clipboard.writeText(''));
      const button = inspector().getByRole('button', { name: 'cURL', exact: true });
      await tabTo(page, button, 'the cURL button');
      await page.keyboard.press('Enter');
      await inspector().getByRole('status').filter({ hasText: 'Copied as a cURL command.' }).waitFor();
      const command = await page.evaluate(() => navigator.clipboard.readText());
      if (pathname === '/upload') assert.match(command, /^printf '\\055\\047%%\\134\\000/, command);
      // No proxy in the environment: bash and curl reach the server straight.
      const { stdout } = await run('bash', ['-c', command], { env });
      assert.deepEqual(JSON.parse(stdout), JSON.parse(answers.get(pathname)), command);
    }
  });

  test('“To Requests” opens the request as a tab with its method, URL, headers and body', async () => {
    await openTraffic();
    await select('/orders?page=2');
    await inspector().getByRole('button', { name: 'To Requests' }).press('Enter');
    const editor = page.getByRole('region', { name: 'Request' });
    await editor.waitFor();
    // Like every new request it starts with the caret in its URL.
    await within(30_000, 'the caret in the URL', () => page.evaluate(() => document.activeElement?.classList.contains('editor__url')));
    assert.equal(await editor.getByLabel('Method').inputValue(), 'POST');
    assert.match(await editor.locator('.editor__url').inputValue(), new RegExp(`^http://${authority.replace(/\./g, '\\.')}/orders(\\?page=2)?$`));
    await editor.getByRole('tab', { name: /^Headers/ }).click();
    const trace = editor.locator('.kv input[value="X-Trace"]');
    await trace.waitFor();
    const values = await editor.locator('.kv').evaluate((table) => [...table.querySelectorAll('input')].map((i) => i.value));
    assert.equal(values[values.indexOf('X-Trace') + 1], `a'b "c"`);
    await editor.getByRole('tab', { name: /^Body/ }).click();
    assert.equal(await editor.getByRole('textbox', { name: 'Request body' }).inputValue(), TEXT_BODY);
  });

  test('“Create mock” says what chaos left to make a mock from, and does nothing when it left no response', async () => {
    const profile = (await core(page, 'ChaosService', 'Create', ['Inspector'])).profile;
    const rules = {
      '/chaos/drop': (r) => (r.network = { ...r.network, enabled: true, probability: 100, kinds: ['drop'], moment: 'before' }),
      '/chaos/early': (r) => (r.errors = { ...r.errors, enabled: true, probability: 100, codes: [503], moment: 'before' }),
      '/chaos/late': (r) => (r.errors = { ...r.errors, enabled: true, probability: 100, codes: [503], moment: 'after' }),
    };
    for (const [pathname, set] of Object.entries(rules)) {
      const rule = await core(page, 'ChaosService', 'NewRule');
      Object.assign(rule, { enabled: true, path: pathname });
      rule.delay.enabled = false;
      set(rule);
      assert.equal((await core(page, 'ChaosService', 'SaveRule', [profile.id, rule])).problem, null);
    }
    await core(page, 'ChaosService', 'SetActive', [profile.id]);
    assert.equal((await core(page, 'ChaosService', 'SetEnabled', [true])).enabled, true);
    for (const pathname of Object.keys(rules)) await curlThroughProxy(proxyPort, `http://${authority}${pathname}`);
    await core(page, 'ChaosService', 'SetEnabled', [false]);
    await openTraffic();
    await within(30_000, 'the chaos rows', async () => (await page.locator('.traffic-row').count()) === 5);

    const hints = {
      '/upload': 'traffic.inspector.create-mock-hint',
      '/chaos/late': 'traffic.inspector.create-mock-server-hint',
      '/chaos/early': 'traffic.inspector.create-mock-before-hint',
      '/chaos/drop': 'traffic.inspector.create-mock-no-response-hint',
    };
    for (const [pathname, key] of Object.entries(hints)) {
      await select(pathname);
      await within(30_000, `the hint of ${pathname}`, async () => (await createMock().getAttribute('title')) === en[key]);
      assert.equal(await createMock().getAttribute('aria-disabled'), pathname === '/chaos/drop' ? 'true' : null, pathname);
    }

    // In Russian, with the contrast of the page in both themes.
    for (const appearance of ['dark', 'light']) {
      await switchLook(page, 'ru', appearance);
      await within(30_000, 'the Russian hint', async () => (await createMock().getAttribute('title')) === ru['traffic.inspector.create-mock-no-response-hint']);
      for (const key of ['traffic.inspector.curl', 'traffic.inspector.to-requests', 'traffic.inspector.create-mock']) {
        await inspector().getByRole('button', { name: ru[key], exact: true }).waitFor();
      }
      assert.deepEqual(await page.evaluate(inspectContrast), [], `ru ${appearance}: contrast`);
    }
    await inspector().getByRole('button', { name: 'cURL', exact: true }).click();
    await inspector().getByRole('status').filter({ hasText: ru['traffic.inspector.curl-copied'] }).waitFor();
    await switchLook(page, 'en', 'light');

    // The inert button creates nothing; the next one makes its mock and opens the mocks page.
    await createMock().focus();
    await page.keyboard.press('Enter');
    await select('/chaos/early');
    await createMock().click();
    await page.locator('.mocks-page').waitFor();
    const made = await within(30_000, 'the mock', async () => {
      const mocks = await core(page, 'MocksService', 'List');
      return mocks?.length ? mocks : undefined;
    });
    assert.deepEqual(
      made.map((m) => m.path),
      ['/chaos/early'],
    );
    assert.deepEqual(problems, []);
  });
});
