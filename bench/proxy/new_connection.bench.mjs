// What a new client connection through the recording proxy adds to a request: the real program
// with a workspace open and recording on, against the same origin directly. Each request opens
// its own connection (as `curl -x` and a browser's first request on a connection do), sends one
// small GET and reads the answer to its end; requests alternate between direct and proxied so
// that the machine's load falls on both alike. Prints p50, p90 and p99 of each and the added
// median, then how many of the recorded exchanges name their client's program (read back with
// sqlite3). Run by hand after building (see README.md); the goal is an added p50 under 2 ms.
//
//   node bench/proxy/new_connection.bench.mjs      REQUESTS=500 (each way), DRAVO_BIN=…

import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { spawnSync } from 'node:child_process';

import { launchChromium } from '../../tests/frontend.mjs';
import { freePort, makeUser, start, stop } from '../../tests/support.mjs';
import { openWorkspace, startRecording } from '../frontend/measure.mjs';

const REQUESTS = Number(process.env.REQUESTS ?? 500);

// One request on a connection of its own; the time from the connect to the answer's end, in ms.
function once(port, requestLine, host) {
  return new Promise((resolve, reject) => {
    const began = process.hrtime.bigint();
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    socket.setNoDelay(true);
    socket.on('connect', () => socket.write(`${requestLine}\r\nHost: ${host}\r\nConnection: close\r\n\r\n`));
    socket.on('data', (chunk) => { answer += chunk; });
    socket.on('error', reject);
    socket.on('close', () => {
      if (!answer.startsWith('HTTP/1.1 200')) reject(new Error(`unexpected answer: ${answer.slice(0, 80)}`));
      else resolve(Number(process.hrtime.bigint() - began) / 1e6);
    });
  });
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
function line(label, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const f = (q) => quantile(sorted, q).toFixed(2).padStart(7);
  console.log(`${label.padEnd(22)} p50 ${f(0.5)} ms   p90 ${f(0.9)} ms   p99 ${f(0.99)} ms`);
  return quantile(sorted, 0.5);
}

const origin = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': 2 });
  res.end('ok');
});
await new Promise((resolve) => origin.listen(0, '127.0.0.1', resolve));
const originPort = origin.address().port;
const authority = `127.0.0.1:${originPort}`;
const proxyPort = await freePort();
const user = makeUser();
const { browser, page } = await launchChromium();
const dravo = start(user);
try {
  await openWorkspace(page, dravo, user.root, 'Bench');
  await startRecording(page, proxyPort);

  // A few of each first, so that neither side pays for its first connection in the figures.
  for (let i = 0; i < 20; i++) {
    await once(originPort, 'GET /warm HTTP/1.1', authority);
    await once(proxyPort, `GET http://${authority}/warm HTTP/1.1`, authority);
  }
  const direct = [];
  const proxied = [];
  for (let i = 0; i < REQUESTS; i++) {
    direct.push(await once(originPort, `GET /d${i} HTTP/1.1`, authority));
    proxied.push(await once(proxyPort, `GET http://${authority}/p${i} HTTP/1.1`, authority));
  }
  console.log(`${REQUESTS} requests each way, one new connection per request`);
  const a = line('direct', direct);
  const b = line('through the proxy', proxied);
  console.log(`added median latency   ${(b - a).toFixed(2)} ms (goal: under 2 ms)`);

  // Every recorded exchange names its client's program, the lookup's slowness notwithstanding.
  const expected = REQUESTS + 20;
  const db = path.join(user.root, 'Bench', '.varnholt', 'workspace.db');
  const query = "SELECT count(*), count(NULLIF(client_process, '')) FROM exchanges WHERE path LIKE '/p%' OR path = '/warm'";
  let counts = [0, 0];
  for (let tries = 0; tries < 100 && counts[0] < expected; tries++) {
    const ran = spawnSync('sqlite3', ['-cmd', '.timeout 10000', db, query], { encoding: 'utf8' });
    counts = ran.stdout.trim().split('|').map(Number);
    if (counts[0] < expected) await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const names = spawnSync('sqlite3', ['-cmd', '.timeout 10000', db, "SELECT DISTINCT client_process FROM exchanges"], { encoding: 'utf8' });
  console.log(`recorded ${counts[0]} of ${expected} proxied exchanges, ${counts[1]} naming their client's program (${names.stdout.trim().split('\n').join(', ') || 'none'})`);
} finally {
  await browser.close();
  await stop(dravo);
  origin.close();
  user.remove();
}
