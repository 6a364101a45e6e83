// A mock server of the real program under wrk, beside nginx in the same run: the program with a
// workspace open and the proxy recording, one mock server answering a 48-byte JSON body, the page
// open on that server's request log (so the hits go to a listening page), then once more with no
// page connected. For each round: the rate and its share of nginx's, p50, p99 and their ratio,
// the CPU time an answer cost the program and nginx (which the rates follow, both sides being
// bound by their four threads), the program's resident memory (and its anonymous part) before,
// at its peak and 5 s after the load, and the journal's count of hits kept and not kept against
// the answers wrk counted.
//
//   node bench/mockserver/mock-load.bench.mjs   # ROUNDS=3 SECONDS=10 LONG_SECONDS=30, DRAVO_BIN=…
//
// Goals: at least 0.75 of nginx; memory within 64 MB of its figure before the load at any time and
// within 16 MB 5 s after it; p99 at most 10 times p50; kept plus not kept equals the answers
// (wrk stops with up to one request per connection answered but not read, so those are allowed).

import path from 'node:path';

import { core, launchChromium } from '../../tests/frontend.mjs';
import { findOnPath, freePort, makeUser, start, stop } from '../../tests/support.mjs';
import { openWorkspace, percentile, startRecording } from '../frontend/measure.mjs';
import { cpuTicks, familyCpuTicks, loadAverage, mb, memory, sleep, startNginx, wrk } from '../load.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 3);
const SECONDS = Number(process.env.SECONDS ?? 10);
const LONG_SECONDS = Number(process.env.LONG_SECONDS ?? 30);
const CONNECTIONS = 64;
// Microseconds of CPU time (user and system, in clock ticks of 10 ms) an answer.
const perAnswer = (ticks, answers) => (ticks * 10_000) / answers;
const BODY = '{"id":1,"name":"Ada Lovelace","active":true,"n":1}';  // 48 bytes

for (const tool of ['wrk', 'nginx']) {
  if (!findOnPath(tool)) throw new Error(`${tool} is missing (scripts/setup.sh installs it)`);
}

const user = makeUser();
const dravo = start(user);
// nginx answers the same body with 4 workers, as many as the mock server has loops.
const nginx = await startNginx(path.join(user.root, 'nginx'), 'small', BODY);
let { browser, page } = await launchChromium();
let server;
const pid = dravo.child.pid;
try {
  await openWorkspace(page, dravo, user.root, 'Bench');
  await startRecording(page, await freePort());
  const made = await core(page, 'MockServerService', 'Create', ['Bench']);
  server = await core(page, 'MockServerService', 'Update', [made.id, 'Bench', await freePort()]);
  const draft = await core(page, 'MockServerService', 'NewEndpoint');
  const fields = { name: 'small', method: 'GET', path: '/small', headers: [{ name: 'Content-Type', value: 'application/json' }], body: { mode: 'text', text: BODY } };
  await core(page, 'MockServerService', 'SaveEndpoint', [server.id, { ...draft, ...fields }]);
  await core(page, 'MockServerService', 'Start', [server.id]);
  const url = `http://127.0.0.1:${server.port}/small`;
  const openLog = async () => {
    await page.evaluate((id) => (location.hash = `#/mock-servers?server=${id}`), server.id);
    await page.getByRole('tab', { name: /Request log/ }).click();
  };
  await openLog();
  await sleep(2000);
  const idle = memory(pid);
  // A warm-up, so that neither side pays for its first connections in the figures.
  await wrk(url, 2);
  await wrk(`http://127.0.0.1:${nginx.port}/small`, 2);
  await sleep(6000);

  let answered = 0;
  const counts = async () => {
    const hits = await core(page, 'MockServerService', 'Hits');
    const notKept = await core(page, 'MockServerService', 'HitsNotKept').catch(() => []);
    const kept = hits.length ? hits[hits.length - 1].sequence : 0;
    return { kept, notKept: notKept.reduce((sum, c) => sum + c.count, 0) };
  };
  const shares = [];
  const ratios = [];
  const round = async (label, seconds) => {
    const peerTicks = familyCpuTicks(nginx.child.pid);
    const peer = await wrk(`http://127.0.0.1:${nginx.port}/small`, seconds);
    const peerPerAnswer = perAnswer(familyCpuTicks(nginx.child.pid) - peerTicks, peer.requests);
    const before = memory(pid);
    let peak = before;
    const sample = () => {
      const now = memory(pid);
      if (now.rss > peak.rss) peak = now;
    };
    const ticks = cpuTicks(pid);
    const began = Date.now();
    const run = await wrk(url, seconds, { during: sample });
    const spent = cpuTicks(pid) - ticks;
    const cpu = (spent / 100 / ((Date.now() - began) / 1000)) * 100;
    answered += run.requests;
    const until = Date.now() + 5000;
    while (Date.now() < until) {
      sample();
      await sleep(250);
    }
    const after = memory(pid);
    const share = run.rate / peer.rate;
    shares.push(share);
    ratios.push(run.p99 / run.p50);
    console.log(`== ${label}, ${seconds} s, load ${loadAverage()}`);
    console.log(`  nginx ${peer.rate.toFixed(0)} req/s, ${peer.latency}${peer.errors ? `; ${peer.errors}` : ''}`);
    console.log(`  mock server ${run.rate.toFixed(0)} req/s, ${share.toFixed(2)} of nginx (goal 0.75); ${run.latency}, p99/p50 ${(run.p99 / run.p50).toFixed(1)} (goal 10)${run.errors ? `; ${run.errors}` : ''}; the program's CPU ${cpu.toFixed(0)} %`);
    console.log(`  CPU time an answer: the program ${perAnswer(spent, run.requests).toFixed(1)} µs, nginx ${peerPerAnswer.toFixed(1)} µs`);
    console.log(`  resident memory: before ${mb(before.rss)} (anonymous ${mb(before.anon)}), peak +${mb(peak.rss - before.rss)} (goal limit 64 MB), 5 s after +${mb(after.rss - before.rss)} (goal limit 16 MB); anonymous peak +${mb(peak.anon - before.anon)}, after +${mb(after.anon - before.anon)}; against idle (${mb(idle.rss)}) peak +${mb(peak.rss - idle.rss)}, after +${mb(after.rss - idle.rss)}`);
  };
  const check = async () => {
    const { kept, notKept } = await counts();
    const off = answered - (kept + notKept);
    console.log(`  journal: ${kept} kept + ${notKept} not kept = ${kept + notKept}; wrk counted ${answered} answers after the warm-up (unread at wrk's end, at most ${CONNECTIONS} per run: ${-off})`);
  };

  // The warm-up's answers are in the journal too: counted from here.
  const warm = await counts();
  answered = warm.kept + warm.notKept;
  for (let i = 1; i <= ROUNDS; i++) await round(`round ${i}: the page open on the request log`, SECONDS);
  await check();
  // No page connected: nothing is encoded for one.
  await page.goto('about:blank');
  await round('no page connected', SECONDS);
  await openLog().catch(async () => {
    await browser.close();
    ({ browser, page } = await launchChromium());
    const { url: address } = await dravo.address;
    await page.goto(address);
    await openLog();
  });
  await check();
  if (LONG_SECONDS > 0) {
    await round('sustained, the page open on the request log', LONG_SECONDS);
    await check();
  }
  console.log(`median: ${percentile(shares, 50).toFixed(2)} of nginx (goal 0.75), p99/p50 ${percentile(ratios, 50).toFixed(1)} (goal 10)`);
  await core(page, 'MockServerService', 'Stop', [server.id]);
} finally {
  await browser.close();
  await stop(dravo);
  nginx.child.kill();
  user.remove();
}
