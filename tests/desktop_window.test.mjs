// The desktop program with a display: under Xvfb it opens its window on the front end's page
// instead of printing an address, and a signal closes it the way the window's close does.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  findOnPath,
  makeUser,
  mapsFile,
  processTree,
  program,
  start,
  startXvfb,
  stop,
  windowModuleBuilt,
  windowModuleMapped,
  within,
} from './support.mjs';

// The number of colours on the screen.
function screenColours(display, file) {
  const grab = spawnSync('import', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } });
  if (grab.status !== 0) return 0;
  const count = spawnSync('identify', ['-format', '%k', file], { encoding: 'utf8' });
  return Number.parseInt(count.stdout, 10) || 0;
}

// The program alone in a folder of its own: a hard link, or a copy across file systems.
function programAlone(user) {
  const alone = path.join(user.root, 'alone', path.basename(program));
  fs.mkdirSync(path.dirname(alone));
  try {
    fs.linkSync(program, alone);
  } catch {
    fs.copyFileSync(program, alone);
    fs.chmodSync(alone, 0o755);
  }
  return alone;
}

test('under Xvfb it opens its window on the page and a signal closes it', async (t) => {
  for (const tool of ['Xvfb', 'import', 'identify']) {
    if (!findOnPath(tool)) return t.skip(`${tool} is missing (packages xvfb, imagemagick)`);
  }
  if (!windowModuleBuilt()) {
    return t.skip('this dravo is built without its window (package libwebkit2gtk-4.1-dev)');
  }

  const user = makeUser();
  const xvfb = await startXvfb();
  let run;
  try {
    // GTK and WebKit keep process-wide caches that they never free: leaks are not this test's.
    Object.assign(user.env, { DISPLAY: xvfb.display, ASAN_OPTIONS: 'detect_leaks=0' });
    // Alone in a folder, as an update leaves it: the program carries its window.
    run = start(user, [], programAlone(user));
    const shot = path.join(user.root, 'screen.png');
    // An empty screen is one colour; the window with its painted page has many.
    await within(45_000, 'the window to show the page', () => screenColours(xvfb.display, shot) > 16).catch(
      (error) =>
        assert.fail(
          `${error.message}\nprocesses:\n${processTree(run.child.pid)}\nstderr:\n${run.stderr}\nlog:\n${user.log()}`,
        ),
    );
    assert.equal(mapsFile(run.child.pid, windowModuleMapped), true, 'the window module it carries is loaded');
    assert.equal(run.stdout, '', 'with a window there is no address to print');
    assert.deepEqual(user.opened(), [], 'nor a browser to open');

    run.child.kill('SIGTERM');
    const { code, signal } = await run.exited;
    assert.equal(signal, null);
    assert.equal(code, 0, run.stderr);
    assert.equal(fs.existsSync(user.addressFile), false);
  } finally {
    await stop(run);
    await xvfb.stop();
    user.remove();
  }
});

test('with a display it cannot open, it runs headless and says why', async (t) => {
  if (!windowModuleBuilt()) {
    return t.skip('this dravo is built without its window (package libwebkit2gtk-4.1-dev)');
  }
  const user = makeUser();
  let run;
  try {
    // No X server on that display: the window cannot start.
    Object.assign(user.env, { DISPLAY: ':99', ASAN_OPTIONS: 'detect_leaks=0' });
    run = start(user, [], programAlone(user));
    const { url } = await run.address;
    assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+$/);
    await within(10_000, 'the browser to be asked', () => user.opened().length === 1);
    assert.deepEqual(user.opened(), [url]);
    await within(10_000, 'the reason in the log', () => user.log().includes('GTK cannot open the display')).catch((error) =>
      assert.fail(`${error.message}\nlog:\n${user.log()}`),
    );

    run.child.kill('SIGTERM');
    const { code } = await run.exited;
    assert.equal(code, 0, run.stderr);
  } finally {
    await stop(run);
    user.remove();
  }
});
