// A stop signal while the page's calls are still running: the program ends within seconds, and
// what those calls had done is kept for the next start. The page's own folder dialog refuses a
// path pasted by mistake at once rather than walking up a megabyte of text. A stop signal the
// moment the address is printed closes the program as closing its window does.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { test } from 'node:test';

import { openProgram } from './frontend.mjs';
import { listenOnLoopback, makeUser, pageCall, processTree, start, stop, within } from './support.mjs';

const settle = (ms) => new Promise((resolve) => setTimeout(() => resolve(null), ms));

test('SIGTERM with calls in flight ends the program within 5 s and keeps what they did', async () => {
  const user = makeUser();
  // Takes a send's connection and never answers it.
  const held = [];
  const silent = await listenOnLoopback(net.createServer((socket) => held.push(socket)));
  let { browser, page, run } = await openProgram(user, { lang: 'en', workspace: 'Shop' });
  try {
    const pasted = `/${'pasted/'.repeat(150_000)}`;
    assert.deepEqual(await pageCall(page, 'WorkspaceService', 'BrowseFolders', [pasted, true]), {
      failed: 'the path is longer than the system’s limit of 4,096 bytes',
    });

    const request = await pageCall(page, 'ClientService', 'NewRequest', ['Unanswered']);
    request.url = `http://127.0.0.1:${silent.port}/never-answered`;
    request.settings.timeoutMs = 120_000;
    void pageCall(page, 'ClientService', 'Send', [request, '']);
    await within(10_000, 'the send to reach the server', () => held.length > 0);
    void pageCall(page, 'WorkspaceService', 'BrowseFolders', [pasted, true]);

    run.child.kill('SIGTERM');
    const ended = await Promise.race([run.exited, settle(5_000)]);
    assert.ok(ended, `still running 5 s after SIGTERM:\n${processTree(run.child.pid)}`);
    assert.deepEqual(ended, { code: 0, signal: null }, run.stderr);
    assert.doesNotMatch(run.stderr, /shutdown failed/);
    await browser.close();

    // The next start opens the workspace again, the cancelled send in its history.
    ({ browser, page, run } = await openProgram(user, { lang: 'en' }));
    await page.locator('.app-shell').waitFor();
    const history = await pageCall(page, 'ClientService', 'History', [0, 20]);
    assert.match(JSON.stringify(history), /never-answered/);
  } finally {
    await browser?.close();
    await stop(run);
    for (const socket of held) socket.destroy();
    await silent.close();
    user.remove();
  }
});

// From the moment the address is printed a stop signal closes the program as closing its window
// does: the signal sent as soon as the line is read, several times over, since it races start-up.
test('a stop signal the moment the address is printed closes the program cleanly', async () => {
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGTERM', 'SIGINT', 'SIGTERM', 'SIGTERM']) {
    const user = makeUser();
    const run = start(user);
    let sent = false;
    run.child.stdout.on('data', () => {
      if (!sent && /^Varnholt Dravo: \S+$/m.test(run.stdout)) sent = run.child.kill(signal);
    });
    try {
      const ended = await Promise.race([run.exited, settle(30_000)]);
      assert.ok(ended, `still running 30 s after ${signal}:\n${processTree(run.child.pid)}`);
      assert.ok(sent, `${signal} was not sent: ${run.stdout}`);
      assert.deepEqual(ended, { code: 0, signal: null }, `${signal}: ${run.stderr}`);
      assert.match(user.log(), /"application is shutting down"/);
      const data = path.dirname(user.addressFile);
      assert.deepEqual(
        fs.readdirSync(data).filter((name) => ['Transfers', 'instance.address'].includes(name)),
        [],
      );
    } finally {
      await stop(run);
      user.remove();
    }
  }
});
