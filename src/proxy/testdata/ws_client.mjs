// A WebSocket client that talks to an echo server through the proxy, tunnelled with CONNECT.
//
//   node ws_client.mjs PROXY_URL WS_URL [ROOT_PEM_FILE]
//
// Sends a text message, a small binary one and a large binary one, each after the echo of the one
// before, then a ping, then closes with 1000 "done". Prints one line of JSON: how each echo
// compared, the pong's payload, the server's close answer and the extensions negotiated.
// The packages come from tests/node_modules, or from NODE_PATH.

import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';

const require = createRequire(new URL('../../../tests/package.json', import.meta.url));
const WebSocket = require('ws');
const { HttpsProxyAgent } = await import(pathToFileURL(require.resolve('https-proxy-agent')).href);

const [proxyUrl, wsUrl, rootFile] = process.argv.slice(2);
if (!proxyUrl || !wsUrl) {
  console.error('usage: ws_client.mjs PROXY_URL WS_URL [ROOT_PEM_FILE]');
  process.exit(2);
}

// The same payloads are rebuilt by the test that checks what the proxy recorded.
function large() {
  const bytes = Buffer.alloc(70000);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 7 + 3) & 0xff;
  return bytes;
}
const sent = [
  { data: 'hello through the proxy \u2713', binary: false },
  { data: Buffer.from(Array.from({ length: 256 }, (_, i) => i)), binary: true },
  { data: large(), binary: true },
];

const options = { agent: new HttpsProxyAgent(proxyUrl) };
if (rootFile) options.ca = readFileSync(rootFile);
const ws = new WebSocket(wsUrl, options);
const summary = { echoes: [], pong: null, close: null, extensions: null, error: null };

const timer = setTimeout(() => {
  summary.error = 'timed out';
  console.log(JSON.stringify(summary));
  process.exit(1);
}, 15000);

const queue = [];
let waiting = null;
ws.on('message', (data, binary) => {
  if (waiting) {
    const resolve = waiting;
    waiting = null;
    resolve({ data, binary });
  } else {
    queue.push({ data, binary });
  }
});
const next = () =>
  queue.length > 0 ? Promise.resolve(queue.shift()) : new Promise((r) => (waiting = r));

ws.on('error', (err) => {
  summary.error = String(err && err.message ? err.message : err);
  clearTimeout(timer);
  console.log(JSON.stringify(summary));
  process.exit(1);
});

ws.on('open', async () => {
  summary.extensions = ws.extensions;
  for (const message of sent) {
    ws.send(message.data, { binary: message.binary });
    const echo = await next();
    const expected = Buffer.from(message.data);
    summary.echoes.push({
      binary: echo.binary,
      size: echo.data.length,
      same: Buffer.compare(Buffer.from(echo.data), expected) === 0,
    });
  }
  const pong = new Promise((r) => ws.once('pong', r));
  ws.ping('are you there');
  summary.pong = (await pong).toString();
  ws.close(1000, 'done');
});

ws.on('close', (code, reason) => {
  summary.close = { code, reason: reason.toString() };
  clearTimeout(timer);
  console.log(JSON.stringify(summary));
});
