// Saving monitors one after another from the page, over the bridge of the real program with a
// workspace open and recording on: MONITORS (800) request monitors in folders of 20, each checking
// a loopback server every INTERVAL seconds (600), then every monitor read and saved back with a
// new name, one at a time. Prints the time of a save (median, 90th percentile, mean of the first
// and of the last tenth, so that a save growing with the saves made before it shows) beside the
// goal and beside its floor on this disk (a synced atomic write of a file of the same size in the
// same folder, as every save makes one), a read over the bridge, and how long the program then
// takes to answer again.
//
//   node bench/frontend/monitor-saves.bench.mjs         # MONITORS=800 INTERVAL=600

import fs from 'node:fs';
import path from 'node:path';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { ms, okUpstream, openWorkspace, percentile, reopenWorkspace, startRecording, writeMonitorFiles } from './measure.mjs';
import { freePort, makeUser, start, stop } from '../../tests/support.mjs';

const MONITORS = Number(process.env.MONITORS ?? 800);
const INTERVAL = Number(process.env.INTERVAL ?? 600);
const PER_FOLDER = 20;
const GOAL_MS = 5;

const ids = Array.from({ length: MONITORS }, (_, i) => `save-${String(i).padStart(4, '0')}`);

// The disk's floor under a save: the same atomic replacement of a monitor-sized file in the
// monitors' folder (a temporary file written and synced, then renamed over the file).
function syncedWrites(directory, count) {
  const file = path.join(directory, 'monitors', 'uptime', 'floor.json');
  const folder = path.join(directory, 'monitors', 'uptime', 'area-00');
  const bytes = fs.readFileSync(path.join(folder, fs.readdirSync(folder).find((name) => name.endsWith('.monitor.json'))));
  const took = [];
  for (let i = 0; i < count; i++) {
    const t0 = performance.now();
    const fd = fs.openSync(`${file}.tmp`, 'w', 0o644);
    fs.writeSync(fd, bytes);
    fs.fsyncSync(fd);
    fs.closeSync(fd);
    fs.renameSync(`${file}.tmp`, file);
    took.push(performance.now() - t0);
  }
  fs.rmSync(file);
  return took;
}

const upstream = await okUpstream();

const user = makeUser();
let dravo = start(user);
const { browser, page } = await launchChromium();
try {
  const workspace = await openWorkspace(page, dravo, user.root, 'Saved monitors');
  await page.goto('about:blank');
  await stop(dravo);
  writeMonitorFiles(workspace.directory, ids, upstream.port, INTERVAL, PER_FOLDER);

  dravo = start(user);
  await reopenWorkspace(page, dravo, workspace.directory);
  await startRecording(page, await freePort());
  const tree = await core(page, 'MonitoringService', 'Tree');
  const count = (nodes) => nodes.reduce((n, node) => n + (node.kind === 'monitor' ? 1 : 0) + count(node.children ?? []), 0);
  console.log(`${count(tree)} monitors in the workspace, recording on`);

  const floor = syncedWrites(workspace.directory, 50);
  // Each save in the page, as the editor makes it: the monitor read, renamed and saved.
  const measured = await page.evaluate(async (list) => {
    const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
    const { transport } = await import(link.href);
    const call = (method, args) => transport().call('MonitoringService', method, args);
    const saves = [];
    const reads = [];
    for (const id of list) {
      const t0 = performance.now();
      const monitor = await call('Get', [id]);
      const t1 = performance.now();
      await call('Save', [monitor.folder ?? '', { ...monitor, name: `${monitor.name} (saved)` }, false]);
      saves.push(performance.now() - t1);
      reads.push(t1 - t0);
    }
    return { saves, reads };
  }, ids);
  const { saves: times, reads } = measured;
  const answered = Date.now();
  await core(page, 'MonitoringService', 'Tree');
  floor.push(...syncedWrites(workspace.directory, 50));
  const tenth = Math.max(1, Math.floor(times.length / 10));
  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  const median = percentile(times, 50);
  console.log(`${times.length} saves in ${ms(times.reduce((a, b) => a + b, 0))}; first tenth ${ms(mean(times.slice(0, tenth)))}, last tenth ${ms(mean(times.slice(-tenth)))} a save`);
  console.log(`monitor save at ${MONITORS} monitors: median ${ms(median)}, p90 ${ms(percentile(times, 90))} (goal ${GOAL_MS} ms, ratio ${(median / GOAL_MS).toFixed(2)})`);
  console.log(`the disk's floor, a synced atomic write of the same size: median ${ms(percentile(floor, 50))} (save ${(median / percentile(floor, 50)).toFixed(2)} of it)`);
  console.log(`a read of the monitor before each save, the bridge's floor: median ${ms(percentile(reads, 50))}`);
  console.log(`the tree answered ${ms(Date.now() - answered)} after the last save`);
} finally {
  await browser.close();
  await stop(dravo);
  await upstream.close();
  user.remove();
}
