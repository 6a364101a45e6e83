// The contract change page and both host pages opened in headless Chromium, in English and
// Russian and in two time zones: nothing is fetched, no script or image element exists whatever
// the recorded keys and values hold, a types-only file carries no recorded value, and the times
// name their zone. The screenshots are kept as artifacts in contractreport-artifacts/ of the
// test's folder.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { findOnPath, loadPlaywright, sourceDir } from './support.mjs';

const render = process.env.DRAVO_CONTRACTREPORT_RENDER_BIN ?? path.join(sourceDir, 'build/ci/src/platform/contractreport/dravo_contractreport_render');
const artifacts = path.join(process.cwd(), 'contractreport-artifacts');
const pages = fs.mkdtempSync(path.join(os.tmpdir(), 'contractreport-'));
const marker = 'MARKER-VALUE-7f3a';

let browser;

before(async () => {
  const chromium = findOnPath('chromium');
  assert.ok(chromium, 'chromium is missing (Debian package "chromium")');
  const playwright = await loadPlaywright();
  assert.ok(playwright, 'playwright-core is missing: run npm ci in tests/');
  browser = await playwright.chromium.launch({
    executablePath: chromium,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run'],
  });
  fs.mkdirSync(artifacts, { recursive: true });
});

after(async () => {
  await browser?.close();
  fs.rmSync(pages, { recursive: true, force: true });
});

function pageFile(kind, lang, mode, zone) {
  const made = spawnSync(render, [kind, lang, mode], { encoding: 'utf8', env: { ...process.env, TZ: zone } });
  assert.equal(made.status, 0, made.stderr);
  const file = path.join(pages, `${kind}.${lang}.${mode}.${zone.replace('/', '-')}.html`);
  fs.writeFileSync(file, made.stdout);
  return { file, html: made.stdout };
}

// A page with every request but the document's own refused and recorded.
async function open(file) {
  const context = await browser.newContext({ viewport: { width: 1120, height: 800 } });
  const page = await context.newPage();
  const url = `file://${file}`;
  const fetched = [];
  const messages = [];
  await context.route('**/*', (route) => {
    if (route.request().url() === url) return route.continue();
    fetched.push(route.request().url());
    return route.abort();
  });
  page.on('request', (request) => { if (request.url() !== url) fetched.push(request.url()); });
  page.on('console', (message) => messages.push(message.text()));
  await page.goto(url, { waitUntil: 'load' });
  return { context, page, fetched, messages };
}

const zones = { UTC: 'Times are local: UTC+00:00.', 'Europe/Moscow': 'Times are local: MSK, UTC+03:00.' };
const zonesRu = { UTC: 'Время местное: UTC+00:00.', 'Europe/Moscow': 'Время местное: MSK, UTC+03:00.' };

for (const kind of ['contract', 'diff', 'comparison']) {
  for (const lang of ['en', 'ru']) {
    for (const zone of Object.keys(zones)) {
      test(`the ${kind} page in ${lang}, ${zone}, opens offline and escapes what was recorded`, async () => {
        for (const mode of ['values', 'types']) {
          const { file, html } = pageFile(kind, lang, mode, zone);
          // A types-only file carries no recorded value; with values the marker is there.
          assert.equal(html.includes(marker), mode === 'values');
          const { context, page, fetched, messages } = await open(file);
          try {
            assert.deepEqual(fetched, []);
            assert.deepEqual(messages.filter((m) => /Content Security Policy|Refused/i.test(m)), []);
            const dom = await page.evaluate(() => ({
              lang: document.documentElement.lang,
              scripts: document.querySelectorAll('script').length,
              images: document.querySelectorAll('img').length,
              linked: document.querySelectorAll('[src], [href]').length,
              handlers: [...document.querySelectorAll('*')].filter((e) => [...e.attributes].some((a) => a.name.startsWith('on'))).length,
              text: document.body.innerText,
              toggle: document.getElementById('types') !== null,
            }));
            assert.equal(dom.lang, lang);
            assert.deepEqual([dom.scripts, dom.images, dom.linked, dom.handlers], [0, 0, 0, 0]);
            // The hostile key is shown as text.
            assert.ok(dom.text.includes('<img src=x onerror=alert(1)>'));
            assert.ok(dom.text.includes((lang === 'en' ? zones : zonesRu)[zone]), 'the zone note is missing');
            assert.equal(dom.toggle, mode === 'values');
            if (kind === 'contract') {
              const removed = lang === 'en' ? 'The exchange was removed by cleanup.' : 'Обмен удалён очисткой.';
              assert.ok(dom.text.includes(removed), 'the removed exchange has no removal note');
            }
            if (mode === 'values') {
              // The switch shows types in place of values.
              const shown = () => page.evaluate(() => getComputedStyle(document.querySelector('.val')).display);
              assert.notEqual(await shown(), 'none');
              await page.click('label.tog');
              assert.equal(await shown(), 'none');
            }
            await page.screenshot({ path: path.join(artifacts, `${kind}.${lang}.${mode}.${zone.replace('/', '-')}.png`), fullPage: true });
          } finally {
            await context.close();
          }
        }
      });
    }
  }
}
