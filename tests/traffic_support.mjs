// What the traffic page's browser tests share: the program started for a private user with its
// proxy on a free port and a new workspace open on the traffic page, curl through that proxy, and
// the server's side of a WebSocket handshake for the upstreams they start.

import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import net from 'node:net';

import { core, openProgram } from './frontend.mjs';
import { freePort } from './support.mjs';

/** Chromium on the traffic page of a new workspace, in `lang` if given; page errors are
 *  collected in `problems`. */
export async function openTrafficPage(user, workspaceName, { lang } = {}) {
  const proxyPort = await freePort();
  const useProxyPort = async (page) => {
    const settings = await core(page, 'SettingsService', 'Get');
    await core(page, 'SettingsService', 'Save', [{ ...settings, proxy: { ...settings.proxy, port: proxyPort } }]);
  };
  const opened = await openProgram(user, { lang, prepare: useProxyPort, workspace: workspaceName, shown: '.traffic' });
  const { browser, page, run: dravo, workspaceDir, problems } = opened;
  return { browser, page, dravo, proxyPort, workspaceDir, problems };
}

/** curl through the proxy to `url` with `extra` options, its body dropped; resolves with its exit status. */
export function curlThroughProxy(proxyPort, url, extra = []) {
  return new Promise((resolve, reject) => {
    const child = spawn('curl', ['-sS', '-o', '/dev/null', '--max-time', '60', '-x', `http://127.0.0.1:${proxyPort}`, ...extra, url], {
      env: { PATH: process.env.PATH },
    });
    child.on('error', reject);
    child.on('close', resolve);
  });
}

/** Answers a WebSocket upgrade request on its socket. */
export function acceptWebSocket(req, socket) {
  const accept = crypto.createHash('sha1').update(`${req.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`).digest('base64');
  socket.write(`HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ${accept}\r\n\r\n`);
}

/** A WebSocket client through the proxy in absolute form, to `url`; the socket is returned open. */
export function webSocketThroughProxy(proxyPort, url) {
  const { host } = new URL(url);
  const socket = net.connect(proxyPort, '127.0.0.1', () => {
    const key = crypto.randomBytes(16).toString('base64');
    socket.write(
      `GET ${url} HTTP/1.1\r\nHost: ${host}\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n` +
        `Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: ${key}\r\n\r\n`,
    );
  });
  socket.on('data', () => {});
  return socket;
}
