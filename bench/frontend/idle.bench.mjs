// The idle program: the real program's resident size and threads, read from /proc, at rest with
// no workspace, then with a workspace open and recording on (its page open in Chromium and
// then closed), each after SETTLE seconds (10). Prints the figures beside the goal and the
// threads by name.
//
//   node bench/frontend/idle.bench.mjs              # SETTLE=10 GOAL_MB=61.7

import fs from 'node:fs';

import { launchChromium } from '../../tests/frontend.mjs';
import { openWorkspace, startRecording } from './measure.mjs';
import { freePort, makeUser, start, stop } from '../../tests/support.mjs';

const SETTLE = Number(process.env.SETTLE ?? 10);
const GOAL_MB = Number(process.env.GOAL_MB ?? 61.7);

const settle = () => new Promise((resolve) => setTimeout(resolve, SETTLE * 1000));

function status(pid) {
  const text = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(text)?.[1] ?? 0);
  const names = new Map();
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    try {
      const name = fs.readFileSync(`/proc/${pid}/task/${task}/comm`, 'utf8').trim();
      names.set(name, (names.get(name) ?? 0) + 1);
    } catch {
      // the thread ended meanwhile
    }
  }
  return { rss: field('VmRSS') / 1000, peak: field('VmHWM') / 1000, threads: field('Threads'), names };
}

function print(what, s) {
  const byName = [...s.names].sort((a, b) => b[1] - a[1]).map(([name, n]) => `${name} ${n}`).join(', ');
  console.log(`${what}: resident ${s.rss.toFixed(1)} MB (peak ${s.peak.toFixed(1)} MB, goal ${GOAL_MB} MB, ratio ${(s.rss / GOAL_MB).toFixed(2)}), ${s.threads} threads`);
  console.log(`  threads: ${byName}`);
}

const user = makeUser();
const dravo = start(user);
const { browser, page } = await launchChromium();
try {
  await dravo.address;
  await settle();
  print('no workspace', status(dravo.child.pid));
  await openWorkspace(page, dravo, user.root, 'Idle');
  await startRecording(page, await freePort());
  await settle();
  print('workspace open, recording on, page open', status(dravo.child.pid));
  await page.goto('about:blank');
  await settle();
  print('workspace open, recording on, page closed', status(dravo.child.pid));
} finally {
  await browser.close();
  await stop(dravo);
  user.remove();
}
