// Saving monitors one after another from the page, over the bridge of the real program with a
// workspace open and recording on: MONITORS (800) request monitors in folders of 20, each checking
// a loopback server every INTERVAL seconds (600), then every monitor read and saved back with a
// new name, one at a time. Prints the time of a save (median, 90th percentile, mean of the first
// and of the last tenth, so that a save growing with the saves made before it shows) beside the
// goal, and how long the program then takes to answer again.
//
//   node bench/frontend/monitor-saves.bench.mjs         # MONITORS=800 INTERVAL=600

import http from 'node:http';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { ms, openWorkspace, percentile, reopenWorkspace, startRecording, writeMonitorFiles } from './measure.mjs';
import { freePort, makeUser, start, stop } from '../../tests/support.mjs';

const MONITORS = Number(process.env.MONITORS ?? 800);
const INTERVAL = Number(process.env.INTERVAL ?? 600);
const PER_FOLDER = 20;
const GOAL_MS = 5;

const ids = Array.from({ length: MONITORS }, (_, i) => `save-${String(i).padStart(4, '0')}`);

const upstream = http.createServer((request, response) => {
  response.writeHead(200, { 'content-type': 'application/json' });
  response.end('{"ok":true}');
});
await new Promise((resolve) => upstream.listen(0, '127.0.0.1', resolve));

const user = makeUser();
let dravo = start(user);
const { browser, page } = await launchChromium();
try {
  const workspace = await openWorkspace(page, dravo, user.root, 'Saved monitors');
  await page.goto('about:blank');
  await stop(dravo);
  writeMonitorFiles(workspace.directory, ids, upstream.address().port, INTERVAL, PER_FOLDER);

  dravo = start(user);
  await reopenWorkspace(page, dravo, workspace.directory);
  await startRecording(page, await freePort());
  const tree = await core(page, 'MonitoringService', 'Tree');
  const count = (nodes) => nodes.reduce((n, node) => n + (node.kind === 'monitor' ? 1 : 0) + count(node.children ?? []), 0);
  console.log(`${count(tree)} monitors in the workspace, recording on`);

  // Each save in the page, as the editor makes it: the monitor read, renamed and saved.
  const times = await page.evaluate(async (list) => {
    const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
    const { transport } = await import(link.href);
    const call = (method, args) => transport().call('MonitoringService', method, args);
    const took = [];
    for (const id of list) {
      const monitor = await call('Get', [id]);
      const t0 = performance.now();
      await call('Save', [monitor.folder ?? '', { ...monitor, name: `${monitor.name} (saved)` }, false]);
      took.push(performance.now() - t0);
    }
    return took;
  }, ids);
  const answered = Date.now();
  await core(page, 'MonitoringService', 'Tree');
  const tenth = Math.max(1, Math.floor(times.length / 10));
  const mean = (list) => list.reduce((a, b) => a + b, 0) / list.length;
  const median = percentile(times, 50);
  console.log(`${times.length} saves in ${ms(times.reduce((a, b) => a + b, 0))}; first tenth ${ms(mean(times.slice(0, tenth)))}, last tenth ${ms(mean(times.slice(-tenth)))} a save`);
  console.log(`monitor save at ${MONITORS} monitors: median ${ms(median)}, p90 ${ms(percentile(times, 90))} (goal ${GOAL_MS} ms, ratio ${(median / GOAL_MS).toFixed(2)})`);
  console.log(`the tree answered ${ms(Date.now() - answered)} after the last save`);
} finally {
  await browser.close();
  await stop(dravo);
  upstream.close();
  user.remove();
}
