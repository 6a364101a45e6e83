// What the page benchmarks share: figures, the page's own answer times, scrolling frames, a
// workspace to start in and an upstream for its monitors.

import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

import { core } from '../../tests/frontend.mjs';
import { historyFile } from '../../tests/history_support.mjs';
import { listenOnLoopback, makeUser, start, stop } from '../../tests/support.mjs';

export const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] ?? 0;
};
export const ms = (v) => `${v.toFixed(1)} ms`;
export const mib = (v) => `${(v / 1048576).toFixed(1)} MiB`;

// Sets `window[mark]` to performance.now() each time the page's own call of service.method is
// answered, so a figure can tell the core's share from the page's.
export async function markAnswers(page, service, method, mark) {
  await page.evaluate(
    async ({ service, method, mark }) => {
      const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
      const t = (await import(link.href)).transport();
      const call = t.call.bind(t);
      t.call = async (s, m, args, options) => {
        const out = await call(s, m, args, options);
        if (s === service && m === method) window[mark] = performance.now();
        return out;
      };
    },
    { service, method, mark },
  );
}

// Scrolls the element 45 px a frame for 240 frames: the frame intervals, the work each frame
// took to scroll and lay out its first row, and the rows the list holds at rowHeight.
export function scrollFrames(page, selector, rowHeight) {
  return page.evaluate(
    ({ selector, rowHeight }) =>
      new Promise((resolve) => {
        const el = document.querySelector(selector);
        const intervals = [];
        const busy = [];
        let last = performance.now();
        let frames = 0;
        const step = () => {
          const now = performance.now();
          intervals.push(now - last);
          last = now;
          const t0 = performance.now();
          el.scrollTop += 45;
          void el.querySelector('[role="treeitem"], [role="row"]')?.offsetHeight;
          busy.push(performance.now() - t0);
          if (++frames < 240) requestAnimationFrame(step);
          else resolve({ intervals: intervals.slice(1), busy, rows: el.scrollHeight / rowHeight });
        };
        requestAnimationFrame(step);
      }),
    { selector, rowHeight },
  );
}

export function describeScroll(what, scroll) {
  const { intervals, busy } = scroll;
  return `scrolling ${what}: frame interval median ${ms(percentile(intervals, 50))}, p95 ${ms(percentile(intervals, 95))}, longest ${ms(Math.max(...intervals))}; work per frame p95 ${ms(percentile(busy, 95))}`;
}

// The program's page in English with a new workspace open at `root`; gives the workspace.
export async function openWorkspace(page, dravo, root, name) {
  const { url } = await dravo.address;
  await page.goto(url);
  await page.locator('.welcome').waitFor();
  await core(page, 'LanguageService', 'Set', ['en']);
  const workspace = await core(page, 'WorkspaceService', 'Create', [root, name]);
  await page.locator('.app-shell').waitFor();
  return workspace;
}

// A new user's workspace made by the program, which is then stopped so that the workspace's files
// and its history (the returned SQLite file) can be written; start the program again after.
export async function workspaceToFill(page, name) {
  const user = makeUser();
  const dravo = start(user);
  try {
    const workspace = await openWorkspace(page, dravo, user.root, name);
    const database = historyFile(user.root);
    await page.goto('about:blank');
    return { user, workspace, database };
  } finally {
    await stop(dravo);
  }
}

// Goes to the program's page and opens the workspace unless the program reopened it itself.
export async function reopenWorkspace(page, dravo, directory) {
  const { url } = await dravo.address;
  await page.goto(url);
  await page.locator('.app-shell, .welcome').first().waitFor();
  if (await page.locator('.welcome').isVisible()) {
    await core(page, 'WorkspaceService', 'Open', [directory]);
    await page.locator('.app-shell').waitFor();
  }
}

// One request monitor file per id in folders of `perFolder`, each checking `port` every
// `interval` seconds.
export function writeMonitorFiles(directory, ids, port, interval, perFolder) {
  ids.forEach((id, i) => {
    const folder = path.join(directory, 'monitors', 'uptime', `area-${String(Math.floor(i / perFolder)).padStart(2, '0')}`);
    fs.mkdirSync(folder, { recursive: true });
    const monitor = {
      id,
      name: `Service ${i} health`,
      intervalSeconds: interval,
      retries: 0,
      retryIntervalSeconds: interval,
      assertions: [{ kind: 'status', target: '', operator: 'equals', value: '200' }],
      request: { name: `Service ${i}`, method: 'GET', url: `http://127.0.0.1:${port}/service/${i}/health` },
    };
    fs.writeFileSync(path.join(folder, `Service ${i}.monitor.json`), JSON.stringify(monitor, null, 2));
  });
}

// Moves the proxy to `port` and starts it there, recording into the open workspace.
export async function startRecording(page, port) {
  const settings = await core(page, 'SettingsService', 'Get');
  await core(page, 'SettingsService', 'Save', [{ ...settings, proxy: { ...settings.proxy, port } }]);
  await core(page, 'ProxyService', 'Start');
  await page.getByText(`Listening on 127.0.0.1:${port}`).waitFor();
}

// A loopback upstream for monitors to check: every request gets 200 with a small JSON body.
export function okUpstream() {
  return listenOnLoopback(
    http.createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end('{"ok":true}');
    }),
  );
}
