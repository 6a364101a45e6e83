// The traffic page in headless Chromium against the real core, on the details a user meets after
// the first minutes: a section shortcut leaves the arrows working in the table, the filters
// popover closes as popovers do and offers "Without chaos", a long path keeps its room at the
// window's smallest width, find reaches every match of a large body, a WebSocket's counts grow
// while it is open, and the Russian inspector names its raw tab and its as-is view apart.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import http from 'node:http';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { LOOKS, checkPage, core, switchLook } from './frontend.mjs';
import { makeUser, stop, within } from './support.mjs';
import { acceptWebSocket, openTrafficPage, webSocketThroughProxy } from './traffic_support.mjs';

const run = promisify(execFile);
const LONG_PATH = '/products.json?category=garden&page=2';
// 12,000 matches in a body above the highlighting limit (200 KiB).
const MANY = 'match in line ········\n'.repeat(12_000);

// The upstream: JSON, the large text, and a WebSocket that sends a message every 150 ms for as
// long as the client stays.
function startOrigin() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://origin');
    if (url.pathname === '/many') {
      res.writeHead(200, { 'content-type': 'text/plain; charset=utf-8' });
      return res.end(MANY);
    }
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ path: url.pathname, items: [1, 2, 3] }));
  });
  server.on('upgrade', (req, socket) => {
    acceptWebSocket(req, socket);
    if (req.url === '/chat') return chat(socket);
    let n = 0;
    const tick = setInterval(() => {
      const text = Buffer.from(`{"tick":${++n}}`);
      socket.write(Buffer.concat([Buffer.from([0x81, text.length]), text]));
    }, 150);
    socket.on('close', () => clearInterval(tick));
    socket.on('error', () => clearInterval(tick));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// A short talk: two messages each way, then the client's close frame and the server's answer.
function chat(socket) {
  for (const text of ['{"hello":1}', '{"hello":2}']) socket.write(Buffer.concat([Buffer.from([0x81, text.length]), Buffer.from(text)]));
  let pending = Buffer.alloc(0);
  socket.on('data', (chunk) => {
    pending = Buffer.concat([pending, chunk]);
    // The client's frames are masked and short: two header bytes, the mask, the payload.
    while (pending.length >= 6 && pending.length >= 6 + (pending[1] & 0x7f)) {
      const opcode = pending[0] & 0x0f;
      pending = pending.subarray(6 + (pending[1] & 0x7f));
      if (opcode === 8) socket.end(Buffer.from([0x88, 0x00]));
    }
  });
  socket.on('error', () => {});
}

// A masked frame of the client.
function clientFrame(opcode, text = '') {
  const mask = Buffer.from([1, 2, 3, 4]);
  const payload = Buffer.from(text).map((byte, i) => byte ^ mask[i % 4]);
  return Buffer.concat([Buffer.from([0x80 | opcode, 0x80 | payload.length]), mask, payload]);
}

describe('the traffic page in use', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let origin;
  let authority;
  let proxyPort;

  const curl = (pathname) => run('curl', ['-s', '-o', '/dev/null', '-x', `http://127.0.0.1:${proxyPort}`, `http://${authority}${pathname}`]);
  const rows = () => page.locator('.traffic-row');
  const row = (pathname) => page.locator('.traffic-row', { has: page.locator('.traffic-row__path', { hasText: new RegExp(`^${pathname.replace(/[?.]/g, '\\$&')}$`) }) });
  const current = () => page.locator('.traffic-row--current .traffic-row__path').innerText();
  const masks = () => [page.locator('.traffic__badge'), page.locator('.traffic-row__host'), page.locator('.traffic-table__body .traffic-table__num'), page.locator('.inspector__meta'), page.locator('.inspector__url')];

  before(async () => {
    origin = await startOrigin();
    authority = `127.0.0.1:${origin.address().port}`;
    ({ browser, page, dravo, proxyPort, problems } = await openTrafficPage(user, 'Shop API'));
    await page.getByRole('button', { name: 'Start proxy' }).click();
    await page.getByText(`Listening on 127.0.0.1:${proxyPort}`).waitFor();
    for (const p of ['/orders', LONG_PATH, '/many']) await curl(p);
    await within(5000, 'three rows', async () => (await rows().count()) === 3);
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    origin?.close();
    user.remove();
  });

  test('after a section shortcut the table holds the focus and the arrows move at once', async () => {
    await page.keyboard.press('Control+6');
    await page.locator('.notes-page').waitFor();
    await page.keyboard.press('Control+1');
    await within(3000, 'the table focused', () => page.evaluate(() => document.activeElement?.getAttribute('role') === 'grid'));
    await page.keyboard.press('Home');
    assert.equal(await current(), '/many');
    await page.keyboard.press('ArrowDown');
    assert.equal(await current(), LONG_PATH);
    // The focused table draws its ring, not the page's heading.
    assert.equal(await page.evaluate(() => document.activeElement.matches(':focus-visible')), true);
  });

  test('the filters popover closes on Escape, a click outside and focus leaving, and offers “Without chaos”', async () => {
    const button = page.getByRole('button', { name: 'Filters' });
    const popover = page.getByRole('dialog', { name: 'Filters' });
    await button.click();
    await popover.waitFor();
    // "Without chaos" is offered once a chaos profile exists.
    assert.equal(await popover.getByRole('checkbox', { name: 'Without chaos' }).count(), 0);
    await page.keyboard.press('Escape');
    await popover.waitFor({ state: 'detached' });
    assert.equal(await button.evaluate((el) => el === document.activeElement), true);
    assert.equal((await core(page, 'ChaosService', 'Create', ['Slow'])).problem, null);

    await button.click();
    const withoutChaos = popover.getByRole('checkbox', { name: 'Without chaos' });
    await withoutChaos.click();
    await within(3000, 'the filter applied', async () => (await button.innerText()).includes('1'));
    assert.equal(await withoutChaos.isChecked(), true);
    await withoutChaos.click();
    await within(3000, 'the filter removed', async () => !(await button.innerText()).includes('1'));

    // Typing in the search field takes the focus out of the popover.
    await page.getByRole('searchbox', { name: 'URL, headers, or body' }).click();
    await popover.waitFor({ state: 'detached' });
    // A click on a row is a click outside.
    await button.click();
    await popover.waitFor();
    await row('/orders').click({ position: { x: 10, y: 10 } });
    await popover.waitFor({ state: 'detached' });
    // Tab past its last control leaves it as well.
    await button.click();
    await popover.getByRole('button', { name: 'Reset', exact: true }).focus();
    await page.keyboard.press('Tab');
    await popover.waitFor({ state: 'detached' });
  });

  test('at the smallest window a long path leaves the hosts whole and keeps its own least room', async () => {
    await page.getByRole('grid', { name: 'Exchanges' }).focus();
    await page.keyboard.press('Escape');
    await page.locator('.inspector').waitFor({ state: 'detached' });
    const host = () =>
      row(LONG_PATH)
        .locator('.traffic-row__host .traffic-row__text')
        .evaluate((el) => ({ cut: el.scrollWidth > el.clientWidth, text: el.textContent }));
    const pathWidth = () =>
      row(LONG_PATH)
        .locator('.traffic-row__path')
        .evaluate((el) => el.clientWidth);
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      const why = await page.locator('.traffic-table').evaluate((el) => `${el.clientWidth} ${el.style.getPropertyValue('--columns')} ${[...el.querySelectorAll('.traffic-row__path')].map((p) => `${p.textContent}:${p.scrollWidth}/${p.clientWidth}`)}`);
      const shown = await host();
      assert.equal(shown.cut, false, `${lang}: the host ${shown.text} is cut ${why}`);
      assert.ok((await pathWidth()) >= 80, `${lang}: the path has less than its least room ${why}`);
      await checkPage(page, `traffic-columns-${lang}-${appearance}`, [[120, 450, '--ruvel-surface-chrome']], masks());
    }
    await switchLook(page, 'en', 'light');
  });

  test('find in a large body shows every current match, past the counted ones too', async () => {
    await row('/many').click();
    const response = page.getByRole('region', { name: 'Response' });
    await response.getByRole('tab', { name: 'Body' }).click();
    const text = response.locator('.ruvel-code-block__text');
    await text.focus();
    await page.keyboard.press('Control+f');
    await page.keyboard.type('match');
    const count = response.locator('.find-bar__count');
    await within(3000, 'the first match', async () => (await count.innerText()) === '1 of 10,000+');
    const mark = response.locator('.ruvel-code-block__match--current');
    const inView = () =>
      mark.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const frame = el.closest('.ruvel-code-block__text').getBoundingClientRect();
        return box.top >= frame.top && box.bottom <= frame.bottom;
      });
    assert.equal(await inView(), true);
    // Back from the first: the last match, counted on the way.
    await page.keyboard.press('Shift+Enter');
    await within(3000, 'the last match', async () => (await count.innerText()) === '12,000 of 12,000');
    await within(3000, 'the last match in view', inView);
    assert.equal(await mark.innerText(), 'match');
    await page.keyboard.press('Enter');
    await within(3000, 'the first match again', async () => (await count.innerText()) === '1 of 12,000');
    await within(3000, 'the first match in view', inView);
    await page.keyboard.press('Escape');
  });

  test('a WebSocket’s message counts grow while it is open, and its totals arrive when it ends', async () => {
    const socket = webSocketThroughProxy(proxyPort, `http://${authority}/live`).on('error', () => {});
    try {
      await within(5000, 'the socket row', async () => (await row('/live').count()) === 1);
      await row('/live').click();
      const stream = page.locator('.inspector__meta');
      let shown = '';
      await within(5000, 'counts while open', async () => {
        shown = await stream.innerText().catch(() => '');
        const found = /↑ 0 ↓ (\d+)/.exec(shown);
        return found && Number(found[1]) >= 3;
      }).catch((error) => assert.fail(`${error.message}: ${shown}`));
    } finally {
      socket.destroy();
    }
    // Its end brings the totals the core saved, with how long it was open.
    const stream = page.locator('.inspector__stream');
    let totals = '';
    await within(5000, 'the totals after the end', async () => /^↑ 0 ↓ \d+ · \d+\sB · \d[\d.,]*\sm?s$/.test((totals = (await stream.innerText()).trim()))).catch((error) =>
      assert.fail(`${error.message}: ${totals}`),
    );
  });

  test('in Russian the raw tab and the as-is view have texts of their own, and the tab strip fits', async () => {
    await row('/orders').click();
    const response = page.getByRole('region', { name: 'Response' });
    await response.getByRole('tab', { name: 'Body' }).click();
    await response.getByRole('button', { name: 'As is' }).waitFor();
    for (const [lang, appearance] of LOOKS.filter(([l]) => l === 'ru')) {
      await switchLook(page, lang, appearance);
      const pane = page.getByRole('region', { name: 'Ответ' });
      const labels = [...(await pane.getByRole('tab').allInnerTexts()), ...(await pane.locator('.exchange-side__views button').allInnerTexts())].map((s) => s.trim());
      assert.equal(new Set(labels).size, labels.length, `repeated labels: ${labels}`);
      await checkPage(page, `traffic-inspector-tabs-${lang}-${appearance}`, [[120, 450, '--ruvel-surface-chrome']], masks());
    }
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });

  test('a WebSocket’s head counts its messages as the store does, close frames left out', async () => {
    const socket = webSocketThroughProxy(proxyPort, `http://${authority}/chat`).on('error', () => {});
    await new Promise((resolve) => socket.once('data', resolve));
    socket.write(Buffer.concat([clientFrame(1, '{"ask":1}'), clientFrame(1, '{"ask":2}'), clientFrame(8)]));
    await new Promise((resolve) => socket.on('close', resolve));
    const stored = await within(10000, 'the stored totals', async () => {
      const list = await core(page, 'TrafficService', 'List', [{}]);
      const item = list.items?.find((i) => i.path === '/chat');
      return item?.stream && item.stream.messagesIn + item.stream.messagesOut > 0 ? item.stream : undefined;
    });
    assert.deepEqual([stored.messagesOut, stored.messagesIn], [2, 2]);
    await row('/chat').click();
    const stream = page.locator('.inspector__stream');
    // Both close frames are listed among the messages.
    await within(10000, 'six messages listed', async () => (await page.locator('.message-list__row').count()) === 6);
    let shown = '';
    await within(10000, 'the stored counts', async () => /^↑ 2 ↓ 2 · /.test((shown = (await stream.innerText()).trim()))).catch((error) =>
      assert.fail(`${error.message}: ${shown}`),
    );
  });
});
