// The traffic page under load, on Debian's chromium against the real program with a workspace
// open and recording on. Run by hand after building (see README.md); prints its figures.
//
// 1. Live: N exchanges (20,000) sent through the real proxy at RATE per second (500) into the
//    open page; for each, the time from sending it until the page counts it.
// 2. Large workspace: TOTAL exchanges (100,000) recorded through the proxy, then the page
//    reloaded: time to the first rows; scrolling the live list and paging history to the end,
//    with the 95th-percentile frame, the longest task, the most rows in the document and the
//    heap. The recorded exchanges spread over CONTRACTS endpoints (500), each of which learns
//    a contract; every tenth endpoint changes the type of a field halfway, so that rows carry
//    drift marks and the tree counts changes while the table scrolls.
// TRACE=file.json records a Chromium trace (with JavaScript samples) of the reload, the
// scrolling and the paging, to find what a long task spends its time on.

import http from 'node:http';
import net from 'node:net';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { ms, openWorkspace, percentile, startRecording } from './measure.mjs';
import { makeUser, start } from '../../tests/support.mjs';


const LIVE = Number(process.env.LIVE ?? 20_000);
const RATE = Number(process.env.RATE ?? 500);
const TOTAL = Number(process.env.TOTAL ?? 100_000);
const CONTRACTS = Number(process.env.CONTRACTS ?? 500);
const TRACE = process.env.TRACE ?? '';
const TRACE_CATEGORIES = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'v8.execute', 'disabled-by-default-v8.cpu_profiler'];

const agent = new http.Agent({ keepAlive: true, maxSockets: 32 });

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function send(proxyPort, authority, path) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port: proxyPort, path: `http://${authority}${path}`, agent, headers: { host: authority } }, (res) => {
      res.resume();
      res.on('end', resolve);
    });
    req.on('error', resolve);
    req.end();
  });
}


// In the page: the count in the subtitle, sampled every frame, as [time, count] pairs.
const watchCount = () => {
  window.__counts = [];
  const read = () => {
    const text = document.querySelector('.traffic__subtitle')?.textContent ?? '';
    const n = Number(text.replace(/\D/g, ''));
    window.__counts.push([performance.timeOrigin + performance.now(), n]);
    window.__counting = requestAnimationFrame(read);
  };
  read();
};

// In the page: frame durations and long tasks while `work` runs.
const measureFrames = async (work) => {
  const frames = [];
  const tasks = [];
  let rows = 0;
  const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration)));
  observer.observe({ type: 'longtask' });
  let last = performance.now();
  let running = true;
  const tick = (now) => {
    frames.push(now - last);
    last = now;
    rows = Math.max(rows, document.querySelectorAll('.traffic-row').length);
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  await work();
  running = false;
  observer.disconnect();
  return { frames, tasks, rows };
};

// Answers per endpoint path; every tenth contract endpoint answers "ok" as text after a while.
const answered = new Map();
const origin = http.createServer((req, res) => {
  res.writeHead(200, { 'content-type': 'application/json' });
  const endpoint = /^\/c(\d+)\//.exec(req.url ?? '');
  const n = (answered.get(req.url) ?? 0) + 1;
  answered.set(req.url, n);
  const changed = endpoint && Number(endpoint[1]) % 10 === 0 && n > TOTAL / CONTRACTS / 2;
  res.end(`{"path":"${req.url}","ok":${changed ? '"yes"' : 'true'}}`);
});
await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
const authority = `127.0.0.1:${origin.address().port}`;
const proxyPort = await freePort();
const user = makeUser();
const { browser, page } = await launchChromium();
const dravo = start(user);
try {
  await openWorkspace(page, dravo, user.root, 'Bench');
  await startRecording(page, proxyPort);

  // 1. Live rows.
  await page.evaluate(watchCount);
  const sentAt = [];
  const began = Date.now();
  const pending = [];
  for (let i = 0; i < LIVE; i++) {
    const due = began + (i * 1000) / RATE;
    const wait = due - Date.now();
    if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    sentAt.push(Date.now());
    pending.push(send(proxyPort, authority, `/live/${i}`));
  }
  await Promise.all(pending);
  // Rows the page never counts (requests refused under load, a full recording queue) are
  // reported, not waited for.
  for (const until = Date.now() + 30_000; Date.now() < until; await new Promise((resolve) => setTimeout(resolve, 200))) {
    if ((await page.evaluate(() => window.__counts.at(-1)[1])) >= LIVE) break;
  }
  const proxyState = await core(page, 'ProxyService', 'State');
  console.log(`live: recorded ${await core(page, 'TrafficService', 'Count')} of ${LIVE}, the proxy dropped ${proxyState.dropped}`);
  const counts = await page.evaluate(() => {
    cancelAnimationFrame(window.__counting);
    return window.__counts;
  });
  const latencies = [];
  let at = 0;
  for (let i = 0; i < LIVE; i++) {
    while (at < counts.length && counts[at][1] < i + 1) at++;
    if (at < counts.length) latencies.push(counts[at][0] - sentAt[i]);
  }
  console.log(`live: ${LIVE} exchanges at ${RATE}/s; sent to shown: median ${ms(percentile(latencies, 50))}, p95 ${ms(percentile(latencies, 95))}, max ${ms(Math.max(...latencies))}, over 1 s: ${latencies.filter((v) => v > 1000).length}`);

  // 2. A large workspace: the rest recorded as fast as the proxy takes them.
  const rest = Math.max(0, TOTAL - LIVE);
  const fillStarted = Date.now();
  for (let i = 0; i < rest; i += 256) {
    const batch = [];
    for (let j = i; j < Math.min(rest, i + 256); j++) batch.push(send(proxyPort, authority, `/c${j % CONTRACTS}/items`));
    await Promise.all(batch);
  }
  // Exchanges the recording queue dropped never arrive: wait until the count stops growing.
  let recorded = 0;
  for (let still = 0, until = Date.now() + 300_000; recorded < TOTAL && still < 25 && Date.now() < until; ) {
    await new Promise((resolve) => setTimeout(resolve, 200));
    const count = await core(page, 'TrafficService', 'Count');
    still = count === recorded ? still + 1 : 0;
    recorded = count;
  }
  console.log(`filled ${recorded} of ${TOTAL} exchanges in ${((Date.now() - fillStarted) / 1000).toFixed(1)} s, the proxy dropped ${(await core(page, 'ProxyService', 'State')).dropped}`);

  const endpoints = await core(page, 'TrafficService', 'Endpoints', [{ afterSequence: 0 }]);
  const learned = (endpoints ?? []).filter((e) => /^\/c\d+\//.test(e.template || e.path || ''));
  console.log(`contracts: ${learned.length} endpoints of ${CONTRACTS}, ${learned.filter((e) => e.changes > 0).length} with changes`);

  if (TRACE) await browser.startTracing(page, { path: TRACE, categories: TRACE_CATEGORIES });
  const reloaded = Date.now();
  await page.reload();
  await page.locator('.traffic-row').first().waitFor();
  console.log(`first rows after a reload of ${TOTAL}: ${Date.now() - reloaded} ms`);

  const table = page.locator('.traffic-table__body');
  const figures = await page.evaluate(async (source) => {
    const measure = eval(`(${source})`);
    const body = document.querySelector('.traffic-table__body');
    const step = async () => new Promise((resolve) => requestAnimationFrame(resolve));
    return measure(async () => {
      // The live list to its end, a screen at a time.
      while (body.scrollTop + body.clientHeight < body.scrollHeight - 2 && !document.querySelector('.traffic-divider')?.checkVisibility()) {
        body.scrollTop += body.clientHeight;
        await step();
      }
      // History: show, then scroll to its end until no further page arrives.
      [...document.querySelectorAll('.traffic-divider__button')][0]?.click();
      let still = 0;
      let height = body.scrollHeight;
      while (still < 120) {
        body.scrollTop = body.scrollHeight;
        await step();
        if (body.scrollHeight === height) still++;
        else {
          still = 0;
          height = body.scrollHeight;
        }
      }
      for (let i = 0; i < 120; i++) {
        body.scrollTop -= body.clientHeight * 20;
        await step();
      }
    });
  }, measureFrames.toString());
  if (TRACE) await browser.stopTracing();
  const heap = await page.evaluate(() => performance.memory?.usedJSHeapSize ?? 0);
  // Rows partly in view: one more than fit when the view is not aligned to a row.
  const visible = Math.ceil((await table.evaluate((el) => el.clientHeight)) / 28) + 1;
  console.log(
    `scrolling and paging: ${figures.frames.length} frames, p95 ${ms(percentile(figures.frames, 95))}, ${figures.frames.filter((f) => f > 25).length} over 25 ms, longest task ${ms(Math.max(0, ...figures.tasks))} (${figures.tasks.filter((t) => t > 50).length} over 50 ms), most rows in the document ${figures.rows} (partly visible ${visible} + overscan 16), heap ${(heap / 1048576).toFixed(0)} MB`,
  );
} finally {
  await browser.close();
  dravo.child.kill('SIGTERM');
  await dravo.exited;
  origin.close();
  agent.destroy();
  user.remove();
}
