// The chaos window and the chaos indicators in headless Chromium against the real core, in
// English and in Russian: profiles and rules made in the window strike curl's requests through
// the proxy to a Python upstream that logs what reaches it; runs start over and replay the same
// statuses; a mock server's header switch puts its chaos on, the title-bar badge shows it and
// turns it off; after a restart every chaos is off. Screenshots of the window and the badge in
// both themes are left under build/screenshots/.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, describe, test } from 'node:test';

import en from '../resources/l10n/en.json' with { type: 'json' };
import ru from '../resources/l10n/ru.json' with { type: 'json' };
import { core, frames, inspectContrast, inspectTexts, switchLook } from './frontend.mjs';
import { failureDir } from './screenshots.mjs';
import { endGroup, findOnPath, freePort, makeUser, spawnGroup, start, stop, within } from './support.mjs';
import { openTrafficPage } from './traffic_support.mjs';

const codePattern = /^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$/;
const catalogues = { en, ru };

// A message of the catalogue with its simple arguments and the plural forms the tests need.
function text(lang, key, args = {}) {
  let s = catalogues[lang][key];
  assert.ok(s !== undefined, `no ${key}`);
  s = s.replace(/\{count, plural, (.*)\}$/, (_, forms) => {
    const n = args.count;
    const pick = (name) => new RegExp(`${name} \\{([^}]*)\\}`).exec(forms)?.[1];
    const category = lang === 'ru' ? (n % 10 === 1 && n % 100 !== 11 ? 'one' : [2, 3, 4].includes(n % 10) && ![12, 13, 14].includes(n % 100) ? 'few' : 'many') : n === 1 ? 'one' : 'other';
    return (pick(category) ?? pick('other')).replace('#', String(n));
  });
  return s.replace(/\{(\w+)\}/g, (_, name) => String(args[name] ?? `{${name}}`));
}

// A Python upstream on loopback that answers 200 and prints each request line it gets.
async function pythonUpstream() {
  const port = await freePort();
  const script = `
import http.server, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        print(self.command, self.path, flush=True)
        body = b'upstream'
        self.send_response(200)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
print('ready', flush=True)
http.server.ThreadingHTTPServer(('127.0.0.1', ${port}), H).serve_forever()
`;
  const child = spawnGroup('python3', ['-c', script], { stdio: ['ignore', 'pipe', 'inherit'] });
  const log = [];
  let ready;
  const up = new Promise((resolve) => (ready = resolve));
  readline.createInterface({ input: child.stdout }).on('line', (line) => (line === 'ready' ? ready() : log.push(line)));
  await up;
  return { child, log, base: `http://127.0.0.1:${port}` };
}

// curl through the proxy: status, headers by lower-case name and body.
function curl(args) {
  return new Promise((resolve) => {
    const child = spawn('curl', ['-sS', '--max-time', '30', '-D', '-', ...args], { env: { PATH: process.env.PATH } });
    let out = '';
    child.stdout.on('data', (chunk) => (out += chunk));
    child.on('close', () => {
      const at = out.indexOf('\r\n\r\n');
      const head = at >= 0 ? out.slice(0, at).split('\r\n') : [];
      const headers = {};
      for (const line of head.slice(1)) {
        const colon = line.indexOf(':');
        if (colon > 0) headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
      }
      resolve({ status: Number(head[0]?.split(' ')[1] ?? 0), headers, body: at >= 0 ? out.slice(at + 4) : '' });
    });
  });
}

// English texts of the catalogue that a Russian page may still show: names and codes.
const SAME_IN_BOTH = new Set(Object.keys(en).filter((key) => en[key] === ru[key]).map((key) => en[key]));

/** Leaves a screenshot and checks what is on screen: contrast, and no English left in Russian. */
async function screenshot(page, name, lang) {
  fs.mkdirSync(failureDir, { recursive: true });
  await frames(page);
  await page.screenshot({ path: path.join(failureDir, `${name}.png`) });
  assert.deepEqual(await page.evaluate(inspectContrast), [], `${name}: contrast`);
  if (lang === 'ru') {
    const english = new Set(Object.entries(en).filter(([key]) => key.startsWith('chaos.')).map(([, v]) => v));
    const { texts } = await page.evaluate(inspectTexts);
    assert.deepEqual(texts.filter((x) => english.has(x) && !SAME_IN_BOTH.has(x)), [], `${name}: English left`);
  }
}

for (const lang of ['en', 'ru']) {
  describe(`chaos in the window and on the pages (${lang})`, () => {
    const user = makeUser();
    const tx = (key, args) => text(lang, key, args);
    let dravo;
    let browser;
    let page;
    let proxy;
    let upstream;
    let problems;

    const dialog = () => page.getByRole('dialog', { name: tx('chaos.dialog.title'), exact: true });
    const chaosButton = () => page.locator('.traffic__toolbar').getByRole('button', { name: tx('chaos.traffic.button'), exact: true });
    const editor = () => dialog().locator('.chaos-editor');
    const block = (name) => editor().locator(`[data-block="${name}"]`);
    const blockSwitch = (name) => editor().getByRole('switch', { name: tx('chaos.rule.block.switch', { block: tx(`chaos.rule.${name}`) }) });
    const numberField = (label) => editor().getByLabel(label, { exact: true });

    async function setNumber(label, value) {
      const field = numberField(label);
      await field.fill(String(value));
      await field.press('Enter');
    }

    /** Saves settle one after another: waits until the core has the rule as the window shows it. */
    async function ruleInCore(check) {
      return within(30_000, 'the rule saved', async () => {
        const state = await core(page, 'ChaosService', 'State');
        const profile = await core(page, 'ChaosService', 'Profile', [state.activeProfileId]);
        const rule = profile?.rules?.[0];
        return rule && check(rule) ? rule : undefined;
      });
    }

    async function newProfile(name, fromMenu) {
      if (fromMenu) {
        await dialog().getByRole('button', { name: tx('chaos.menu.actions') }).click();
        await page.getByRole('menuitem', { name: tx('chaos.menu.new') }).click();
      } else {
        await dialog().getByRole('button', { name: tx('chaos.empty.create') }).click();
      }
      const naming = page.getByRole('dialog', { name: tx('chaos.name.title.create') });
      await naming.getByLabel(tx('chaos.name.label'), { exact: true }).fill(name);
      await naming.getByRole('button', { name: tx('chaos.name.submit.create') }).click();
      await within(30_000, `${name} active`, async () => (await core(page, 'ChaosService', 'State')).activeProfileName === name);
      await dialog().getByRole('button', { name: tx('chaos.rules.add') }).first().click();
      await editor().waitFor();
    }

    /** An errors-only rule: delay off, errors on at `probability` with `codes`. */
    async function errorsRule(probability, codes, moment, retryAfter) {
      await editor().getByRole('button', { name: tx('chaos.rule.off'), exact: true }).click();
      await blockSwitch('delay').click();
      await blockSwitch('errors').click();
      await setNumber(`${tx('chaos.rule.errors')}: ${tx('chaos.rule.probability')}`, probability);
      const chips = block('errors').getByRole('group', { name: tx('chaos.rule.errors.codes') });
      for (const code of codes.filter((c) => c !== 503)) await chips.getByRole('button', { name: String(code), exact: true }).click();
      if (!codes.includes(503)) await chips.getByRole('button', { name: '503', exact: true }).click();
      if (retryAfter !== undefined) await setNumber('Retry-After', retryAfter);
      if (moment === 'after') await block('errors').getByLabel(tx('chaos.rule.errors.moment'), { exact: true }).selectOption('after');
      return ruleInCore(
        (r) =>
          r.enabled &&
          !r.delay.enabled &&
          r.errors.enabled &&
          r.errors.probability === probability &&
          JSON.stringify([...r.errors.codes].sort()) === JSON.stringify([...codes].sort()) &&
          r.errors.moment === (moment ?? 'before') &&
          (retryAfter === undefined || r.errors.retryAfterSec === retryAfter),
      );
    }

    const masterSwitch = () => dialog().getByRole('switch', { name: tx('chaos.master.title'), exact: true });
    const statuses = async (prefix, n) => {
      const out = [];
      for (let i = 0; i < n; i++) out.push((await curl(['-x', proxy, `${upstream.base}${prefix}${i}`])).status);
      return out;
    };

    before(async () => {
      assert.ok(findOnPath('curl'), 'curl is needed');
      assert.ok(findOnPath('python3'), 'python3 is needed');
      upstream = await pythonUpstream();
      let proxyPort;
      ({ browser, page, dravo, proxyPort, problems } = await openTrafficPage(user, 'Space'));
      proxy = `http://127.0.0.1:${proxyPort}`;
      await core(page, 'LanguageService', 'Set', [lang]);
      await within(5000, lang, () => page.evaluate((l) => document.documentElement.lang === l, lang));
      assert.ok((await core(page, 'ProxyService', 'Start')).running);
    });

    after(async () => {
      await endGroup(upstream?.child);
      await browser?.close();
      await stop(dravo);
      user.remove();
    });

    test('an error before the server answers curl in its place; the row shows the bolt', async () => {
      await chaosButton().click();
      await dialog().getByText(tx('chaos.empty.title')).waitFor();
      await newProfile('Errors 503', false);
      await errorsRule(100, [503], 'before', 30);
      // Rules match hosts without ports: a typed port is said to cover every port of the host.
      const host = editor().getByLabel(tx('chaos.rule.host'), { exact: true });
      await host.fill('127.0.0.1:29001');
      await editor().getByText(tx('shared.rule.host-port', { host: '127.0.0.1' })).waitFor();
      await host.fill('127.0.0.1');
      await within(5000, 'the port hint gone', async () => (await editor().locator('.chaos-editor__host-port').count()) === 0);
      await host.fill('');
      await masterSwitch().click();
      await within(30_000, 'chaos on', async () => (await core(page, 'ChaosService', 'State')).enabled);
      await dialog().getByText(tx('chaos.run.no-requests'), { exact: false }).waitFor();
      await screenshot(page, `chaos-window-${lang}-light`, lang);

      const answer = await curl(['-x', proxy, `${upstream.base}/before/1`]);
      assert.equal(answer.status, 503);
      assert.equal(answer.headers['retry-after'], '30');
      assert.equal(answer.headers['content-length'], '45');
      assert.equal(answer.body, 'Varnholt Dravo chaos: 503 Service Unavailable');
      assert.deepEqual(upstream.log, [], 'nothing reached the upstream');

      await dialog().getByRole('button', { name: tx('chaos.dialog.done') }).click();
      const row = page.locator('.traffic-row', { hasText: '/before/1' });
      await row.waitFor({ timeout: 20_000 });
      const mark = row.locator('[data-source="chaos"]');
      await mark.waitFor();
      const hint = await mark.getAttribute('title');
      assert.ok(hint.includes(tx('traffic.source.chaos')), hint);
      assert.ok(hint.includes(tx('traffic.chaos.error-hint', { status: 503, moment: tx('traffic.chaos.before-server') })), hint);
      assert.equal((await row.locator('.traffic-row__status').textContent()).trim(), '503');

      // The badge names the traffic profile and opens the window.
      const badge = page.locator('.chaos-badge');
      assert.equal((await badge.locator('.chaos-badge__text').textContent()).trim(), `${tx('chaos.badge.title')} · Errors 503`);
      assert.equal(await badge.locator('.chaos-badge__open').getAttribute('aria-label'), tx('chaos.badge.open', { profile: 'Errors 503' }));
    });

    test('an error after the server: the upstream gets the GET and the inspector shows either answer', async () => {
      await chaosButton().click();
      await newProfile('Errors 500', true);
      await errorsRule(100, [500], 'after');
      assert.equal((await core(page, 'ChaosService', 'State')).enabled, true, 'chaos stays on with the new profile');
      await dialog().getByRole('button', { name: tx('chaos.dialog.done') }).click();

      assert.equal((await curl(['-x', proxy, `${upstream.base}/after/1`])).status, 500);
      await within(30_000, 'the upstream log', () => upstream.log.includes('GET /after/1'));

      const row = page.locator('.traffic-row', { hasText: '/after/1' });
      await row.waitFor({ timeout: 20_000 });
      await row.click();
      const inspector = page.locator('.inspector');
      const source = inspector.getByRole('group', { name: tx('traffic.chaos.source') });
      const dravoSide = source.getByRole('button', { name: tx('traffic.chaos.source-dravo', { status: 500 }) });
      const serverSide = source.getByRole('button', { name: tx('traffic.chaos.source-server', { status: 200 }) });
      await dravoSide.waitFor();
      assert.equal(await dravoSide.getAttribute('aria-pressed'), 'true');
      await inspector.locator('.chaos-note[data-side="response"]', { hasText: tx('traffic.chaos.answered', { status: 500 }) }).waitFor();
      await serverSide.click();
      assert.equal(await serverSide.getAttribute('aria-pressed'), 'true');
      assert.equal(await dravoSide.getAttribute('aria-pressed'), 'false');
    });

    test('half the requests fail the same way again after start over and after a replay', async () => {
      await chaosButton().click();
      await newProfile('Half', true);
      await errorsRule(50, [500, 503]);
      const first = await statuses('/half/', 30);
      assert.ok(first.some((s) => s !== 200) && first.some((s) => s === 200), first.join(' '));

      await dialog().getByRole('button', { name: tx('chaos.run.start-over') }).click();
      await dialog().getByRole('status').filter({ hasText: tx('chaos.run.started-over') }).waitFor();
      assert.deepEqual(await statuses('/half/', 30), first, 'start over repeats the run');

      const code = (await core(page, 'ChaosService', 'State')).run.seed;
      assert.match(code, codePattern);
      await masterSwitch().click();
      await within(30_000, 'chaos off', async () => !(await core(page, 'ChaosService', 'State')).enabled);
      assert.deepEqual(await statuses('/half/', 3), [200, 200, 200]);

      await dialog().getByRole('button', { name: tx('chaos.runs.button') }).click();
      const runs = dialog().getByRole('dialog', { name: tx('chaos.runs.title') });
      const row = runs.locator('.chaos-runs__row', { has: page.locator('code', { hasText: code }) }).first();
      await row.waitFor();
      await row.getByRole('button', { name: tx('chaos.runs.replay'), exact: true }).click();
      await within(30_000, 'the replay on', async () => (await core(page, 'ChaosService', 'State')).enabled);
      assert.deepEqual(await statuses('/half/', 30), first, 'the replay repeats the run');

      // Codes as typed: a wrong one gets the hint, spaces and small letters are fine.
      await dialog().getByRole('button', { name: new RegExp(tx('chaos.run.since', { time: '' }).trim()) }).click();
      await runs.getByRole('button', { name: tx('chaos.runs.from-code') }).click();
      const field = runs.getByRole('textbox');
      await field.fill('K7Q2-9F3');
      await runs.getByRole('button', { name: tx('chaos.runs.replay'), exact: true }).click();
      await runs.getByRole('alert').filter({ hasText: tx('chaos.runs.code-invalid') }).waitFor();
      await field.fill(`${code.slice(0, 4).toLowerCase()} ${code.slice(5).toLowerCase()}`);
      await runs.getByRole('button', { name: tx('chaos.runs.replay'), exact: true }).click();
      await runs.waitFor({ state: 'detached' });
      assert.equal((await core(page, 'ChaosService', 'State')).run.seed, code);
      await core(page, 'ChaosService', 'SetEnabled', [false]);
      await dialog().getByRole('button', { name: tx('chaos.dialog.done') }).click();
    });

    test('a mock server with chaos from its header: the badge counts it, "Turn off" ends it, a restart starts with chaos off', async () => {
      const port = await freePort();
      const server = await core(page, 'MockServerService', 'Create', ['Shop']);
      await core(page, 'MockServerService', 'Update', [server.id, 'Shop', port]);
      await core(page, 'WorkspaceService', 'Trust');
      await core(page, 'MockServerService', 'Start', [server.id]);
      const draft = await core(page, 'MockServerService', 'NewEndpoint');
      Object.assign(draft, { id: '', name: 'Hello', path: '/hello', body: { mode: 'text', text: 'hello' } });
      assert.ok((await core(page, 'MockServerService', 'SaveEndpoint', [server.id, draft])).endpoints);
      const created = await core(page, 'ChaosService', 'Create', ['Mock 503']);
      const rule = await core(page, 'ChaosService', 'NewRule');
      rule.enabled = true;
      rule.delay.enabled = false;
      rule.errors = { ...rule.errors, enabled: true, probability: 100, codes: [503] };
      assert.equal((await core(page, 'ChaosService', 'SaveRule', [created.profile.id, rule])).problem, null);

      await page.evaluate(() => (location.hash = '#/mock-servers'));
      await page.locator('.servers-page__column [role="option"]', { hasText: 'Shop' }).click();
      const header = page.locator('.server-header');
      await header.getByRole('button', { name: tx('chaos.picker.label') }).click();
      await page.getByRole('option', { name: /Mock 503/ }).click();
      await within(30_000, 'the server profile', async () =>
        (await core(page, 'MockServerService', 'States')).some((s) => s.id === server.id && s.chaosProfileName === 'Mock 503'),
      );
      const toggle = header.getByRole('button', { name: tx('mockServers.header.chaos.switch') });
      await within(30_000, 'the toggle enabled', () => toggle.isEnabled());
      await toggle.click();
      await within(30_000, 'the server chaos on', async () =>
        (await core(page, 'MockServerService', 'States')).some((s) => s.id === server.id && s.chaosEnabled),
      );
      assert.equal(await toggle.getAttribute('aria-pressed'), 'true');

      const answer = await curl([`http://127.0.0.1:${port}/hello`]);
      assert.equal(answer.status, 503);
      assert.equal(answer.body, 'Varnholt Dravo chaos: 503 Service Unavailable');
      await page.getByRole('tab', { name: new RegExp(tx('mockServers.tabs.journal')) }).click();
      const logged = page.locator('.journal__mark--chaos').first();
      await logged.waitFor({ timeout: 20_000 });
      assert.equal(await logged.getAttribute('aria-label'), tx('mockServers.journal.chaos'));

      const badge = page.locator('.chaos-badge');
      await within(30_000, 'the badge', async () => (await badge.locator('.chaos-badge__text').textContent())?.trim() === `${tx('chaos.badge.title')} · ${tx('chaos.badge.servers', { count: 1 })}`);
      for (const theme of ['light', 'dark']) {
        await switchLook(page, lang, theme);
        await screenshot(page, `chaos-badge-${lang}-${theme}`, lang);
      }
      await chaosScreenshotDark();
      await badge.getByRole('button', { name: tx('chaos.badge.off') }).click();
      await badge.waitFor({ state: 'detached' });
      await within(30_000, 'the server chaos off', async () =>
        (await core(page, 'MockServerService', 'States')).every((s) => !s.chaosEnabled),
      );

      // Both chaos on again, then a restart: every chaos starts off.
      await core(page, 'MockServerService', 'SetChaosEnabled', [server.id, true]);
      await core(page, 'ChaosService', 'SetActive', [created.profile.id]);
      assert.equal((await core(page, 'ChaosService', 'SetEnabled', [true])).enabled, true);
      await stop(dravo);
      dravo = start(user);
      await page.goto((await dravo.address).url);
      await page.locator('.traffic').waitFor();
      assert.equal((await core(page, 'ChaosService', 'State')).enabled, false);
      const states = await within(20_000, 'the server states', async () => {
        const list = await core(page, 'MockServerService', 'States');
        return list.length ? list : undefined;
      });
      assert.ok(states.every((s) => !s.chaosEnabled), JSON.stringify(states));
      assert.equal(await page.locator('.chaos-badge').count(), 0);
      assert.deepEqual(problems, []);
    });

    // The window in the dark theme beside the light one of the first test.
    async function chaosScreenshotDark() {
      await page.evaluate(() => (location.hash = '#/traffic'));
      await chaosButton().click();
      await dialog().waitFor();
      await screenshot(page, `chaos-window-${lang}-dark`, lang);
      await dialog().getByRole('button', { name: tx('chaos.dialog.done') }).click();
      await switchLook(page, lang, 'light');
    }
  });
}
