// The usage statistics consent in headless Chromium against the real core, with a loopback
// capture server in place of the analytics service: the prompt once a workspace is open, what
// its answers write and send, the agreement it links to, and the switch of the About section.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { LOOKS, checkPage, core, openProgram, switchLook } from './frontend.mjs';
import { makeUser, start, stop, within } from './support.mjs';

describe('the usage statistics consent', () => {
  const user = makeUser();
  const hits = [];
  let problems = [];
  let capture;
  let run;
  let browser;
  let page;

  const settingsFile = path.join(user.env.XDG_DATA_HOME, 'Varnholt', 'Dravo', 'settings.json');
  const saved = () => JSON.parse(fs.readFileSync(settingsFile, 'utf8')).statistics ?? {};
  // Values that change between runs: the build, the version, the commit, and every path of this run.
  const masks = () => [
    page.locator('.title-bar__build'),
    page.locator('.settings__build'),
    page.locator('.ruvel-badge'),
    page.locator('.ruvel-settings-row__hint', { hasText: user.root }),
  ];
  const prompt = () => page.getByRole('dialog', { name: /Help improve Varnholt Dravo|Помогите улучшить Varnholt Dravo/ });

  async function tabTo(locator, what) {
    for (let i = 0; i < 60; i++) {
      if (await locator.evaluate((el) => el === document.activeElement)) return;
      await page.keyboard.press('Tab');
    }
    assert.fail(`Tab does not reach ${what}`);
  }

  before(async () => {
    capture = http.createServer((req, res) => {
      hits.push(new URL(req.url, 'http://127.0.0.1'));
      res.end('ok');
    });
    await new Promise((resolve) => capture.listen(0, '127.0.0.1', resolve));
    fs.mkdirSync(path.dirname(settingsFile), { recursive: true });
    fs.writeFileSync(settingsFile, JSON.stringify({ language: 'en' }));
    Object.assign(user.env, {
      VARNHOLT_METRIKA_COUNTER: '123456789',
      VARNHOLT_METRIKA_TOKEN: '00000000-0000-0000-0000-000000000000',
      VARNHOLT_METRIKA_ENDPOINT: `http://127.0.0.1:${capture.address().port}/collect`,
    });
    ({ browser, page, run, problems } = await openProgram(user));
  });

  after(async () => {
    await browser?.close();
    await stop(run);
    capture?.close();
    user.remove();
    assert.deepEqual(problems, []);
  });

  test('the prompt waits for a workspace, sends nothing unanswered, and closing it declines', async () => {
    await page.waitForTimeout(300);
    assert.equal(await prompt().count(), 0, 'no prompt on the welcome page');
    await core(page, 'WorkspaceService', 'Create', [user.root, 'Orders API']);
    await prompt().waitFor();
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await checkPage(page, `statistics-consent-${lang}-${appearance}`, [], masks());
    }
    await switchLook(page, 'en', 'light');
    // The section was reported to the core, but without consent nothing left the program.
    await page.waitForTimeout(500);
    assert.equal(hits.length, 0);

    // The link opens the agreement at its user data section, over the prompt.
    await tabTo(prompt().getByRole('button', { name: 'licence agreement' }), 'the agreement link');
    await page.keyboard.press('Enter');
    const agreement = page.getByRole('dialog', { name: 'Licence agreement' });
    const heading = agreement.locator('h4', { hasText: 'Данные пользователя' });
    await heading.waitFor();
    await within(3000, 'the section in view', () =>
      heading.evaluate((el) => {
        const box = el.getBoundingClientRect();
        const frame = el.closest('.ruvel-dialog__body').getBoundingClientRect();
        return box.top >= frame.top - 1 && box.bottom <= frame.bottom + 1;
      }),
    );
    await page.keyboard.press('Escape');
    await agreement.waitFor({ state: 'detached' });
    assert.equal(await prompt().count(), 1, 'Escape closed only the agreement');

    // Escape on the prompt is its close control: it declines.
    await prompt().focus();
    await page.keyboard.press('Escape');
    await prompt().waitFor({ state: 'detached' });
    await within(3000, 'consent denied', () => saved().consent === 'denied');
    assert.equal(saved().installId, undefined);
    await page.waitForTimeout(300);
    assert.equal(hits.length, 0);
  });

  test('accepting by keyboard grants, and the open section is sent at once', async () => {
    // Not answered yet as far as a new run knows; the workspace opens again by itself.
    await stop(run);
    const settings = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    fs.writeFileSync(settingsFile, JSON.stringify({ ...settings, statistics: { consent: 'unknown' } }));
    run = start(user);
    await page.goto((await run.address).url);
    await prompt().waitFor();
    await tabTo(prompt().getByRole('button', { name: 'Send statistics' }), 'the accept button');
    await page.keyboard.press('Enter');
    await prompt().waitFor({ state: 'detached' });
    await within(5000, 'a section view', () => hits.some((hit) => hit.searchParams.get('t') === 'pageview'));
    const hit = hits.find((h) => h.searchParams.get('t') === 'pageview');
    const { consent, installId } = saved();
    assert.equal(consent, 'granted');
    assert.match(installId, /^[1-9][0-9]*$/);
    assert.equal(hit.pathname, '/collect');
    assert.equal(hit.searchParams.get('cid'), installId);
    assert.equal(hit.searchParams.get('tid'), '123456789');
    assert.match(hit.searchParams.get('dl'), /traffic/);
    const keys = [...hit.searchParams.keys()];
    assert.deepEqual(keys, [...keys].sort(), 'parameters in sorted order');
    assert.ok(hit.href.length - hit.origin.length <= 2048);
    const params = JSON.parse(hit.searchParams.get('params'));
    assert.equal(params.lang, 'en');
    assert.equal(params.os, 'Linux');
  });

  test('the About switch shows the consent and changes it by keyboard', async () => {
    await page.keyboard.press('Control+7');
    await page.getByRole('heading', { name: 'Settings', level: 1 }).waitFor();
    const row = page.locator('.ruvel-settings-row', { hasText: /Help improve Dravo|Помогать улучшать Dravo/ });
    const toggle = row.getByRole('switch');
    await row.scrollIntoViewIfNeeded();
    assert.equal(await toggle.getAttribute('aria-checked'), 'true');
    for (const [lang, appearance] of LOOKS) {
      await switchLook(page, lang, appearance);
      await row.evaluate((el) => el.scrollIntoView({ block: 'center' }));
      await checkPage(page, `statistics-about-${lang}-${appearance}`, [], masks());
    }
    await switchLook(page, 'en', 'light');

    const granted = saved().installId;
    await tabTo(toggle, 'the consent switch');
    await page.keyboard.press('Space');
    await within(3000, 'withdrawn', () => saved().consent === 'denied');
    assert.equal(saved().installId, undefined);
    // The file is written before the answer that turns the switch reaches the page.
    await within(3000, 'the switch off', async () => (await toggle.getAttribute('aria-checked')) === 'false');
    // Saving keeps the switch focused; a press while it saves does nothing.
    await within(3000, 'saved', async () => (await toggle.getAttribute('aria-disabled')) === null);
    assert.ok(await toggle.evaluate((el) => el === document.activeElement));
    await page.keyboard.press('Space');
    await within(3000, 'granted again', () => saved().consent === 'granted');
    assert.notEqual(saved().installId, granted, 'a new installation number');

    // "What is sent" opens the agreement at the user data section.
    await row.getByRole('button', { name: 'What is sent' }).click();
    const agreement = page.getByRole('dialog', { name: 'Licence agreement' });
    await agreement.locator('h4', { hasText: 'Данные пользователя' }).waitFor();
    await page.keyboard.press('Escape');
    await agreement.waitFor({ state: 'detached' });
  });
});
