// The HTML page of stored certificate reports opened in headless Chromium: nothing is fetched,
// the content policy is never violated, and the page reads in light, dark and print. The
// screenshots and the PDF are kept as artifacts in certreport-artifacts/ of the test's folder.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { findOnPath, loadPlaywright, sourceDir } from './support.mjs';

const render = process.env.DRAVO_CERTREPORT_RENDER_BIN ?? path.join(sourceDir, 'build/ci/src/platform/certreport/dravo_certreport_render');
const reports = path.join(sourceDir, 'src/platform/certcheck/testdata/reports');
const artifacts = path.join(process.cwd(), 'certreport-artifacts');
const pages = fs.mkdtempSync(path.join(os.tmpdir(), 'certreport-'));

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

function pageFile(name, lang) {
  const made = spawnSync(render, [path.join(reports, `${name}.${lang}.json`), lang], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  const file = path.join(pages, `${name}.${lang}.html`);
  fs.writeFileSync(file, made.stdout);
  return file;
}

// A page with every request but the document's own refused and recorded, and every console
// message kept (the browser reports a refused resource of the content policy there).
async function open(file, colorScheme) {
  const context = await browser.newContext({ viewport: { width: 1120, height: 800 }, colorScheme });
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

for (const name of ['root_missing_on_android_and_ios', 'stale_sources']) {
  for (const lang of ['en', 'ru']) {
    test(`${name} in ${lang} opens offline`, async () => {
      const file = pageFile(name, lang);
      for (const scheme of ['light', 'dark']) {
        const { context, page, fetched, messages } = await open(file, scheme);
        try {
          assert.deepEqual(fetched, []);
          assert.deepEqual(messages.filter((m) => /Content Security Policy|Refused/i.test(m)), []);
          assert.equal(await page.evaluate(() => document.documentElement.lang), lang);
          assert.equal(await page.evaluate(() => document.scripts.length), 0);
          // The dark tokens apply only in the dark scheme.
          const canvas = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
          assert.equal(canvas, scheme === 'dark' ? 'rgb(23, 26, 27)' : 'rgb(251, 248, 242)');
          // No table is wider than the page: wide ones scroll inside their frame.
          const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
          assert.ok(overflow <= 0, `the page scrolls sideways by ${overflow}px`);
          await page.screenshot({ path: path.join(artifacts, `${name}.${lang}.${scheme}.png`), fullPage: true });
          if (scheme === 'light') {
            const pdf = await page.pdf({ path: path.join(artifacts, `${name}.${lang}.pdf`), format: 'A4' });
            assert.ok(pdf.length > 1000);
            // What paper gets, as a picture: a white page and links in the text colour.
            await page.emulateMedia({ media: 'print' });
            assert.equal(await page.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(255, 255, 255)');
            await page.screenshot({ path: path.join(artifacts, `${name}.${lang}.print.png`), fullPage: true });
          }
        } finally {
          await context.close();
        }
      }
    });
  }
}
