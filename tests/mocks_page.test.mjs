// The mocks page in headless Chromium against the real core: a mock made from a gzip JSON
// exchange that the proxy recorded from nginx, switched on and answering curl through the proxy;
// a case of two mocks whose override changes the proxy's answer while it is active; the case
// name limit; the question before an edited mock is left; the page driven by keys alone; and
// the page in Russian and in both themes.

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import en from '../resources/l10n/en.json' with { type: 'json' };
import ru from '../resources/l10n/ru.json' with { type: 'json' };
import { codeEditorLook, core, frames, inspectContrast, inspectTexts, switchLook } from './frontend.mjs';
import { failureDir } from './screenshots.mjs';
import { endGroup, findOnPath, freePort, makeUser, spawnGroup, stop, within } from './support.mjs';
import { openTrafficPage } from './traffic_support.mjs';

const run = promisify(execFile);
const ORDERS = { orders: [{ id: 7, total: 12.5, note: 'x'.repeat(400) }], next: null };

// Debian's nginx serving one JSON document, gzip-compressed, from a private prefix.
async function startNginx(root) {
  const nginx = findOnPath('nginx') ?? (fs.existsSync('/usr/sbin/nginx') ? '/usr/sbin/nginx' : '');
  assert.ok(nginx, 'nginx is missing (Debian package "nginx")');
  const port = await freePort();
  fs.mkdirSync(path.join(root, 'logs'), { recursive: true });
  fs.mkdirSync(path.join(root, 'www/api'), { recursive: true });
  fs.writeFileSync(path.join(root, 'www/api/orders'), JSON.stringify(ORDERS));
  const conf = path.join(root, 'nginx.conf');
  fs.writeFileSync(
    conf,
    `pid ${root}/nginx.pid;
error_log ${root}/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path ${root}/body; proxy_temp_path ${root}/proxy; fastcgi_temp_path ${root}/fcgi;
  uwsgi_temp_path ${root}/uwsgi; scgi_temp_path ${root}/scgi;
  server {
    listen 127.0.0.1:${port};
    root ${root}/www;
    default_type application/json;
    gzip on; gzip_min_length 0; gzip_types application/json;
  }
}
`,
  );
  const child = spawnGroup(nginx, ['-p', root, '-c', conf, '-g', 'daemon off; master_process off;'], { stdio: 'ignore' });
  await within(10000, 'nginx listening', async () => {
    try {
      await run('curl', ['-s', '-o', '/dev/null', `http://127.0.0.1:${port}/api/orders`]);
      return true;
    } catch {
      return false;
    }
  });
  return { child, port };
}

describe('the mocks page', () => {
  const user = makeUser();
  let problems = [];
  let dravo;
  let browser;
  let page;
  let proxyPort;
  let workspaceDir;
  let nginx;

  const through = async (pathname) => {
    const { stdout } = await run('curl', ['-s', '--compressed', '-w', '\n%{http_code}', '-x', `http://127.0.0.1:${proxyPort}`, `http://127.0.0.1:${nginx.port}${pathname}`]);
    const at = stdout.lastIndexOf('\n');
    return { body: stdout.slice(0, at), status: Number(stdout.slice(at + 1)) };
  };
  const row = (text) => page.locator('[role="treeitem"][data-tree-id^="mock:"]', { hasText: text });
  const mockFiles = () => fs.readdirSync(path.join(workspaceDir, 'mocks')).filter((f) => f.endsWith('.mock.json'));
  const readMock = (name) => JSON.parse(fs.readFileSync(path.join(workspaceDir, 'mocks', name), 'utf8'));
  const go = (hash) => page.evaluate((h) => (location.hash = h), hash);

  before(async () => {
    nginx = await startNginx(path.join(user.root, 'nginx'));
    ({ browser, page, dravo, proxyPort, workspaceDir, problems } = await openTrafficPage(user, 'Shop', { lang: 'en' }));
  });

  after(async () => {
    await browser?.close();
    await stop(dravo);
    await endGroup(nginx?.child);
    user.remove();
  });

  test('a recorded gzip JSON exchange becomes a mock that answers once switched on', async () => {
    await core(page, 'ProxyService', 'Start');
    const recorded = await through('/api/orders');
    assert.deepEqual(JSON.parse(recorded.body), ORDERS);
    await page.locator('.traffic-row').first().waitFor();
    await page.locator('.traffic-row').first().click();
    await page.locator('.inspector__create-mock').click();
    await page.getByText('The mock was created from an exchange and is off for now. Check the response and turn it on.').waitFor();
    assert.equal(await page.evaluate(() => location.hash), '#/mocks');
    assert.equal(mockFiles().length, 1);
    // The gzip body was stored decoded, and the editor shows it re-indented without being dirty.
    const body = await page.locator('.response__code').inputValue();
    assert.deepEqual(JSON.parse(body), ORDERS);
    assert.ok(body.includes('\n  "orders": ['), body.slice(0, 40));
    assert.equal(await page.locator('.mock-editor__save').isDisabled(), true);
    // The host and path hints read as two sentences.
    await page.locator('.mock-editor__hint', { hasText: 'Leave the host empty to answer for any host. A * in the path matches one segment.' }).waitFor();
    // The JSON body is highlighted in both themes, its copy lying on the text area.
    for (const appearance of ['dark', 'light']) {
      await switchLook(page, 'en', appearance);
      await frames(page);
      assert.deepEqual(await page.locator('.response__code').evaluate(codeEditorLook), { copy: body, aligned: true, keys: true, hidden: true }, appearance);
    }

    // nginx now answers differently: a switched-on mock answers in its place.
    fs.writeFileSync(path.join(user.root, 'nginx/www/api/orders'), '{"changed":true}');
    assert.deepEqual(JSON.parse((await through('/api/orders')).body), { changed: true });
    await page.locator('.mock-editor').getByRole('switch', { name: 'Mock enabled' }).click();
    await page.locator('.mock-editor__switch', { hasText: 'On' }).waitFor();
    await within(5000, 'the mock answering', async () => {
      const answer = await through('/api/orders');
      return answer.status === 200 && answer.body.includes('"total"') && JSON.parse(answer.body).orders[0].id === 7;
    });
  });

  test('a case of two mocks overrides the answer while it is active', async () => {
    // A second mock, made on the page.
    await page.getByRole('button', { name: 'New mock' }).first().click();
    // The core makes the mock: until it answers, the editor still holds the first one.
    await within(10000, 'the new mock in the editor', async () => (await page.getByPlaceholder('Mock name').inputValue()) === 'New mock');
    await page.getByPlaceholder('Mock name').fill('Health');
    await page.getByLabel('Path').fill('/health');
    await page.locator('.mock-editor__save').click();
    await row('Health').waitFor();
    await within(5000, 'two mock files', () => mockFiles().length === 2);

    await page.getByRole('button', { name: 'Select mocks' }).click();
    await page.getByText('Check the mocks').waitFor();
    for (const box of await page.locator('.mocks-tree__check').all()) {
      if (!(await box.isChecked())) await box.click();
      if ((await page.locator('.mocks-page__selection').innerText()).includes('2 mocks')) break;
    }
    await page.getByText('2 mocks checked').waitFor();
    await page.locator('.mocks-page__selection').getByRole('button', { name: 'Add to case…' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.getByText('New case').waitFor();
    // A name over the limit says so and cannot be submitted.
    await dialog.getByLabel('Case name').fill('x'.repeat(129));
    await dialog.getByText('The name is longer than 128 characters.').waitFor();
    assert.equal(await dialog.locator('.case-dialog__submit').isDisabled(), true);
    await dialog.getByLabel('Case name').fill('Checkout/Down');
    await dialog.locator('.case-dialog__submit').click();
    await page.getByText('Case “Checkout/Down” created with 2 mocks.').waitFor();

    // The overridden filter shows both; the nginx mock gets a 503.
    await page.getByRole('radio', { name: 'Overridden: 2 of 2' }).or(page.getByText('Overridden: 2 of 2')).first().waitFor();
    await row('orders').click();
    await page.getByRole('switch', { name: 'Override enabled' }).waitFor();
    await page.locator('#override-status').fill('503');
    // The field list edits the override's JSON body: "next" goes, "reason" comes.
    await page.getByRole('button', { name: 'Remove the field next' }).click();
    await page.getByPlaceholder('Field', { exact: true }).fill('reason');
    await page.getByPlaceholder('Value (JSON or text)').fill('maintenance');
    await page.getByRole('button', { name: 'Add field' }).click();
    await page.locator('.override__field-name', { hasText: 'reason' }).waitFor();
    await page.locator('.override__save').click();
    await within(5000, 'the saved override', async () => page.locator('.override__save').isDisabled());

    await page.locator('.mocks-page__make-active').click();
    await page.getByText('Active: Checkout/Down').waitFor();
    await within(5000, 'the case answering', async () => (await through('/api/orders')).status === 503);
    const overridden = JSON.parse((await through('/api/orders')).body);
    assert.equal(overridden.reason, 'maintenance');
    assert.equal('next' in overridden, false);
    assert.equal(overridden.orders[0].id, 7);
    await page.getByRole('button', { name: 'Deactivate' }).click();
    await page.getByText('No active case').waitFor();
    await within(5000, 'the base mock answering again', async () => (await through('/api/orders')).status === 200);
  });

  test('leaving an edited mock asks first, and Discard drops only the draft', async () => {
    await page.locator('.mocks-page__context select').selectOption('');
    await row('Health').click();
    await page.getByPlaceholder('Mock name').fill('Health edited');
    // The description grows with its lines from two up to six, and scrolls beyond.
    const description = page.locator('.mock-editor__description');
    const height = () => description.evaluate((el) => el.getBoundingClientRect().height);
    const two = await height();
    await description.fill('1\n2\n3\n4');
    const four = await height();
    await description.fill('1\n2\n3\n4\n5\n6');
    const six = await height();
    assert.ok(two < four && four < six, `${two} < ${four} < ${six}`);
    await description.fill('1\n2\n3\n4\n5\n6\n7\n8\n9');
    assert.equal(await height(), six, 'six lines at most');
    assert.equal(await description.evaluate((el) => el.scrollHeight > el.clientHeight && getComputedStyle(el).overflowY), 'auto');
    await row('orders').click();
    const prompt = page.getByRole('dialog');
    await prompt.getByText('The mock “Health edited” has unsaved changes.').waitFor();
    await prompt.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(await page.getByPlaceholder('Mock name').inputValue(), 'Health edited');
    await row('orders').click();
    await prompt.getByRole('button', { name: 'Discard' }).click();
    await prompt.waitFor({ state: 'detached' });
    assert.notEqual(await page.getByPlaceholder('Mock name').inputValue(), 'Health edited');
    await row('Health').waitFor();
    assert.equal(await row('Health edited').count(), 0);
    const health = mockFiles().map(readMock).find((m) => JSON.stringify(m).includes('/health'));
    assert.ok(health && !JSON.stringify(health).includes('Health edited'));
  });

  test('keys alone: find a mock, change its status, save', async () => {
    await page.mouse.click(5, 600);
    await page.keyboard.press('Control+F');
    assert.equal(await page.evaluate(() => document.activeElement?.type), 'search');
    await page.keyboard.type('health');
    await within(3000, 'the search narrowing the tree', async () => (await page.locator('[role="treeitem"]').count()) === 3);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('End');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent?.includes('Health')), true);
    await page.keyboard.press('Enter');
    await page.locator('.mock-editor').waitFor();
    const status = page.locator('#mock-status');
    for (let i = 0; i < 60 && !(await status.evaluate((el) => el === document.activeElement)); i++) await page.keyboard.press('Tab');
    assert.equal(await status.evaluate((el) => el === document.activeElement), true, 'Tab reaches the status');
    // The kit's ring is a shadow; a field of its own may draw an outline.
    const ring = await status.evaluate((el) => {
      const style = getComputedStyle(el);
      return style.outlineStyle !== 'none' || style.boxShadow !== 'none';
    });
    assert.equal(ring, true, 'the focused field shows it');
    await page.keyboard.press('Control+A');
    await page.keyboard.type('418');
    await page.keyboard.press('Control+S');
    await within(5000, 'the saved status', () => mockFiles().map(readMock).some((m) => JSON.stringify(m).includes('/health') && JSON.stringify(m).includes('418')));
    await within(3000, 'nothing left to save', () => page.locator('.mock-editor__save').isDisabled());
    await page.keyboard.press('Escape');
  });

  test('in Russian no English text of the catalogue is left, in both themes', async () => {
    // A transition (a notice leaving, a bar growing) may cut a text for a frame or two on a busy
    // machine: the texts are read once nothing is cut, or after 3 s with what stays cut.
    const settledTexts = async () => {
      const until = Date.now() + 3000;
      for (;;) {
        const seen = await page.evaluate(inspectTexts);
        if (!seen.clipped.length || Date.now() > until) return seen;
        await frames(page);
      }
    };
    await page.getByRole('searchbox').fill('');
    await row('Health').click();
    // The texts that read the same in both languages (status reasons, "Query", "OK") do not count.
    const english = new Set(
      Object.entries(en)
        .filter(([k, v]) => !k.startsWith('@') && typeof v === 'string' && ru[k] !== v && !/[{}]/.test(v) && v.length > 3)
        .map(([, v]) => v),
    );
    fs.mkdirSync(failureDir, { recursive: true });
    for (const [lang, appearance] of [
      ['ru', 'light'],
      ['ru', 'dark'],
      ['en', 'dark'],
      ['en', 'light'],
    ]) {
      await switchLook(page, lang, appearance);
      await page.locator('.mock-editor').waitFor();
      await page.mouse.move(700, 620);
      await frames(page);
      const { texts, clipped } = await settledTexts();
      if (lang === 'ru') assert.deepEqual(texts.filter((t) => english.has(t)), [], 'English texts on the Russian page');
      assert.deepEqual(clipped, [], `${lang} ${appearance}: clipped texts`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `${lang} ${appearance}: contrast`);
      await page.screenshot({ path: path.join(failureDir, `mocks-${lang}-${appearance}.png`) });
    }
    // The case context with its override editor.
    const caseId = await page.locator('.mocks-page__context select option', { hasText: 'Checkout/Down' }).getAttribute('value');
    await page.locator('.mocks-page__context select').selectOption(caseId);
    await row('orders').click();
    await page.locator('.override__fields').waitFor();
    for (const [lang, appearance] of [
      ['ru', 'dark'],
      ['en', 'light'],
    ]) {
      await switchLook(page, lang, appearance);
      await page.mouse.move(700, 620);
      await frames(page);
      const { texts, clipped } = await settledTexts();
      if (lang === 'ru') assert.deepEqual(texts.filter((t) => english.has(t)), [], 'English texts in the Russian case context');
      assert.deepEqual(clipped, [], `case ${lang} ${appearance}: clipped texts`);
      assert.deepEqual(await page.evaluate(inspectContrast), [], `case ${lang} ${appearance}: contrast`);
      await page.screenshot({ path: path.join(failureDir, `mocks-case-${lang}-${appearance}.png`) });
    }

    // Leaving the page with an edited override asks first; Cancel stays, Discard goes.
    await page.locator('#override-status').fill('500');
    await go('#/notes');
    const prompt = page.getByRole('dialog');
    await prompt.getByText('The override of “GET orders” has unsaved changes.').waitFor();
    await prompt.getByRole('button', { name: 'Cancel' }).click();
    await within(3000, 'still on the mocks page', async () => (await page.evaluate(() => location.hash)) === '#/mocks');
    assert.equal(await page.locator('#override-status').inputValue(), '500');
    await go('#/notes');
    await prompt.getByRole('button', { name: 'Discard' }).click();
    await within(3000, 'on the notes page', async () => (await page.evaluate(() => location.hash)) === '#/notes');
    assert.deepEqual(problems, []);
  });
});
