// The mock servers page in headless Chromium against the real core: two servers made with "+"
// (numbered 9091 and 9092, then moved to free ports), the first started and answering curl with a miss that offers "Create endpoint"; the second's
// port held by python's http.server, its failure shown and "Try again" running it once the port
// is free; refused ports rolled back in the header; a server from a template whose endpoints
// answer curl; an endpoint dragged into a folder and moved back by "Move to…" on disk; the export
// to a note asking before it replaces one; then the same page in Russian and both themes.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import en from '../resources/l10n/en.json' with { type: 'json' };
import ru from '../resources/l10n/ru.json' with { type: 'json' };
import { core, frames, inspectContrast, inspectTexts, switchLook } from './frontend.mjs';
import { failureDir } from './screenshots.mjs';
import { endGroup, freePort, makeUser, sourceDir, spawnGroup, stop, within } from './support.mjs';
import { openTrafficPage } from './traffic_support.mjs';

const run = promisify(execFile);

async function curl(port, pathname) {
  try {
    const { stdout } = await run('curl', ['-s', '-m', '5', '-w', '\n%{http_code}', `http://127.0.0.1:${port}${pathname}`]);
    const at = stdout.lastIndexOf('\n');
    return { body: stdout.slice(0, at), status: Number(stdout.slice(at + 1)) };
  } catch {
    return { body: '', status: 0 };
  }
}

// Python's http.server holding a port until it is killed.
async function holdPort(port) {
  const child = spawnGroup('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1'], { stdio: 'ignore' });
  await within(10000, `python holding port ${port}`, async () => (await curl(port, '/')).status > 0);
  return child;
}

describe('the mock servers page', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let workspaceDir;
  let holder;
  const servers = [];

  const column = () => page.locator('.servers-page__column');
  // A port as ":port ·", so that one port never matches a longer one.
  const serverRow = (text) => column().locator('[role="option"]', { hasText: text.startsWith(':') ? new RegExp(`${text} ·`) : text });
  const header = () => page.locator('.server-header');
  const serverFiles = () => {
    const out = [];
    const walk = (dir) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const full = path.join(dir, e.name);
        if (e.isDirectory()) walk(full);
        else out.push(path.relative(path.join(workspaceDir, 'mock-servers'), full));
      }
    };
    if (fs.existsSync(path.join(workspaceDir, 'mock-servers'))) walk(path.join(workspaceDir, 'mock-servers'));
    return out;
  };

  before(async () => {
    ({ browser, page, dravo, workspaceDir, problems } = await openTrafficPage(user, 'Shop', { lang: 'en' }));
    await page.evaluate(() => (location.hash = '#/mock-servers'));
    await page.getByText('Mock server templates').waitFor();
  });

  after(async () => {
    await endGroup(holder);
    for (const s of servers) await core(page, 'MockServerService', 'Stop', [s.id]).catch(() => {});
    await browser?.close();
    await stop(dravo);
    user.remove();
  });

  test('two servers from "+"; the first answers a miss, the second shows its busy port until it is free', async () => {
    await page.getByText('No mock servers yet.', { exact: false }).waitFor();
    const plus = column().getByRole('button', { name: 'New mock server' });
    await plus.click();
    await header().waitFor();
    await plus.click();
    await within(5000, 'two servers', async () => (await column().locator('[role="option"]').count()) === 2);
    for (const s of await core(page, 'MockServerService', 'List')) servers.push(s);
    servers.sort((a, b) => a.port - b.port);
    assert.deepEqual(
      servers.map((s) => [s.name.startsWith('New mock server'), s.port]),
      [
        [true, 9091],
        [true, 9092],
      ],
    );
    const [first, second] = servers;
    // Numbered from 9091; they listen on free ports so that nothing else on the machine is hit.
    for (const s of servers) {
      const old = s.port;
      s.port = await freePort();
      await serverRow(`:${old}`).click();
      const field = header().getByLabel('Port', { exact: true });
      await field.fill(String(s.port));
      await field.press('Enter');
      await serverRow(`:${s.port}`).waitFor();
    }
    const [a, b] = [first.port, second.port];

    await serverRow(`:${a}`).click();
    await header().getByRole('switch', { name: `Start ${first.name}` }).click();
    await header().getByText('Running').waitFor();
    await header().getByText(`http://127.0.0.1:${a}`).waitFor();
    assert.equal((await curl(a, '/nothing/here')).status, 404);
    await page.getByRole('tab', { name: /Request log/ }).click();
    const miss = page.locator('.journal__row', { hasText: '/nothing/here' });
    await miss.getByText('no endpoint').waitFor();
    await miss.getByRole('button', { name: 'Create endpoint' }).click();
    // The miss opens a new, unsaved endpoint for its path in the editor.
    await page.locator('.mock-editor').waitFor();
    assert.equal(await page.locator('.mock-editor').getByLabel('Path', { exact: true }).inputValue(), '/nothing/here');
    await page.locator('.mock-editor__save').click();
    await within(5000, 'the saved endpoint answering', async () => (await curl(a, '/nothing/here')).status === 200);

    holder = await holdPort(b);
    await serverRow(`:${b}`).click();
    await header().getByRole('switch', { name: `Start ${second.name}` }).click();
    await header().getByText('The server didn’t start.').waitFor();
    await column().getByText(`didn’t start: port ${b} is in use by another program`).waitFor();
    assert.equal(await page.locator('.servers-page > .ruvel-notice').count(), 0, 'no second error banner');
    await endGroup(holder);
    await within(10000, 'the port free again', async () => (await curl(b, '/')).status === 0);
    holder = null;
    await header().getByRole('button', { name: 'Try again' }).click();
    await header().getByText('Running').waitFor();
    assert.equal(await header().getByText('The server didn’t start.').count(), 0);
    assert.equal((await curl(b, '/x')).status, 404);
  });

  test('refused ports in the header say why and roll back', async () => {
    const settings = await core(page, 'SettingsService', 'Get');
    await core(page, 'SettingsService', 'Save', [{ ...settings, proxy: { ...settings.proxy, port: 9090 } }]);
    const port = header().getByLabel('Port', { exact: true });
    for (const [value, text] of [
      ['9090', 'port 9090 is already in use: the Dravo proxy'],
      [String(servers[0].port), `port ${servers[0].port} is already in use: mock server “${servers[0].name}”`],
      ['70000', null],
    ]) {
      await port.fill(value);
      await port.press('Enter');
      const banner = page.locator('.servers-page > .ruvel-notice');
      await banner.waitFor();
      if (text) await banner.getByText(text, { exact: false }).waitFor();
      await within(5000, `port ${value} rolled back`, async () => (await port.inputValue()) === String(servers[1].port));
      await banner.getByRole('button').last().click();
      await banner.waitFor({ state: 'detached' });
    }
    assert.equal((await core(page, 'MockServerService', 'List')).find((s) => s.id === servers[1].id).port, servers[1].port);
  });

  test('the port field shows a five-digit port whole', async () => {
    const port = header().getByLabel('Port', { exact: true });
    await port.fill('29500');
    assert.deepEqual(
      await port.evaluate((el) => ({ overflows: el.scrollWidth > el.clientWidth, value: el.value })),
      { overflows: false, value: '29500' },
    );
    await port.press('Escape');
    assert.equal(await port.inputValue(), String(servers[1].port));
  });

  test('a template makes a server whose endpoints answer', async () => {
    await column().getByRole('button', { name: 'All servers' }).click();
    const card = page.locator('.launchpad__card[data-template]').first();
    await card.waitFor();
    await card.click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('.launchpad__endpoints li').first().waitFor();
    const shown = (await dialog.locator('.launchpad__endpoints li code').first().innerText()).split(' ');
    await dialog.getByRole('button', { name: 'Create mock server' }).click();
    await dialog.waitFor({ state: 'detached' });
    await header().waitFor();
    // The launchpad and its card are gone: the focus goes on to the new server's name.
    await within(5000, 'the focus on the server name', () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') === 'Server name'));
    const made = (await core(page, 'MockServerService', 'List')).find((s) => !servers.some((x) => x.id === s.id));
    servers.push(made);
    assert.ok(made.endpoints.length > 0);
    made.port = await freePort();
    const field = header().getByLabel('Port', { exact: true });
    await field.fill(String(made.port));
    await field.press('Enter');
    await serverRow(`:${made.port}`).waitFor();
    await header().getByRole('switch', { name: `Start ${made.name}` }).click();
    await header().getByText('Running').waitFor();
    const e = made.endpoints.find((x) => x.enabled && !x.conditions.length && !x.path.includes('*') && !x.path.includes('{') && (x.method === 'GET' || x.method === ''));
    assert.ok(e, `a plain GET endpoint among ${shown.join(' ')}`);
    const answer = await curl(made.port, e.path);
    assert.equal(answer.status, e.status);

    // A link with ?server= opens that server and leaves the address clean.
    await column().getByRole('button', { name: 'All servers' }).click();
    await page.getByText('Mock server templates').waitFor();
    await page.evaluate((id) => (location.hash = `#/mock-servers?server=${id}`), made.id);
    await within(5000, 'the linked server open', async () => (await header().getByLabel('Server name').count()) === 1 && (await header().getByLabel('Server name').inputValue()) === made.name);
    await within(5000, 'the query gone', async () => (await page.evaluate(() => location.hash)) === '#/mock-servers');
  });

  test('an endpoint dragged into a folder moves on disk, and "Move to…" moves it back', async () => {
    await serverRow(`:${servers[0].port}`).click();
    await page.getByRole('tab', { name: /Endpoints/ }).click();
    await page.getByRole('button', { name: 'New folder' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByLabel('Folder name').fill('orders');
    await dialog.getByRole('button', { name: 'Create' }).click();
    await dialog.waitFor({ state: 'detached' });
    const folder = page.locator('.endpoints__row[data-folder="orders"]');
    await folder.waitFor();
    const endpointRow = page.locator('[role="treeitem"][data-tree-id^="endpoint:"]', { hasText: '/nothing/here' });

    // A drop needs a DataTransfer the page can read: dispatched as the browser would.
    await page.evaluate(() => {
      const source = [...document.querySelectorAll('[data-tree-id^="endpoint:"] .endpoints__row')].find((el) => el.textContent.includes('/nothing/here'));
      const target = document.querySelector('.endpoints__row[data-folder="orders"]');
      const data = new DataTransfer();
      source.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
      target.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data }));
      target.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: data }));
      source.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: data }));
    });
    await within(5000, 'the endpoint file in the folder', () => serverFiles().some((f) => f.split(path.sep).includes('orders') && f.endsWith('.json')));
    await within(5000, 'the endpoint inside the folder row', async () => (await endpointRow.getAttribute('aria-level')) === '2');

    // A folder dragged onto itself is refused and shown so.
    const refused = await page.evaluate(() => {
      const row = document.querySelector('.endpoints__row[data-folder="orders"]');
      const data = new DataTransfer();
      row.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: data }));
      const over = new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: data });
      row.dispatchEvent(over);
      return over.dataTransfer.dropEffect;
    });
    assert.equal(refused, 'none');
    await page.locator('.endpoints__row[data-refused="true"][data-folder="orders"]').waitFor();
    await page.evaluate(() => document.querySelector('.endpoints__row[data-folder="orders"]').dispatchEvent(new DragEvent('dragend', { bubbles: true })));

    // The keyboard way back to the top level.
    await endpointRow.focus();
    await page.keyboard.press('Control+Shift+M');
    const move = page.getByRole('dialog');
    await move.getByLabel('Target folder').selectOption('');
    await move.getByRole('button', { name: 'Move', exact: true }).click();
    await within(5000, 'the endpoint back at the top', async () => (await endpointRow.getAttribute('aria-level')) === '1');
    const list = await core(page, 'MockServerService', 'List');
    const endpoint = list.find((s) => s.id === servers[0].id).endpoints[0];
    assert.equal(endpoint.folder, '');

    // The endpoint's switch is named for what it does, by the endpoint's name.
    const label = endpoint.name || endpoint.path;
    await endpointRow.getByRole('switch', { name: `Turn off ${label}`, exact: true }).click();
    await endpointRow.getByRole('switch', { name: `Turn on ${label}`, exact: true }).waitFor();
    await within(5000, 'the endpoint off', async () => !(await core(page, 'MockServerService', 'List')).find((s) => s.id === servers[0].id).endpoints[0].enabled);
    await endpointRow.getByRole('switch', { name: `Turn on ${label}`, exact: true }).click();
    await endpointRow.getByRole('switch', { name: `Turn off ${label}`, exact: true }).waitFor();
  });

  test('the export writes a note and asks before replacing it', async () => {
    await header().getByRole('button', { name: 'Export API to note' }).click();
    await page.getByText('The API was exported to', { exact: false }).waitFor();
    const notes = fs.readdirSync(path.join(workspaceDir, 'notes'), { recursive: true }).filter((f) => String(f).endsWith('.md'));
    assert.equal(notes.length, 1);
    const note = path.join(workspaceDir, 'notes', String(notes[0]));
    assert.ok(fs.readFileSync(note, 'utf8').includes('/nothing/here'));
    fs.appendFileSync(note, '\nmine\n');
    await header().getByRole('button', { name: 'Export API to note' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Replace note?').waitFor();
    await dialog.getByRole('button', { name: 'Cancel' }).click();
    assert.ok(fs.readFileSync(note, 'utf8').includes('mine'));
    await header().getByRole('button', { name: 'Export API to note' }).click();
    await dialog.getByRole('button', { name: 'Replace' }).click();
    await within(5000, 'the note replaced', () => !fs.readFileSync(note, 'utf8').includes('mine'));
  });

  test('a kept response opens beside the log, its split is kept, and Clear empties the log', async () => {
    await serverRow(`:${servers[0].port}`).click();
    await page.getByRole('tab', { name: /Request log/ }).click();
    const answered = page.locator('.journal__row', { hasText: '200' }).first();
    await answered.click();
    const panel = page.locator('.journal__response');
    await panel.waitFor();
    await panel.locator('.journal__text').waitFor();
    assert.equal(await panel.locator('.journal__text').innerText(), '{}');
    // A JSON body is coloured as JSON.
    assert.equal(await panel.locator('.journal__text pre').getAttribute('data-highlighted'), 'true');
    // Markup in a body is text: no element of it reaches the page.
    assert.equal(await panel.locator('script, iframe').count(), 0);
    await page.getByRole('separator', { name: 'Resize the response panel' }).focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowRight');
    await within(3000, 'the kept split', async () => {
      const kept = await page.evaluate(() => localStorage.getItem('varnholt.mock-journal.response-fraction'));
      return kept !== null && Number(kept) > 0.5;
    });
    await page.getByRole('button', { name: 'Clear' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('Clear the request log?').waitFor();
    await dialog.getByRole('button', { name: 'Clear' }).click();
    await page.getByText(`No requests yet. Send one to port ${servers[0].port}.`).waitFor();
    assert.equal(await panel.count(), 0);
    assert.equal((await core(page, 'MockServerService', 'Hits')).filter((h) => h.serverId === servers[0].id).length, 0);
    await curl(servers[0].port, '/nothing/here');
    await page.locator('.journal__row').first().waitFor();
  });

  test('an edited endpoint asks before another server opens; Cancel keeps the edit', async () => {
    await serverRow(`:${servers[0].port}`).click();
    await page.getByRole('tab', { name: /Endpoints/ }).click();
    await page.locator('[role="treeitem"][data-tree-id^="endpoint:"]', { hasText: '/nothing/here' }).click();
    const name = page.getByLabel('Endpoint name');
    await name.fill('edited');
    await serverRow(`:${servers[1].port}`).click();
    const prompt = page.getByRole('dialog');
    await prompt.getByText('The endpoint has unsaved changes.').waitFor();
    await prompt.getByRole('button', { name: 'Cancel' }).click();
    await prompt.waitFor({ state: 'detached' });
    assert.equal(await name.inputValue(), 'edited');
    assert.equal(await header().getByLabel('Port', { exact: true }).inputValue(), String(servers[0].port));
    await serverRow(`:${servers[1].port}`).click();
    await prompt.getByRole('button', { name: 'Discard' }).click();
    await within(5000, 'the other server open', async () => (await header().getByLabel('Port', { exact: true }).inputValue()) === String(servers[1].port));
    assert.ok(!JSON.stringify(await core(page, 'MockServerService', 'List')).includes('"edited"'));
    await serverRow(`:${servers[0].port}`).click();
  });

  test('past the 500 it keeps, the log counts the newest of all the server answered; the list keeps a port line whole', async () => {
    const { port } = servers[0];
    await serverRow(`:${port}`).click();
    await page.getByRole('tab', { name: /Request log/ }).click();
    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Clear' }).click();
    await page.getByText(`No requests yet. Send one to port ${port}.`).waitFor();
    const agent = new http.Agent({ keepAlive: true, maxSockets: 4 });
    const get = () =>
      new Promise((resolve, reject) =>
        http.get({ host: '127.0.0.1', port, path: '/nothing/here', agent }, (response) => response.resume().on('end', resolve)).on('error', reject),
      );
    for (let i = 0; i < 130; i++) await Promise.all([get(), get(), get(), get()]);
    agent.destroy();
    const count = page.locator('.journal__count');
    await within(30_000, 'the count of the newest', async () => (await count.innerText()) === 'The newest 500 of 520 requests');
    await switchLook(page, 'ru', 'light');
    await within(10_000, 'the Russian count', async () => (await count.innerText()) === 'Последние 500 из 520 запросов');

    // A wide window: each server's port and endpoint count stay on one line.
    await page.setViewportSize({ width: 1440, height: 640 });
    await frames(page);
    const lines = await column()
      .locator('.servers-page__facts')
      .evaluateAll((spans) => spans.map((el) => Math.round(el.getBoundingClientRect().height / parseFloat(getComputedStyle(el).lineHeight))));
    await page.setViewportSize({ width: 1024, height: 640 });
    await switchLook(page, 'en', 'light');
    assert.ok(lines.length >= 2 && lines.every((n) => n === 1), `lines: ${lines}`);
    // The log as the tests after this one expect it: one miss.
    await page.getByRole('button', { name: 'Clear' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Clear' }).click();
    await page.getByText(`No requests yet. Send one to port ${port}.`).waitFor();
    await curl(port, '/nothing/here');
    await page.locator('.journal__row').first().waitFor();
  });

  test('in Russian no English text of the catalogue is left, in both themes', async () => {
    const english = new Set(
      Object.entries(en)
        .filter(([k, v]) => !k.startsWith('@') && typeof v === 'string' && ru[k] !== v && !/[{}]/.test(v) && v.length > 3)
        .map(([, v]) => v),
    );
    // Server names are the user's, not the catalogue's.
    for (const s of servers) english.delete(s.name);
    fs.mkdirSync(failureDir, { recursive: true });
    const views = [
      ['endpoints', async () => page.getByRole('tab').first().click()],
      ['journal', async () => page.getByRole('tab').last().click()],
    ];
    for (const [lang, appearance] of [
      ['ru', 'light'],
      ['ru', 'dark'],
      ['en', 'dark'],
      ['en', 'light'],
    ]) {
      await switchLook(page, lang, appearance);
      for (const [view, open] of views) {
        await open();
        await page.mouse.move(5, 630);
        await frames(page);
        await page.screenshot({ path: path.join(failureDir, `mock-servers-${view}-${lang}-${appearance}.png`) });
        const { texts, clipped } = await page.evaluate(inspectTexts);
        if (lang === 'ru') assert.deepEqual(texts.filter((t) => english.has(t)), [], `English texts on the Russian ${view}`);
        assert.deepEqual(clipped, [], `${lang} ${appearance} ${view}: clipped texts`);
        assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance} ${view}: contrast`);
      }
    }
    // The template gallery follows the language: the Russian texts of each template's manifest.
    const manifests = path.join(sourceDir, 'resources', 'mocktemplates', 'templates');
    const titles = (lang) =>
      fs
        .readdirSync(manifests)
        .filter((id) => fs.existsSync(path.join(manifests, id, 'template.json')))
        .map((id) => JSON.parse(fs.readFileSync(path.join(manifests, id, 'template.json'), 'utf8')).texts[lang].title)
        .sort();
    await column().getByRole('button', { name: 'All servers' }).click();
    const cardTitles = async () => (await page.locator('.launchpad__card[data-template] .launchpad__card-title').allInnerTexts()).map((x) => x.trim()).sort();
    await within(5000, 'the English templates', async () => JSON.stringify(await cardTitles()) === JSON.stringify(titles('en')));
    await switchLook(page, 'ru', 'light');
    await within(10_000, 'the Russian templates', async () => JSON.stringify(await cardTitles()) === JSON.stringify(titles('ru')));
    await switchLook(page, 'en', 'light');
    await within(10_000, 'the English templates again', async () => JSON.stringify(await cardTitles()) === JSON.stringify(titles('en')));
    await serverRow(`:${servers[0].port}`).click();

    // Russian plurals of the server column.
    await switchLook(page, 'ru', 'light');
    await column().getByText('1 эндпоинт', { exact: false }).first().waitFor();
    await switchLook(page, 'en', 'light');
    assert.deepEqual(problems, []);
  });
});
