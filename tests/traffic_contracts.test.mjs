// Contracts on the traffic page in headless Chromium against the real core: JSON answers of an
// upstream of the test's own, through the real proxy, form a contract; a changed answer shows its
// drift mark in the table and the tree and lists its type change in the band, where it is
// accepted and undone; the response model shows the contract's fields; a history check over
// 3,000 exchanges shows its progress; two hosts are compared. Then the same screens in Russian.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { core, frames, inspectTexts, switchLook } from './frontend.mjs';
import { failureDir } from './screenshots.mjs';
import { makeUser, sourceDir, stop, within } from './support.mjs';
import { openTrafficPage } from './traffic_support.mjs';

const catalogue = {
  en: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/en.json'), 'utf8')),
  ru: JSON.parse(fs.readFileSync(path.join(sourceDir, 'resources/l10n/ru.json'), 'utf8')),
};

// One request through the proxy in absolute form, over a kept-alive connection of `agent`.
function viaProxy(agent, proxyPort, url) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: proxyPort, path: url, agent, headers: { host: new URL(url).host } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('contracts on the traffic page', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let proxyPort;
  let upstream;
  let authority;
  let other;
  const agent = new http.Agent({ keepAlive: true, maxSockets: 16 });
  // The answers of /users: three with a numeric id, then a string one.
  let userAnswers = 0;
  let lang = 'en';
  const text = (key) => catalogue[lang][key];

  const rows = () => page.locator('.traffic-row');
  const band = () => page.locator('.drift-band');
  const methodNode = () => page.locator(`[data-tree-id="${authority}/users#GET"]`);
  const send = (url) => viaProxy(agent, proxyPort, url);

  before(async () => {
    upstream = http.createServer((req, res) => {
      const host = req.headers.host ?? '';
      res.writeHead(200, { 'content-type': 'application/json' });
      if (req.url === '/users' && host.startsWith('localhost')) {
        // The other host's contract of the same endpoint: its name is a number.
        res.end(JSON.stringify({ id: 7, name: 42 }));
      } else if (req.url === '/users') {
        userAnswers++;
        res.end(JSON.stringify({ id: userAnswers <= 3 ? userAnswers : String(userAnswers), name: 'Ada', tags: ['a'] }));
      } else if (req.url === '/wrapped') {
        res.end(JSON.stringify({ data: JSON.stringify({ inner: 1, list: [1, 2] }) }));
      } else {
        res.end(JSON.stringify({ order: 1, total: 2.5 }));
      }
    });
    await new Promise((resolve) => upstream.listen(0, '127.0.0.1', resolve));
    authority = `127.0.0.1:${upstream.address().port}`;
    other = `localhost:${upstream.address().port}`;
    ({ browser, page, dravo, proxyPort, problems } = await openTrafficPage(user, 'Contracts'));
    await core(page, 'ProxyService', 'Start');
    await page.getByText(`127.0.0.1:${proxyPort}`).first().waitFor();
    // The contract forms over three answers; each is analysed before the next one is sent so that
    // the fourth is the one that differs.
    for (let i = 1; i <= 4; i++) {
      assert.equal(await send(`http://${authority}/users`), 200);
      await within(20000, `answer ${i} recorded`, async () => (await core(page, 'TrafficService', 'Count')) === i);
    }
  });

  after(async () => {
    agent.destroy();
    await browser?.close();
    await stop(dravo);
    upstream?.close();
    user.remove();
  });

  test('a changed answer is marked, listed in the band, accepted and undone', async () => {
    await switchLook(page, 'en', 'light');
    await within(10000, 'four rows', async () => (await rows().count()) === 4);
    // The table is newest first: the fourth answer is the top row, and only it is marked.
    await within(20000, 'the fourth row marked', async () => (await rows().first().locator('.traffic-row__tone--drift').count()) === 1);
    assert.equal(await rows().locator('.traffic-row__tone--drift').count(), 1);
    // At the test's window the tree waits for the toolbar's button.
    if (!(await page.locator('.endpoint-tree').count())) await page.locator('.traffic__toolbar').getByRole('button', { name: text('traffic.tree.title'), exact: true }).click();
    // Hosts open on first sight; the segment is opened from the keyboard.
    const segment = page.locator(`[data-tree-id="${authority}/users"]`);
    await segment.waitFor();
    await segment.focus();
    await page.keyboard.press('ArrowRight');
    await methodNode().waitFor();
    await within(10000, 'the tree counts the change', async () => (await methodNode().locator('.endpoint-tree__changes').innerText()).trim() === '1');

    await methodNode().click();
    await band().waitFor();
    const open = band().locator('[data-state="open"]');
    await within(10000, 'the type change listed', async () => (await open.innerText()).includes('number → string'));
    assert.match(await open.innerText(), /\bid\b/);

    // Accepted: the mark leaves the row and, after a moment in place, the event leaves the open list.
    await open.getByRole('button', { name: 'Accept all' }).click();
    await within(20000, 'the row unmarked', async () => (await rows().locator('.traffic-row__tone--drift').count()) === 0);
    await within(10000, 'no open change in the band', async () => (await band().locator('[data-state="open"]').count()) === 0);
    const accepted = band().locator('[data-state="accepted"]');
    await accepted.first().waitFor();

    // Undone: both come back.
    await accepted.first().getByRole('button', { name: 'Undo' }).click();
    await within(20000, 'the row marked again', async () => (await rows().first().locator('.traffic-row__tone--drift').count()) === 1);
    await within(10000, 'the change open again', async () => (await band().locator('[data-state="open"]').count()) === 1);
    assert.deepEqual(problems, []);
  });

  test('the model view of the first answer shows the contract’s fields, by keyboard', async () => {
    await rows().last().click();
    const response = page.getByRole('region', { name: 'Response' });
    await response.getByRole('tab', { name: 'Body' }).click();
    await response.getByRole('button', { name: 'Model', exact: true }).click();
    const model = page.locator('.model-view');
    await model.waitFor();
    await within(10000, 'the fields listed', async () => (await model.locator('[data-path]').count()) >= 4);
    const paths = await model.locator('[data-path]').evaluateAll((els) => els.map((e) => e.getAttribute('data-path')));
    for (const p of ['id', 'name', 'tags']) assert.ok(paths.some((x) => x === p || x.endsWith(`.${p}`)), `${p} in ${paths}`);
    assert.match(await model.locator('.model-view__summary').innerText(), /Matches the contract/);
    // Left folds the focused row's items away, Right opens them again.
    const tags = paths.find((x) => x === 'tags' || x.endsWith('.tags'));
    await model.locator(`[data-path="${tags}"]`).focus();
    await page.keyboard.press('ArrowLeft');
    await within(5000, 'folded', async () => (await model.locator('[data-path]').count()) < paths.length);
    await page.keyboard.press('ArrowRight');
    await within(5000, 'unfolded', async () => (await model.locator('[data-path]').count()) === paths.length);
    assert.deepEqual(problems, []);
  });

  test('a history check over 3,000 exchanges shows its progress and ends', async () => {
    const urls = Array.from({ length: 3000 }, () => `http://${authority}/orders`);
    for (let i = 0; i < urls.length; i += 64) await Promise.all(urls.slice(i, i + 64).map(send));
    await within(60000, 'all recorded', async () => (await core(page, 'TrafficService', 'Count')) === 3004);
    // Every text the notice shows is kept, so that a quick check still shows its steps.
    await page.evaluate(() => {
      window.__checkTexts = [];
      new MutationObserver(() => {
        const notice = document.querySelector('.traffic__contract-check');
        const value = notice?.textContent?.trim();
        if (value && window.__checkTexts.at(-1) !== value) window.__checkTexts.push(value);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await page.locator('.traffic__more').click();
    await page.getByRole('menuitem', { name: 'Check contracts' }).click();
    const notice = page.locator('.traffic__contract-check');
    await notice.waitFor();
    await within(60000, 'the check ends', async () => /Contracts checked|Contracts were already checked/.test(await notice.innerText()));
    const seen = await page.evaluate(() => window.__checkTexts);
    assert.ok(seen.some((s) => /Checking contracts/.test(s)), `progress shown: ${JSON.stringify(seen)}`);
    assert.deepEqual(problems, []);
  });

  test('two hosts compared show the endpoint that differs', async () => {
    for (let i = 0; i < 4; i++) assert.equal(await send(`http://${other}/users`), 200);
    const host = page.locator(`[data-tree-id="${authority}"]`);
    await host.waitFor();
    await host.focus();
    await page.keyboard.press('Shift+F10');
    await page.getByRole('menuitem', { name: 'Compare contracts with host…' }).click();
    const panel = page.locator('.host-comparison');
    await within(20000, 'the other host offered', async () => (await panel.getByRole('button', { name: new RegExp(other) }).count()) === 1);
    await panel.getByRole('button', { name: new RegExp(other) }).click();
    const differ = panel.locator('[data-section="differ"]');
    await within(10000, 'the differing endpoint', async () => (await differ.innerText()).includes('GET /users · 200'));
    await panel.getByRole('button', { name: 'Close the comparison' }).click();
    await panel.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
  });

  // The band of the endpoint that differs on the other host compares the last answer of each.
  test('the host-difference band compares the two hosts’ last answers', async () => {
    // The first test left the endpoint selected; a second click would clear the scope.
    if ((await methodNode().getAttribute('aria-selected')) !== 'true') await methodNode().click();
    const item = page.locator('.host-diff__item', { hasText: `GET /users · 200 differs on ${other}` });
    await within(20000, 'the endpoint in the host-difference band', async () => (await item.count()) === 1);
    assert.match(await item.locator('.host-diff__fields').innerText(), /name.*string here, number there/);
    await item.getByRole('button', { name: 'Compare last answers' }).click();
    const view = page.locator('.compare');
    await within(10000, 'both hosts compared', async () => (await view.locator('.compare__note').count()) === 1);
    assert.equal(await view.locator('.compare__note').innerText(), `Different hosts: A — ${authority}, B — ${other}`);
    await view.getByRole('tab', { name: /Structure/ }).click();
    const paths = await view.locator('.compare__path').allInnerTexts();
    for (const field of ['id', 'name']) assert.ok(paths.includes(field), `${field} among ${paths}`);
    await view.getByRole('button', { name: 'Close', exact: true }).click();
    await view.waitFor({ state: 'detached' });
    assert.deepEqual(problems, []);
  });

  test('a mock made from the first answer shows its body model in the mocks page', async () => {
    const first = (await core(page, 'TrafficService', 'List', [{ host: authority, pathTemplate: '/users', pathExact: true, limit: 100 }])).items.filter((r) => r.host === authority && r.path === '/users').at(-1);
    await core(page, 'MocksService', 'FromExchange', [first.id]);
    await page.getByRole('link', { name: 'Mocks' }).click();
    await page.waitForURL(/#\/mocks/);
    await page.locator('[role="treeitem"][data-tree-id^="mock:"]').first().click();
    const editor = page.locator('.mock-editor');
    await editor.getByRole('radio', { name: 'Model' }).click();
    const model = editor.locator('.model-view');
    await within(10000, 'the body model listed', async () => (await model.locator('[data-path]').count()) >= 3);
    const paths = await model.locator('[data-path]').evaluateAll((els) => els.map((e) => e.getAttribute('data-path')));
    assert.ok(paths.some((x) => x.endsWith('name')), `${paths}`);
    // The body is checked against the endpoint's contract: the first answer matches it.
    assert.match(await model.locator('.model-view__summary').innerText(), /Matches the contract/);
    await editor.getByRole('radio', { name: 'Body', exact: true }).click();
    await page.getByRole('link', { name: 'Traffic' }).click();
    await page.locator('.traffic').waitFor();
    assert.deepEqual(problems, []);
  });

  test('in Russian no English text of the catalogue is left, in both themes', async () => {
    const english = new Set(
      Object.entries(catalogue.en)
        .filter(([k, v]) => !k.startsWith('@') && typeof v === 'string' && catalogue.ru[k] !== v && !/[{}]/.test(v) && v.length > 3)
        .map(([, v]) => v),
    );
    fs.mkdirSync(failureDir, { recursive: true });
    for (const [language, appearance] of [['ru', 'dark'], ['ru', 'light'], ['en', 'dark'], ['en', 'light']]) {
      lang = language;
      await switchLook(page, language, appearance);
      // The band of the drifted endpoint and the model of its first answer.
      if ((await methodNode().getAttribute('aria-selected')) !== 'true') await methodNode().click();
      await band().waitFor();
      await rows().last().click();
      await page.locator('.model-view').waitFor();
      await page.mouse.move(1000, 630);
      await frames(page);
      await page.screenshot({ path: path.join(failureDir, `traffic-contracts-${language}-${appearance}.png`) });
      const { texts } = await page.evaluate(inspectTexts);
      if (language === 'ru') assert.deepEqual(texts.filter((x) => english.has(x)), [], `English on the Russian page (${appearance})`);
      assert.match(await band().innerText(), new RegExp(text('traffic.drift.accept-all')));
    }
    assert.deepEqual(problems, []);
  });

  // The analyser marks a response after its row arrived, which the filter then hid.
  test('under the "JSON in string" filter a row marked after it arrived joins the list', async () => {
    lang = 'en';
    await switchLook(page, 'en', 'light');
    const chip = page.getByRole('button', { name: text('traffic.toolbar.remove-node') });
    if (await chip.count()) await chip.click();
    await page.getByRole('button', { name: /^Filters/ }).click();
    await page.getByRole('button', { name: text('traffic.filters.mark-embedded-json'), exact: true }).click();
    await page.keyboard.press('Escape');
    await within(30000, 'no row holds JSON in a string', async () => (await rows().count()) === 0);
    assert.equal(await send(`http://${authority}/wrapped`), 200);
    await within(30000, 'the marked row listed', async () => (await rows().count()) === 1);
    assert.equal(await rows().first().locator('.traffic-row__path').innerText(), '/wrapped');
    assert.match(await page.locator('.traffic__subtitle').innerText(), /^1 /);
    await page.getByRole('button', { name: /^Filters/ }).click();
    await page.getByRole('button', { name: text('traffic.filters.reset'), exact: true }).click();
    await page.keyboard.press('Escape');
    assert.deepEqual(problems, []);
  });
});
