// The traffic page's endpoint tree and breakpoints in headless Chromium against the real core:
// curl traffic through the real proxy grouped by host, path and method; a node filters the table
// and a group becomes mocks and a mock server; requests and responses held at breakpoints are
// canceled, edited or let through, from an upstream of the test's own and from Debian's nginx.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { checkPage, core, frames, switchLook } from './frontend.mjs';
import { endGroup, findOnPath, freePort, makeUser, sourceDir, spawnGroup, stop, within } from './support.mjs';
import { openTrafficPage } from './traffic_support.mjs';

const catalogue = {
  en: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/en.json'), 'utf8')),
  ru: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/ru.json'), 'utf8')),
};
const ORIGINAL = JSON.stringify({ items: Array.from({ length: 40 }, (_, i) => ({ id: i, name: `item ${i}` })) });

// curl through the proxy; resolves with its exit status, the response status, headers and body.
function curl(proxyPort, url, extra = []) {
  return new Promise((resolve) => {
    const child = spawn('curl', ['-sS', '--max-time', '60', '-x', `http://127.0.0.1:${proxyPort}`, '-D', '-', ...extra, url], {
      env: { PATH: process.env.PATH },
    });
    const chunks = [];
    child.stdout.on('data', (chunk) => chunks.push(chunk));
    child.on('close', (status) => {
      const all = Buffer.concat(chunks);
      const split = all.indexOf('\r\n\r\n');
      const head = all.subarray(0, split).toString('latin1');
      const headers = Object.fromEntries(
        head.split('\r\n').slice(1).map((line) => [line.slice(0, line.indexOf(':')).toLowerCase(), line.slice(line.indexOf(':') + 1).trim()]),
      );
      resolve({ status, code: Number(head.split(' ')[1]), headers, body: all.subarray(split + 4) });
    });
  });
}

// Debian's nginx as a user process, serving one JSON file gzip-compressed.
async function startNginx(root) {
  const dir = fs.mkdtempSync(path.join(root, 'nginx-'));
  fs.writeFileSync(path.join(dir, 'data.json'), ORIGINAL);
  const port = await freePort();
  fs.writeFileSync(
    path.join(dir, 'nginx.conf'),
    // Started by root, its workers would run as nobody, who cannot read the test's folder.
    `${process.getuid?.() === 0 ? 'user root;' : ''} pid ${dir}/nginx.pid; error_log ${dir}/error.log; daemon off; worker_processes 1;
events { worker_connections 64; }
http {
  access_log off; client_body_temp_path ${dir}/body; proxy_temp_path ${dir}/proxy; fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi; scgi_temp_path ${dir}/scgi;
  types { application/json json; }
  gzip on; gzip_types application/json; gzip_min_length 1; gzip_proxied any;
  server { listen 127.0.0.1:${port}; root ${dir}; }
}
`,
  );
  const child = spawnGroup(findOnPath('nginx'), ['-p', dir, '-c', path.join(dir, 'nginx.conf')], { stdio: 'ignore' });
  await within(10000, 'nginx to listen', () =>
    new Promise((resolve) => http.get(`http://127.0.0.1:${port}/data.json`, (res) => resolve(res.statusCode === 200)).on('error', () => resolve(false))),
  );
  return { child, port };
}

describe('the endpoint tree and breakpoints', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let origin;
  let authority;
  let proxyPort;
  let nginx;
  const received = [];
  let lang = 'en';
  const text = (key) => catalogue[lang][key];

  const tree = () => page.getByRole('tree', { name: text('traffic.tree.title') });
  const tableRows = () => page.locator('.traffic-row');
  const focusedTreeId = () => page.evaluate(() => document.activeElement?.getAttribute('data-tree-id') ?? '');
  const treeMasks = () => [page.locator('.traffic__badge'), page.locator('.traffic-row__host'), page.locator('.traffic-table__body .traffic-table__num'), page.locator('.endpoint-tree [data-tree-id^="127.0.0.1"][aria-level="1"] .endpoint-tree__host')];

  async function rules() {
    return (await core(page, 'BreakpointService', 'Rules')) ?? { enabled: true, rules: [] };
  }

  /** Leaves exactly one breakpoint rule. */
  async function onlyRule(rule) {
    for (const r of (await rules()).rules) await core(page, 'BreakpointService', 'DeleteRule', [r.id]);
    await core(page, 'BreakpointService', 'SaveRule', [{ id: '', enabled: true, method: 'GET', host: '', path: '/**', request: true, response: false, ...rule }]);
  }

  before(async () => {
    assert.ok(findOnPath('curl'), 'curl is needed');
    assert.ok(findOnPath('nginx'), 'nginx is needed (Debian package "nginx")');
    origin = http.createServer((req, res) => {
      received.push(`${req.method} ${req.url}`);
      res.writeHead(200, { 'content-type': 'application/json' });
      res.end(JSON.stringify({ path: req.url }));
    });
    await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
    authority = `127.0.0.1:${origin.address().port}`;
    ({ browser, page, dravo, proxyPort, problems } = await openTrafficPage(user, 'Endpoints'));
    nginx = await startNginx(user.root);
    await core(page, 'ProxyService', 'Start');
    await page.getByText(`127.0.0.1:${proxyPort}`).first().waitFor();
    for (const [method, pathname] of [['GET', '/users/1'], ['GET', '/users/2'], ['DELETE', '/users/3'], ['GET', '/health']]) {
      await curl(proxyPort, `http://${authority}${pathname}`, ['-X', method]);
    }
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    await endGroup(nginx?.child);
    origin?.close();
    user.remove();
  });

  for (const language of ['en', 'ru']) {
    test(`${language}: a method node filters the table by keyboard, and selecting it again clears the filter`, async () => {
      lang = language;
      await switchLook(page, lang, language === 'en' ? 'light' : 'dark');
      await page.goto(page.url().replace(/#.*$/, '') + '#/traffic');
      await within(10000, 'four rows', async () => (await tableRows().count()) === 4);
      // At the smallest window the table keeps its columns: the tree waits for the toolbar's button.
      if (!(await tree().count())) await page.locator('.traffic__toolbar').getByRole('button', { name: text('traffic.tree.title'), exact: true }).click();
      const host = tree().locator(`[data-tree-id="${authority}"]`);
      await host.waitFor();
      // The host is expanded on first sight and counts everything below it.
      assert.equal(await host.getAttribute('aria-expanded'), 'true');
      // The tree reloads at most every 700 ms, so the last exchange may reach it a moment later.
      await within(5000, 'the host counts four', async () => (await host.locator('.endpoint-tree__count').innerText()).trim() === '4');
      await host.focus();
      // Walk down, opening what is closed, to the DELETE node.
      for (let i = 0; i < 20 && !(await focusedTreeId()).endsWith('#DELETE'); i++) {
        const expanded = await page.evaluate(() => document.activeElement?.getAttribute('aria-expanded'));
        await page.keyboard.press(expanded === 'false' ? 'ArrowRight' : 'ArrowDown');
      }
      const id = await focusedTreeId();
      assert.ok(id.endsWith('#DELETE'), `the DELETE node is reached, focus on ${id}`);
      await page.keyboard.press('Enter');
      await within(5000, 'one DELETE row', async () => (await tableRows().count()) === 1);
      assert.equal(await tableRows().locator('.traffic-row__method').innerText(), 'DELETE');
      assert.equal(await page.locator(`[data-tree-id="${id}"]`).getAttribute('aria-selected'), 'true');
      await page.keyboard.press('ArrowLeft');
      assert.notEqual(await focusedTreeId(), id, 'ArrowLeft goes to the parent');
      await page.locator(`[data-tree-id="${id}"]`).click();
      await within(5000, 'all four rows again', async () => (await tableRows().count()) === 4);
      assert.equal(await page.locator(`[data-tree-id="${id}"]`).getAttribute('aria-selected'), 'false');
      await page.locator(`[data-tree-id="${authority}"]`).focus();
      await checkPage(page, `traffic-tree-${lang}-${language === 'en' ? 'light' : 'dark'}`, [], treeMasks());
      assert.deepEqual(problems, []);
    });
  }

  test('a group becomes mocks and then a mock server, and the pages they open show them', async () => {
    lang = 'en';
    await switchLook(page, 'en', 'light');
    await page.goto(page.url().replace(/#.*$/, '') + '#/traffic');
    const users = tree().locator(`[data-tree-id="${authority}/users"]`);
    await users.waitFor();
    await users.locator('.endpoint-tree__more').click();
    await page.getByRole('menuitem', { name: 'Create mocks for all requests in group' }).click();
    const result = page.locator('.traffic__mocks-result');
    await result.waitFor();
    // The notice lists what it made, and a list stays until it is closed: past the longest delay
    // of a notice that goes by itself.
    const made = await result.locator('.traffic__mocks-created li').allInnerTexts();
    assert.ok(made.some((name) => name.includes('DELETE')) && made.some((name) => name.includes('GET')), made.join(' | '));
    await page.mouse.move(0, 0);
    await page.waitForTimeout(12_500);
    assert.ok(await result.isVisible(), 'the list of created mocks is still shown');
    await result.getByRole('button', { name: 'Open mocks' }).click();
    await page.waitForURL(/#\/mocks/);
    const mockRows = page.locator('.mocks-tree [role="treeitem"]');
    await within(10000, 'the mocks listed', async () => (await mockRows.allInnerTexts()).some((t) => t.includes('DELETE')));
    const mocks = await core(page, 'MocksService', 'List');
    assert.deepEqual([...new Set((mocks.mocks ?? mocks).map((m) => m.method))].sort(), ['DELETE', 'GET']);

    await page.getByRole('link', { name: 'Traffic' }).click();
    await users.waitFor();
    await users.locator('.endpoint-tree__more').click();
    await page.getByRole('menuitem', { name: 'Create mock server from group' }).click();
    await page.waitForURL(/#\/mock-servers/);
    const servers = await core(page, 'MockServerService', 'List');
    const list = servers.servers ?? servers;
    assert.equal(list.length, 1);
    assert.ok(list[0].endpoints.length >= 2, JSON.stringify(list[0]));
  });

  test('a node opens its note, new and in edit mode; the inspector adds a breakpoint for its exchange', async () => {
    lang = 'en';
    await switchLook(page, 'en', 'light');
    await page.goto(page.url().replace(/#.*$/, '') + '#/traffic');
    const health = tree().locator(`[data-tree-id="${authority}/health"]`);
    await health.waitFor();
    // The menu key opens the focused row's menu.
    await health.focus();
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menu').getByRole('menuitem', { name: 'Note for this node' }).click();
    await page.waitForURL(/#\/notes/);
    const editor = page.locator('.note-editor__text');
    await editor.waitFor();
    assert.equal(await editor.inputValue(), `# ${authority}/health\n\n`);
    // New and empty below its heading: the caret is in its text, where writing goes on.
    await within(30000, 'the caret in the new note', () => page.evaluate(() => document.activeElement?.className === 'note-editor__text'));

    await page.getByRole('link', { name: 'Traffic' }).click();
    await page.locator('.traffic-row', { hasText: '/health' }).click();
    await page.locator('.inspector').getByRole('button', { name: 'Breakpoint' }).click();
    await page.getByText(`Breakpoint added: GET ${authority}/health.`).waitFor();
    const added = (await rules()).rules.find((r) => r.path === '/health');
    assert.deepEqual({ ...added, id: '' }, { id: '', enabled: true, method: 'GET', host: authority.split(':')[0], path: '/health', request: true, response: true });

    // Deleting it in the rules dialog takes a second click.
    await page.getByRole('button', { name: 'Breakpoints · 1' }).click();
    const dialog = page.getByRole('dialog', { name: 'Breakpoints' });
    await dialog.getByRole('button', { name: 'Delete breakpoint' }).click();
    await dialog.getByRole('button', { name: 'Click again to delete' }).click();
    await dialog.getByText('No breakpoints yet.', { exact: false }).waitFor();
    await dialog.getByRole('button', { name: 'Done' }).click();
  });

  for (const language of ['en', 'ru']) {
    const target = `/orders/${language === 'en' ? 7 : 8}`;
    test(`${language}: a held request counts down from 10:00 and, canceled, gives curl the 502 and never reaches the upstream`, async () => {
      lang = language;
      const look = language === 'en' ? 'light' : 'dark';
      await switchLook(page, lang, look);
      await page.goto(page.url().replace(/#.*$/, '') + '#/traffic');
      for (const r of (await rules()).rules) await core(page, 'BreakpointService', 'DeleteRule', [r.id]);
      // The rule is made in the dialog: any method, then GET, pausing requests.
      await page.getByRole('button', { name: text('breakpoints.traffic.button') }).click();
      const dialog = page.getByRole('dialog', { name: text('breakpoints.rules.title') });
      await dialog.getByText(text('breakpoints.rules.empty')).waitFor();
      await dialog.getByRole('button', { name: text('breakpoints.rules.add') }).click();
      await dialog.getByRole('combobox', { name: text('breakpoints.rules.method') }).selectOption('GET');
      await within(5000, 'the GET rule saved', async () => (await rules()).rules[0]?.method === 'GET');
      // A host typed with its port is saved without it, and the dialog says the rule covers every
      // port of that host, also once the field shows the saved host.
      const host = dialog.getByRole('textbox', { name: text('breakpoints.rules.host') });
      await host.fill(authority);
      const portNote = dialog.getByText(text('shared.rule.host-port').replace('{host}', '127.0.0.1'));
      await portNote.waitFor();
      await host.press('Enter');
      await within(5000, 'the host saved without its port', async () => (await rules()).rules[0]?.host === '127.0.0.1');
      assert.equal(await host.inputValue(), '127.0.0.1');
      assert.equal(await portNote.count(), 1);
      await dialog.getByRole('button', { name: text('breakpoints.rules.done') }).click();
      await page.getByRole('button', { name: `${text('breakpoints.traffic.button')} · 1` }).waitFor();

      const before = received.length;
      const held = curl(proxyPort, `http://${authority}${target}`);
      const paused = page.getByRole('dialog', { name: text('breakpoints.paused.title.request') });
      await paused.waitFor();
      const first = await paused.locator('.paused__remaining').innerText();
      assert.match(first, /^(10:00|9:5\d)$/);
      await within(5000, 'the countdown to move', async () => (await paused.locator('.paused__remaining').innerText()) !== first);
      assert.equal(await paused.getByRole('textbox', { name: text('breakpoints.paused.url') }).inputValue(), `http://${authority}${target}`);
      // What changes between runs: the time left, the port in the URL and headers; the page behind
      // the dialog depends on the tests before.
      await checkPage(page, `breakpoint-paused-${lang}-${look}`, [], [paused.locator('.paused__remaining'), paused.locator('.paused__input')], '.app-shell');

      await paused.getByRole('button', { name: text('breakpoints.paused.cancel') }).click();
      const answer = await held;
      assert.equal(answer.code, 502);
      // The core's reply is in the interface's language: 49 bytes in English.
      assert.equal(answer.body.toString(), `Varnholt Dravo: ${text('proxy.failure.request-aborted')}\n`);
      if (lang === 'en') assert.equal(answer.body.length, 49);
      assert.equal(received.length, before, 'the upstream sees nothing');
      await paused.waitFor({ state: 'detached' });
      const row = page.locator('.traffic-row', { hasText: target });
      await row.locator(`[title="${text('traffic.table.canceled-hint')}"]`).waitFor();
    });
  }

  test('a gzip response from nginx, edited, arrives decoded with its new length; unchanged, it stays gzip', async () => {
    lang = 'en';
    await switchLook(page, 'en', 'light');
    await onlyRule({ path: '/data.json', request: false, response: true });
    const url = `http://127.0.0.1:${nginx.port}/data.json`;
    const gzip = ['-H', 'Accept-Encoding: gzip'];

    const edited = curl(proxyPort, url, gzip);
    const paused = page.getByRole('dialog', { name: 'Response paused' });
    await paused.waitFor();
    const body = paused.getByRole('textbox', { name: 'Body' });
    // Shown decoded and re-indented.
    assert.deepEqual(JSON.parse(await body.inputValue()), JSON.parse(ORIGINAL));
    assert.match(await body.inputValue(), /^\{\n {2}"items"/);
    await body.fill('{"edited":true}');
    await paused.getByRole('button', { name: 'Continue', exact: true }).click();
    const answer = await edited;
    assert.equal(answer.code, 200);
    assert.equal(answer.headers['content-encoding'], undefined);
    assert.equal(answer.body.toString(), '{"edited":true}');
    assert.equal(answer.headers['content-length'], '15');

    const unchanged = curl(proxyPort, url, gzip);
    await paused.waitFor();
    await paused.getByRole('button', { name: 'Continue unchanged' }).click();
    const plain = await unchanged;
    assert.equal(plain.headers['content-encoding'], 'gzip');
    assert.equal(zlib.gunzipSync(plain.body).toString(), ORIGINAL);
  });

  test('a held request with a broken JSON body shows the JSON check as the dialog opens, without a script error', async () => {
    lang = 'en';
    await switchLook(page, 'en', 'light');
    await onlyRule({ method: 'POST', path: '/json-check' });
    const errors = [];
    const onConsole = (message) => message.type() === 'error' && errors.push(message.text());
    page.on('console', onConsole);
    try {
      const held = curl(proxyPort, `http://${authority}/json-check`, ['-H', 'Content-Type: application/json', '--data-raw', '{"order": 7,']);
      const paused = page.getByRole('dialog', { name: 'Request paused' });
      await paused.waitFor();
      const problem = paused.getByRole('alert');
      await problem.waitFor();
      assert.match(await problem.innerText(), /^Invalid JSON/);
      await paused.getByRole('button', { name: 'Cancel request' }).click();
      assert.equal((await held).code, 502);
      await paused.waitFor({ state: 'detached' });
    } finally {
      page.off('console', onConsole);
    }
    assert.deepEqual(errors, []);
    assert.deepEqual(problems, []);
  });

  test('33 held requests: the sidebar counts 32, the 33rd passes at once, and "Continue all" lets the rest go', async () => {
    lang = 'ru';
    await switchLook(page, 'ru', 'light');
    await onlyRule({ path: '/wait/**' });
    const done = [];
    const all = Array.from({ length: 33 }, (_, i) => curl(proxyPort, `http://${authority}/wait/${i}`).then((r) => (done.push(r), r)));
    const counter = page.getByRole('status', { name: '32 приостановленных обмена' });
    await counter.waitFor({ timeout: 30000 });
    await within(30000, 'the 33rd to pass', async () => done.length === 1);
    assert.equal(done[0].code, 200);
    await page.getByRole('dialog', { name: 'Запрос приостановлен' }).getByRole('button', { name: 'Свернуть' }).click();
    const banner = page.locator('.traffic__held');
    await banner.getByText('Приостановлено 32 обмена. Приложение ждёт вашего решения.').waitFor();
    await banner.getByRole('button', { name: 'Продолжить все' }).click();
    const answers = await Promise.all(all);
    assert.deepEqual([...new Set(answers.map((a) => a.code))], [200]);
    await counter.waitFor({ state: 'detached' });
    for (const r of (await rules()).rules) await core(page, 'BreakpointService', 'DeleteRule', [r.id]);
    assert.deepEqual(problems, []);
  });

  test('a mock server made from a group tells its variants: five lines at most, the last counting the rest', async () => {
    lang = 'en';
    await switchLook(page, 'en', 'light');
    // Six endpoints, each answered two ways by its query: six endpoints with two variants each.
    for (let i = 1; i <= 6; i++) {
      for (const kind of ['a', 'b']) await curl(proxyPort, `http://${authority}/catalog/e${i}?kind=${kind}`);
    }
    await page.goto(page.url().replace(/#.*$/, '') + '#/traffic');
    const catalog = tree().locator(`[data-tree-id="${authority}/catalog"]`);
    await within(10000, 'the catalog group', async () => (await catalog.count()) === 1);
    await catalog.locator('.endpoint-tree__more').click();
    await page.getByRole('menuitem', { name: 'Create mock server from group' }).click();
    await page.waitForURL(/#\/mock-servers/);
    const banner = page.locator('.ruvel-notice', { hasText: 'The server was created from recorded traffic.' });
    await banner.waitFor();
    await banner.getByText('Requests to the same address are split into variants:').waitFor();
    const lines = await banner.locator('.servers-page__report li').allInnerTexts();
    assert.equal(lines.length, 5, lines.join('\n'));
    assert.match(lines[0], /e1: 2 variants by kind/);
    assert.equal(lines[4], 'and 2 more endpoints');
    await banner.getByRole('button', { name: 'Dismiss' }).click();
    await banner.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
  });

  test('two ports of one host stay apart in the tree, and neither long paths nor the open tree take the Host column\'s width', async () => {
    lang = 'en';
    await switchLook(page, 'en', 'light');
    const second = http.createServer((req, res) => res.end('{}'));
    await new Promise((resolve) => second.listen(0, '127.0.0.1', resolve));
    const other = `127.0.0.1:${second.address().port}`;
    try {
      await page.goto(page.url().replace(/#.*$/, '') + '#/traffic');
      await tableRows().first().waitFor({ timeout: 30_000 });
      const hostWidth = () => page.locator('.traffic-row__host').first().evaluate((el) => Math.round(el.getBoundingClientRect().width));
      const before = await hostWidth();
      const long = '/api/v1/organisations/acme-industries/projects/storefront/releases/2026-12-29/artifacts/bundle';
      await curl(proxyPort, `http://${other}${long}`);
      await curl(proxyPort, `http://${authority}${long}/manifest`);
      await within(30_000, 'both hosts in the tree', async () => (await tree().locator(`[data-tree-id="${other}"]`).count()) === 1);
      // Whatever the tree's width, a host row shows its port whole: a short one loses its start.
      for (const host of [authority, other]) {
        const name = tree().locator(`[data-tree-id="${host}"] .endpoint-tree__host`).first();
        await name.waitFor({ timeout: 30_000 });
        assert.equal(await name.innerText(), host);
        const shown = await name.evaluate((el) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          const box = el.getBoundingClientRect();
          return range.getBoundingClientRect().right <= box.right + 1 && box.right <= el.closest('[role="treeitem"]').getBoundingClientRect().right;
        });
        assert.ok(shown, `the port of ${host} is out of sight`);
      }
      // The Host column keeps its width when long paths arrive: they don't take it from the hosts.
      await within(30_000, 'the long rows', async () => (await tableRows().filter({ hasText: 'artifacts' }).count()) === 2);
      await frames(page);
      assert.equal(await hostWidth(), before);

      // The tree open beside the table leaves the hosts their measured width too and the path its
      // least: the start time, which the inspector also shows, is what the narrow table leaves out.
      const toggle = page.locator('.traffic__toolbar').getByRole('button', { name: text('traffic.tree.title'), exact: true });
      const showTree = async (open) => {
        if ((await toggle.getAttribute('aria-pressed')) !== String(open)) await toggle.click();
        await tree().waitFor({ state: open ? 'visible' : 'detached', timeout: 30_000 });
        await frames(page);
      };
      const headers = () => page.locator('.traffic-table__head [role="columnheader"]').allInnerTexts();
      await showTree(false);
      const measured = await hostWidth();
      assert.deepEqual((await headers()).slice(-3), ['traffic.table.size', 'traffic.table.duration', 'traffic.table.time'].map(text));
      await showTree(true);
      assert.equal(await hostWidth(), measured);
      const tableWidth = await page.locator('.traffic-table').evaluate((el) => el.clientWidth);
      assert.ok(tableWidth < 600, `the table is ${tableWidth} px wide beside the tree`);
      const pathWidth = await tableRows().first().locator('.traffic-row__path').evaluate((el) => el.getBoundingClientRect().width);
      assert.ok(pathWidth >= 80, `path ${pathWidth}px`);
      assert.deepEqual((await headers()).slice(-3), ['traffic.table.path', 'traffic.table.size', 'traffic.table.duration'].map(text));
      // What stays fits: no cell reaches past the table.
      const past = await page.locator('.traffic-table').evaluate((el) => {
        const right = el.getBoundingClientRect().right;
        return [...el.querySelectorAll('.traffic-table__head > span, .traffic-row > span')].filter((cell) => cell.getBoundingClientRect().right > right + 0.5).length;
      });
      assert.equal(past, 0);

      // The choice is kept; one stored under the tree's former key is read once and moved.
      assert.equal(await page.evaluate(() => localStorage.getItem('varnholt.traffic.tree-visible')), 'true');
      await page.evaluate(() => {
        localStorage.removeItem('varnholt.traffic.tree-visible');
        localStorage.setItem('dravo.traffic.tree-open', 'false');
      });
      await page.reload();
      await tableRows().first().waitFor({ timeout: 30_000 });
      await frames(page);
      assert.equal(await toggle.getAttribute('aria-pressed'), 'false');
      assert.equal(await tree().count(), 0);
      assert.deepEqual(
        await page.evaluate(() => [localStorage.getItem('varnholt.traffic.tree-visible'), localStorage.getItem('dravo.traffic.tree-open')]),
        ['false', null],
      );
      await showTree(true);
      assert.deepEqual(problems, []);
    } finally {
      second.close();
    }
  });
});
