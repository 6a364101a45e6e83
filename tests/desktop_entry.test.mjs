// The desktop program as a user starts it, without a display: it prints its page address and
// opens it in the system browser (a stand-in xdg-open records what it was given); headless
// Chromium then talks to the core through the page's own transport; a second start wakes the
// first and ends; signals end the first the way closing its window does.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  findOnPath,
  loadPlaywright,
  lockIsFree,
  makeUser,
  mapsFile,
  program,
  sourceDir,
  start,
  windowModuleMapped,
  within,
} from './support.mjs';

test('the command line: help, malformed flags and their exit codes', () => {
  const user = makeUser();
  try {
    const usage = [
      '  -dev\n    \tdevelopment mode: log to the console\n',
      '  -wait-pid int\n    \twait for the previous version to exit after an update\n',
    ];
    const cases = [
      { args: ['-h'], code: 0 },
      { args: ['--help'], code: 0 },
      { args: ['-dev', '-help', '-nope'], code: 0 },
      { args: ['-nope'], code: 2, error: 'flag provided but not defined: -nope' },
      { args: ['-wait-pid=x'], code: 2, error: 'invalid value "x" for flag -wait-pid: parse error' },
      { args: ['-wait-pid'], code: 2, error: 'flag needs an argument: -wait-pid' },
      { args: ['-dev=maybe'], code: 2, error: 'invalid boolean value "maybe" for -dev: parse error' },
      { args: ['---dev'], code: 2, error: 'bad flag syntax: ---dev' },
    ];
    for (const { args, code, error } of cases) {
      const run = spawnSync(program, args, { env: user.env, encoding: 'utf8', timeout: 30_000 });
      assert.equal(run.status, code, `${args.join(' ')}: ${run.stderr}`);
      // Usage asked for goes to standard output; a malformed line's goes to standard error.
      const shown = error ? run.stderr : run.stdout;
      assert.equal(error ? run.stdout : run.stderr, '', args.join(' '));
      if (error) assert.ok(run.stderr.startsWith(`${error}\nUsage of `), run.stderr);
      else assert.ok(run.stdout.startsWith('Usage of '), run.stdout);
      for (const line of usage) assert.ok(shown.includes(line), `${args.join(' ')}: ${shown}`);
    }
    // Nothing was started: no per-user folders, no lock.
    assert.equal(fs.existsSync(user.lockFile), false);
  } finally {
    user.remove();
  }
});

test('a start that fails says why on standard error and ends with code 1', () => {
  const cases = [
    {
      what: 'the per-user data folder cannot be made',
      arrange: (user) => {
        fs.rmSync(user.env.XDG_DATA_HOME, { recursive: true });
        fs.writeFileSync(user.env.XDG_DATA_HOME, 'a file where the folder should be');
      },
    },
    {
      what: 'the single instance file cannot be opened',
      arrange: (user) => fs.mkdirSync(user.lockFile, { recursive: true }),
      error: 'couldn’t open the single instance file',
    },
  ];
  for (const { what, arrange, error } of cases) {
    const user = makeUser();
    try {
      arrange(user);
      const run = spawnSync(program, [], { env: user.env, encoding: 'utf8', timeout: 30_000 });
      assert.equal(run.status, 1, `${what}: ${run.stderr}`);
      assert.equal(run.stdout, '', what);
      assert.match(run.stderr, /^Varnholt Dravo failed to start: .+\n$/, what);
      if (error) assert.ok(run.stderr.includes(error), `${what}: ${run.stderr}`);
      assert.deepEqual(user.opened(), [], what);
    } finally {
      user.remove();
    }
  }
});

describe('one instance without a display', () => {
  const user = makeUser();
  let first;
  let address;

  before(async () => {
    // Started as an update starts the new version: after the previous process has ended.
    const previous = spawn('sleep', ['1.5']);
    const previousEnded = new Promise((resolve) => previous.on('exit', () => resolve(Date.now())));
    first = start(user, [`-wait-pid=${previous.pid}`]);
    address = await first.address;
    assert.ok(address.at >= (await previousEnded), 'started before the previous process ended');
  });

  after(async () => {
    if (first.child.exitCode === null && first.child.signalCode === null) first.child.kill('SIGKILL');
    await first.exited;
    user.remove();
  });

  test('prints its page address with the token and opens it in the browser', async () => {
    assert.match(address.url, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32,}$/);
    await within(10_000, 'the browser to be asked', () => user.opened().length === 1);
    assert.deepEqual(user.opened(), [address.url]);
    const published = fs.readFileSync(user.addressFile, 'utf8');
    assert.match(published, /^\d+ [0-9a-f]{32}\n$/);
    // Without a display the window and its toolkit are never loaded.
    for (const file of [windowModuleMapped, 'libgtk-3', 'libwebkit2gtk', 'libjavascriptcoregtk']) {
      assert.equal(mapsFile(first.child.pid, file), false, file);
    }
  });

  test('its page calls the core through the transport', async (t) => {
    const chromium = findOnPath('chromium');
    const playwright = await loadPlaywright();
    if (!chromium) return t.skip('chromium is not installed (Debian package "chromium")');
    if (!playwright) return t.skip('playwright-core is missing: run npm ci in tests/');
    if (!fs.existsSync(path.join(sourceDir, 'frontend/dist/index.html'))) {
      return t.skip('the front end is not built: run npm ci && npm run build in frontend/');
    }

    // A fresh profile; playwright adds --no-sandbox itself when running as root.
    const profile = fs.mkdtempSync(path.join(user.root, 'chromium-'));
    const browser = await playwright.chromium.launchPersistentContext(profile, {
      executablePath: chromium,
      args: [
        '--disable-gpu',
        '--disable-background-networking',
        '--disable-component-update',
        '--disable-sync',
        '--no-first-run',
      ],
    });
    try {
      const page = browser.pages()[0] ?? (await browser.newPage());
      const problems = [];
      page.on('pageerror', (error) => problems.push(error.message));
      await page.goto(address.url);
      assert.equal(await page.title(), 'Varnholt Dravo');

      const answers = await page.evaluate(async () => {
        const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
        const { transport } = await import(link.href);
        const core = transport();
        const settings = await core.call('SettingsService', 'Get');
        const missing = await core.call('NoService', 'Nothing').then(
          () => 'answered',
          (error) => error.message,
        );
        const badArgs = await core.call('LanguageService', 'Set', ['xx']).then(
          () => 'answered',
          (error) => error.message,
        );
        // One harmless method of each bound service.
        const reachable = {};
        for (const [service, method] of [
          ['SystemService', 'Info'],
          ['LanguageService', 'Get'],
          ['WorkspaceService', 'Current'],
          ['ProxyService', 'State'],
          ['TrafficService', 'ServiceName'],
          ['NotesService', 'ServiceName'],
          ['StatisticsService', 'State'],
        ]) {
          reachable[service] = await core.call(service, method).then(
            (result) => (result === undefined ? 'undefined' : 'ok'),
            (error) => `failed: ${error.message}`,
          );
        }
        return { kind: core.kind, settings, missing, badArgs, reachable };
      });
      assert.equal(answers.kind, 'desktop');
      assert.equal(answers.settings.proxy.port, 9090);
      assert.equal(answers.settings.appearance.length > 0, true);
      assert.equal(answers.missing, 'The app core has no method NoService.Nothing');
      assert.notEqual(answers.badArgs, 'answered');
      for (const [service, outcome] of Object.entries(answers.reachable)) {
        assert.equal(outcome, 'ok', service);
      }
      assert.deepEqual(problems, []);
    } finally {
      await browser.close();
    }
  });

  test('a second start wakes the first and ends with code 0, saying nothing', async () => {
    const before = user.opened().length;
    const second = start(user);
    const { code } = await second.exited;
    assert.equal(code, 0, second.stderr);
    assert.equal(second.stdout, '');
    assert.equal(second.stderr, '');
    // Without a window, showing it means opening the page in the browser again.
    await within(10_000, 'the first instance to come to the front', () => user.opened().length === before + 1);
    assert.equal(user.opened().at(-1), address.url);
    assert.equal(first.child.exitCode, null, 'the first instance is still running');
  });

  test('SIGTERM ends it the way closing the window does', async () => {
    first.child.kill('SIGTERM');
    const { code, signal } = await first.exited;
    assert.equal(signal, null);
    assert.equal(code, 0, first.stderr);
    assert.doesNotMatch(first.stderr, /shutdown failed/);
    assert.equal(fs.existsSync(user.addressFile), false, 'the address file is removed');
    assert.equal(fs.existsSync(user.lockFile), true, 'the lock file stays');
    assert.ok(lockIsFree(user.lockFile), 'the lock is released');
    const shutdowns = user.log().split('\n').filter((line) => line.includes('"application is shutting down"'));
    assert.equal(shutdowns.length, 1);
  });

  test('the next start takes the lock, and SIGINT ends it too', async () => {
    const opened = user.opened().length;
    const next = start(user);
    const { url } = await next.address;
    // The page keeps its origin (and with it the state it stores) across runs; the token is new.
    assert.equal(new URL(url).port, new URL(address.url).port, 'the port of the last run');
    assert.notEqual(new URL(url).searchParams.get('token'), new URL(address.url).searchParams.get('token'));
    // A wake-up is shown only by the running loop: once it is, the loop handles signals.
    const knock = start(user);
    assert.equal((await knock.exited).code, 0, knock.stderr);
    await within(10_000, 'the loop to run', () => user.opened().length === opened + 2);
    next.child.kill('SIGINT');
    const { code } = await next.exited;
    assert.equal(code, 0, next.stderr);
    assert.equal(fs.existsSync(user.addressFile), false);
    assert.ok(lockIsFree(user.lockFile));
  });
});
