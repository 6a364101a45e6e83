// The request log of a mock server that clients send very long queries, in headless Chromium
// against the real core, node's http as the client: 500 requests of 900 KB queries while the page
// listens leave the page connected, the log's answer small and the program's memory where it was;
// each row shows the start of its query with the "cut" mark, and so does the opened request. A cut
// path keeps its percent escapes whole and is never filled into an endpoint made from it.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { after, before, describe, test } from 'node:test';

import { core, openProgram } from './frontend.mjs';
import { freePort, makeUser, stop, within } from './support.mjs';

const REQUESTS = 500;
const QUERY = `q=${'x'.repeat(900_000)}`;

describe('a request log of very long queries', () => {
  const user = makeUser();
  // The sanitizer's quarantine holds freed blocks for a while: kept small, the memory the program
  // lets go shows in its resident size.
  user.env.ASAN_OPTIONS = [user.env.ASAN_OPTIONS, 'quarantine_size_mb=8'].filter(Boolean).join(':');
  let problems = [];
  let dravo;
  let browser;
  let page;
  let server;
  let socket = null;

  const residentMiB = () => Number(/^VmRSS:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${dravo.child.pid}/status`, 'utf8'))[1]) / 1024;
  const send = (pathname) =>
    new Promise((resolve, reject) => {
      const request = http.get({ host: '127.0.0.1', port: server.port, path: pathname, agent: false }, (response) => {
        response.resume();
        response.on('end', () => resolve(response.statusCode));
      });
      request.on('error', reject);
    });
  // The size of the log's answer as the page receives it.
  const hitsAnswerBytes = () =>
    page.evaluate(async () => {
      const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
      const { transport } = await import(link.href);
      return JSON.stringify(await transport().call('MockServerService', 'Hits', [])).length;
    });
  const openLog = async () => {
    await page.evaluate((id) => (location.hash = `#/mock-servers?server=${id}`), server.id);
    await page.getByRole('tab', { name: /Request log/ }).click();
  };

  before(async () => {
    ({ browser, page, run: dravo, problems } = await openProgram(user, { lang: 'en', workspace: 'Shop', shown: '.app-shell' }));
    // The page's socket of the moment: one that closes while the page stays is the fault.
    page.on('websocket', (ws) => {
      const current = { closed: false };
      socket = current;
      ws.on('close', () => (current.closed = true));
    });
    await page.reload();
    await page.locator('.app-shell').waitFor();
    const created = await core(page, 'MockServerService', 'Create', ['Search']);
    server = await core(page, 'MockServerService', 'Update', [created.id, 'Search', await freePort()]);
    const draft = await core(page, 'MockServerService', 'NewEndpoint');
    const fields = { name: 'Find', path: '/find', headers: [{ name: 'Content-Type', value: 'text/plain' }], body: { mode: 'text', text: 'found' } };
    assert.ok((await core(page, 'MockServerService', 'SaveEndpoint', [server.id, { ...draft, ...fields, id: '' }])).endpoints);
    assert.equal((await core(page, 'MockServerService', 'Start', [server.id])).running, true);
    assert.equal(await send('/find'), 200);
    await openLog();
    await page.locator('.journal__row').first().waitFor();
  });

  after(async () => {
    if (server) await core(page, 'MockServerService', 'Stop', [server.id]).catch(() => {});
    await browser?.close();
    await stop(dravo);
    user.remove();
  });

  // The log keeps the newest 500 of the 501 requests with the first one.
  test('500 hits of 900 KB queries leave the page connected, the answer small and the memory as it was', async () => {
    const before = residentMiB();
    for (let sent = 0; sent < REQUESTS; sent += 4) {
      const statuses = await Promise.all([0, 1, 2, 3].map(() => send(`/find?${QUERY}`)));
      assert.deepEqual(statuses, [200, 200, 200, 200]);
    }
    await page.locator('.journal__count', { hasText: 'The newest 500 of 501 requests' }).waitFor({ timeout: 60_000 });
    assert.equal(socket.closed, false, 'the page kept its connection while the hits came');

    // The log asked again, as a reload does.
    await page.reload();
    await openLog();
    await page.locator('.journal__count', { hasText: 'The newest 500 of 501 requests' }).waitFor();
    const bytes = await hitsAnswerBytes();
    assert.ok(bytes < 4 * 1024 * 1024, `the log's answer is ${bytes} bytes`);
    assert.equal(socket.closed, false, 'the page kept its connection while the log loaded');
    await within(20_000, 'the memory of the requests let go', async () => residentMiB() - before < 100);

    const row = page.locator('.journal__row').first();
    const shown = await row.locator('.journal__path').innerText();
    assert.ok(shown.startsWith('/find?q=xxx'), shown.slice(0, 20));
    assert.ok(shown.length <= '/find?'.length + 4096, `the row shows ${shown.length} characters`);
    const mark = row.locator('.journal__cut');
    assert.equal(await mark.innerText(), 'cut');
    assert.ok(await mark.isVisible(), 'the mark stands in the row beside the long path');
    assert.equal(await mark.getAttribute('title'), 'The method, path or query of this request was too long: the log keeps only its start.');

    await row.click();
    const detail = page.locator('.journal__response .journal__cut-detail');
    assert.equal(await detail.innerText(), 'cut The method, path or query of this request was too long: the log keeps only its start.');
    await within(10_000, 'the kept answer', async () => (await page.locator('.journal__response .journal__text').innerText()) === 'found');

    await core(page, 'LanguageService', 'Set', ['ru']);
    await page.getByText('Метод, путь или строка запроса оказались слишком длинными: журнал хранит только их начало.').waitFor();
    await core(page, 'LanguageService', 'Set', ['en']);
    assert.deepEqual(problems, []);
  });

  // The cut never ends inside a percent escape, and an endpoint made from a cut request leaves
  // its path to the user, saying why.
  test('a cut path keeps whole escapes and is not filled into a new endpoint', async () => {
    const long = `/${'a'.repeat(4093)}%41${'b'.repeat(100)}`;
    assert.equal(await send(long), 404);
    const row = page.locator('.journal__row').first();
    const shown = await within(10_000, 'the cut request in the log', async () => {
      const text = await row.locator('.journal__path').innerText();
      return text.startsWith('/aaa') ? text : null;
    });
    assert.equal(shown, `/${'a'.repeat(4093)}`);
    assert.equal(await row.locator('.journal__cut').innerText(), 'cut');

    await row.getByRole('button', { name: 'Create endpoint' }).click();
    const notice = page.getByText('The log kept only the start of this request, so the endpoint’s path isn’t filled in: enter it.');
    await notice.waitFor();
    assert.equal(await page.getByRole('textbox', { name: 'Path' }).inputValue(), '');
    await core(page, 'LanguageService', 'Set', ['ru']);
    await page.getByText('Журнал сохранил только начало этого запроса, поэтому путь эндпоинта не заполнен: введите его.').waitFor();
    await core(page, 'LanguageService', 'Set', ['en']);
    assert.deepEqual(problems, []);
  });
});
