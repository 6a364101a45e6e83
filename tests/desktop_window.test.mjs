// The desktop program with a display: under Xvfb it opens its window on the front end's page
// instead of printing an address, and a signal closes it the way the window's close does.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { findOnPath, makeUser, processTree, program, start, startXvfb, stop, within } from './support.mjs';

// The number of colours on the screen.
function screenColours(display, file) {
  const grab = spawnSync('import', ['-window', 'root', file], { env: { ...process.env, DISPLAY: display } });
  if (grab.status !== 0) return 0;
  const count = spawnSync('identify', ['-format', '%k', file], { encoding: 'utf8' });
  return Number.parseInt(count.stdout, 10) || 0;
}

test('under Xvfb it opens its window on the page and a signal closes it', async (t) => {
  for (const tool of ['Xvfb', 'import', 'identify']) {
    if (!findOnPath(tool)) return t.skip(`${tool} is missing (packages xvfb, imagemagick)`);
  }
  const linked = spawnSync('ldd', [program], { encoding: 'utf8' });
  if (!linked.stdout.includes('libwebkit2gtk-4.1')) {
    return t.skip('this dravo is built without WebKitGTK (package libwebkit2gtk-4.1-dev)');
  }

  const user = makeUser();
  const xvfb = await startXvfb();
  let run;
  try {
    // GTK and WebKit keep process-wide caches that they never free: leaks are not this test's.
    Object.assign(user.env, { DISPLAY: xvfb.display, ASAN_OPTIONS: 'detect_leaks=0' });
    run = start(user);
    const shot = path.join(user.root, 'screen.png');
    // An empty screen is one colour; the window with its painted page has many.
    await within(45_000, 'the window to show the page', () => screenColours(xvfb.display, shot) > 16).catch(
      (error) =>
        assert.fail(
          `${error.message}\nprocesses:\n${processTree(run.child.pid)}\nstderr:\n${run.stderr}\nlog:\n${user.log()}`,
        ),
    );
    assert.equal(run.stdout, '', 'with a window there is no address to print');
    assert.deepEqual(user.opened(), [], 'nor a browser to open');

    run.child.kill('SIGTERM');
    const { code, signal } = await run.exited;
    assert.equal(signal, null);
    assert.equal(code, 0, run.stderr);
    assert.equal(fs.existsSync(user.addressFile), false);
  } finally {
    await stop(run);
    xvfb.stop();
    user.remove();
  }
});
