// Saving monitors one after another from the page, over the bridge of the real program with a
// workspace open and recording on. Three catalogues, each checking a loopback server every
// INTERVAL seconds (600):
//   1. MONITORS (800) request monitors in folders of 20, every one read and saved back with a new
//      name, one at a time;
//   2. into one new folder of that workspace, MONITORS new monitors saved one after another, as
//      the editor makes them (a draft, then a save);
//   3. a folder of BIG (5,000) monitors: MONITORS new monitors saved into it, then the folder
//      renamed, moved into another folder and paused and resumed, each timed.
// Prints the time of a save (median, 90th percentile, mean of the first and of the last 50, so
// that a save growing with the saves made before it shows) beside the goal (5 ms a save, the last
// 50 no slower than 1.5 times the first 50) and beside its floor on this disk (a synced atomic
// write of a file of the same size in the same folder, as every save makes one), a read over the
// bridge, how long the program then takes to answer again, and the folder operations.
//
//   node bench/frontend/monitor-saves.bench.mjs         # MONITORS=800 BIG=5000 INTERVAL=600

import fs from 'node:fs';
import path from 'node:path';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { ms, okUpstream, openWorkspace, percentile, reopenWorkspace, startRecording, writeMonitorFiles } from './measure.mjs';
import { freePort, makeUser, start, stop } from '../../tests/support.mjs';

const MONITORS = Number(process.env.MONITORS ?? 800);
const BIG = Number(process.env.BIG ?? 5000);
const INTERVAL = Number(process.env.INTERVAL ?? 600);
const PER_FOLDER = 20;
const GOAL_MS = 5;
const GROWTH_GOAL = 1.5;  // the last 50 saves against the first 50
const EDGE = 50;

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

const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;

// The saves' figures beside the goals: median, p90, the first and the last 50 and their ratio.
function report(label, times, floor) {
  const median = percentile(times, 50);
  const first = mean(times.slice(0, EDGE));
  const last = mean(times.slice(-EDGE));
  console.log(`${label}: ${times.length} saves in ${ms(times.reduce((a, b) => a + b, 0))}`);
  console.log(`  a save: median ${ms(median)}, p90 ${ms(percentile(times, 90))} (goal ${GOAL_MS} ms, ratio ${(median / GOAL_MS).toFixed(2)})`);
  console.log(`  first ${EDGE} ${ms(first)}, last ${EDGE} ${ms(last)} a save: last/first ${(last / first).toFixed(2)} (goal at most ${GROWTH_GOAL}, ratio ${(last / first / GROWTH_GOAL).toFixed(2)})`);
  if (floor) console.log(`  the disk's floor, a synced atomic write of the same size: median ${ms(percentile(floor, 50))} (save ${(median / percentile(floor, 50)).toFixed(2)} of it)`);
}

// In the page, as the editor makes them: each listed monitor read, renamed and saved back.
async function resave(page, list) {
  return page.evaluate(async (list) => {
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
  }, list);
}

// New monitors into the folder, as the editor makes them: a draft with its new id, then a save.
async function create(page, folder, count, port) {
  return page.evaluate(async ({ folder, count, port }) => {
    const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
    const { transport } = await import(link.href);
    const call = (method, args) => transport().call('MonitoringService', method, args);
    const saves = [];
    for (let i = 0; i < count; i++) {
      const draft = await call('Draft', []);
      const monitor = { ...draft, name: `New ${i} health`, request: { ...draft.request, name: `New ${i}`, url: `http://127.0.0.1:${port}/new/${i}/health` } };
      const t0 = performance.now();
      await call('Save', [folder, monitor, false]);
      saves.push(performance.now() - t0);
    }
    return saves;
  }, { folder, count, port });
}

// One folder operation over the bridge, timed.
async function timed(page, method, args) {
  const t0 = performance.now();
  await core(page, 'MonitoringService', method, args);
  return performance.now() - t0;
}

const count = (nodes) => nodes.reduce((n, node) => n + (node.kind === 'monitor' ? 1 : 0) + count(node.children ?? []), 0);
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
  console.log(`${count(await core(page, 'MonitoringService', 'Tree'))} monitors in the workspace, recording on`);

  const floor = syncedWrites(workspace.directory, 50);
  const { saves, reads } = await resave(page, ids);
  const answered = Date.now();
  await core(page, 'MonitoringService', 'Tree');
  floor.push(...syncedWrites(workspace.directory, 50));
  report(`monitors read and saved back, ${MONITORS} in folders of ${PER_FOLDER}`, saves, floor);
  console.log(`  a read of the monitor before each save, the bridge's floor: median ${ms(percentile(reads, 50))}`);
  console.log(`  the tree answered ${ms(Date.now() - answered)} after the last save`);

  await core(page, 'MonitoringService', 'CreateFolder', ['', 'new']);
  report(`new monitors saved into one folder beside ${MONITORS} others`, await create(page, 'new', MONITORS, upstream.port));

  // A folder of BIG monitors, written while the program is stopped.
  await page.goto('about:blank');
  await stop(dravo);
  fs.rmSync(path.join(workspace.directory, 'monitors', 'uptime'), { recursive: true, force: true });
  const big = Array.from({ length: BIG }, (_, i) => `big-${String(i).padStart(5, '0')}`);
  writeMonitorFiles(workspace.directory, big, upstream.port, INTERVAL, BIG);
  dravo = start(user);
  await reopenWorkspace(page, dravo, workspace.directory);
  await startRecording(page, await freePort());
  console.log(`${count(await core(page, 'MonitoringService', 'Tree'))} monitors in one folder, recording on`);
  report(`new monitors saved into a folder of ${BIG}`, await create(page, 'area-00', MONITORS, upstream.port));

  await core(page, 'MonitoringService', 'CreateFolder', ['', 'parent']);
  const operations = [
    ['rename', 'RenameFolder', ['area-00', 'renamed']],
    ['move', 'MoveFolder', ['renamed', 'parent']],
    ['pause', 'SetFolderPaused', ['parent/renamed', true]],
    ['resume', 'SetFolderPaused', ['parent/renamed', false]],
  ];
  for (const [name, method, args] of operations) {
    const took = await timed(page, method, args);
    const after = await timed(page, 'Tree', []);
    console.log(`folder of ${BIG + MONITORS} monitors, ${name}: ${ms(took)}, the tree after it ${ms(after)}`);
  }
} finally {
  await browser.close();
  await stop(dravo);
  await upstream.close();
  user.remove();
}
