// The recorder of the real program under load: the program with a workspace open, the page on the
// traffic list and the proxy recording, wrk with 60-byte answers from nginx on 64 keep-alive
// connections through the proxy for 10 s, then sustained. For each run: the rate, p50 and p99,
// the answers against the rows saved and how long after the run's end the last one was saved,
// and the program's anonymous resident memory (the kernel's count, which keeps what the
// allocator holds free) idle and 5 s after the load. The harness's figures are
// bench/proxy/recorder.sh's.
//
//   node bench/proxy/recorder-app.bench.mjs   # SECONDS=10 SUSTAINED_SECONDS=30, DRAVO_BIN=…
//
// Goals: anonymous memory 5 s after a load at most twice idle; every answer saved.

import { spawnSync } from 'node:child_process';
import path from 'node:path';

import { launchChromium } from '../../tests/frontend.mjs';
import { findOnPath, freePort, makeUser, start, stop } from '../../tests/support.mjs';
import { openWorkspace, startRecording } from '../frontend/measure.mjs';
import { loadAverage, mb, memory, sleep, startNginx, wrk } from '../load.mjs';

const SECONDS = Number(process.env.SECONDS ?? 10);
const SUSTAINED_SECONDS = Number(process.env.SUSTAINED_SECONDS ?? 30);
const absolute = path.join(import.meta.dirname, 'absolute.lua');

for (const tool of ['wrk', 'nginx', 'sqlite3']) {
  if (!findOnPath(tool)) throw new Error(`${tool} is missing (scripts/setup.sh installs it)`);
}

const user = makeUser();
const dravo = start(user);
const origin = await startNginx(path.join(user.root, 'nginx'), 'sixty', '0'.repeat(60), 'text/plain');
const { browser, page } = await launchChromium();
const pid = dravo.child.pid;
const db = path.join(user.root, 'Bench', '.varnholt', 'workspace.db');
const rows = () => Number(spawnSync('sqlite3', ['-cmd', '.timeout 10000', db, 'SELECT count(*) FROM exchanges'], { encoding: 'utf8' }).stdout.trim());
try {
  await openWorkspace(page, dravo, user.root, 'Bench');
  const proxyPort = await freePort();
  await startRecording(page, proxyPort);
  const target = `http://127.0.0.1:${origin.port}/sixty`;
  await sleep(3000);
  const idle = memory(pid);
  console.log(`idle: anonymous memory ${idle.anon.toFixed(1)} MB, resident ${mb(idle.rss)}`);

  const run = async (label, seconds) => {
    const before = rows();
    let peak = memory(pid);
    const sample = () => {
      const now = memory(pid);
      if (now.anon > peak.anon) peak = now;
    };
    const result = await wrk(`http://127.0.0.1:${proxyPort}`, seconds, { during: sample, script: [absolute, target] });
    const ended = Date.now();
    let saved = rows() - before;
    while (saved < result.requests && Date.now() - ended < 60000) {
      await sleep(50);
      saved = rows() - before;
    }
    const caughtUp = (Date.now() - ended) / 1000;
    await sleep(5000);
    const after = memory(pid);
    console.log(`== ${label}, ${seconds} s, load ${loadAverage()}`);
    console.log(`  ${result.rate.toFixed(0)} req/s, ${result.latency}, p99/p50 ${(result.p99 / result.p50).toFixed(1)}${result.errors ? `; ${result.errors}` : ''}`);
    console.log(`  ${result.requests} answered, ${saved} saved, the last ${caughtUp.toFixed(2)} s after the end${saved < result.requests ? `  LOST: ${result.requests - saved}` : ''}`);
    console.log(`  anonymous memory: peak ${peak.anon.toFixed(1)} MB, 5 s after saving caught up ${after.anon.toFixed(1)} MB, ${(after.anon / idle.anon).toFixed(2)} of idle (goal 2)`);
  };
  await run('recorded', SECONDS);
  if (SUSTAINED_SECONDS > 0) await run('sustained', SUSTAINED_SECONDS);
} finally {
  await browser.close();
  await stop(dravo);
  origin.child.kill();
  user.remove();
}
