// What the cross-process tests share: a private user to run the desktop program as, starting
// it and reading what it prints, and small waits and lookups.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const sourceDir = process.env.DRAVO_SOURCE_DIR ?? path.resolve(import.meta.dirname, '..');
export const program = process.env.DRAVO_BIN ?? path.join(sourceDir, 'build/ci/apps/dravo/dravo');
// How long the program may take to print its address: an instrumented build on a machine loaded
// many times over was seen to take tens of seconds, and a benchmark's workspace of thousands of
// monitors with a long history longer (DRAVO_START_TIMEOUT).
export const startTimeout = Number(process.env.DRAVO_START_TIMEOUT ?? 120_000);
// The least time a test waits for a state it expects: a wait that is met ends at once, so a
// deadline that a loaded machine needs costs a quiet one nothing.
export const stateDeadline = 60_000;

// A private user: home, the XDG folders and a PATH whose xdg-open only writes down its argument.
export function makeUser() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'dravo-entry-'));
  const dirs = {};
  for (const name of ['home', 'data', 'cache', 'state', 'config', 'bin']) {
    dirs[name] = path.join(root, name);
    fs.mkdirSync(dirs[name]);
  }
  const record = path.join(root, 'xdg-open.log');
  fs.writeFileSync(
    path.join(dirs.bin, 'xdg-open'),
    `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`,
    { mode: 0o755 },
  );
  const env = { ...process.env };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'XDG_RUNTIME_DIR']) {
    delete env[name];
  }
  Object.assign(env, {
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CACHE_HOME: dirs.cache,
    XDG_STATE_HOME: dirs.state,
    XDG_CONFIG_HOME: dirs.config,
    PATH: `${dirs.bin}:${process.env.PATH}`,
    LANG: 'C.UTF-8',
    // The window's GPU helpers would otherwise keep filling a shader cache in the folder while
    // it is removed.
    MESA_SHADER_CACHE_DISABLE: 'true',
  });
  const appData = path.join(dirs.data, 'Varnholt', 'Dravo');
  return {
    root,
    env,
    record,
    lockFile: path.join(appData, 'instance.lock'),
    addressFile: path.join(appData, 'instance.address'),
    logs: path.join(dirs.state, 'Varnholt', 'Dravo', 'Logs'),
    opened: () => (fs.existsSync(record) ? fs.readFileSync(record, 'utf8').split('\n').filter(Boolean) : []),
    log: () =>
      fs.existsSync(path.join(dirs.state, 'Varnholt', 'Dravo', 'Logs'))
        ? fs
            .readdirSync(path.join(dirs.state, 'Varnholt', 'Dravo', 'Logs'))
            .map((f) => fs.readFileSync(path.join(dirs.state, 'Varnholt', 'Dravo', 'Logs', f), 'utf8'))
            .join('')
        : '',
    // A window's web and GPU helpers can still be writing their caches for a moment after the
    // program itself has exited, so a folder that refills while it is removed is tried again.
    remove: () => fs.rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 }),
  };
}

// A running program with its output so far, its page address once printed and its exit.
export function start(user, args = [], bin = program) {
  const child = spawn(bin, args, { env: user.env, stdio: ['ignore', 'pipe', 'pipe'] });
  const run = { child, stdout: '', stderr: '' };
  run.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  run.address = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address in time; stderr: ${run.stderr}`)), startTimeout);
    child.stdout.on('data', (chunk) => {
      run.stdout += chunk;
      const found = /^Varnholt Dravo: (\S+)$/m.exec(run.stdout);
      if (found) {
        clearTimeout(timer);
        resolve({ url: found[1], at: Date.now() });
      }
    });
    run.exited.then(({ code, signal }) => {
      clearTimeout(timer);
      reject(new Error(`exited (${code ?? signal}) before printing its address; stderr: ${run.stderr}`));
    });
  });
  run.address.catch(() => {});
  child.stderr.on('data', (chunk) => (run.stderr += chunk));
  return run;
}

// A process and its descendants (a window's WebKit helpers among them), one line each, for a
// failure to show what was still running.
export function processTree(pid) {
  const rows = spawnSync('ps', ['-e', '-o', 'pid=,ppid=,stat=,etime=,time=,args='], { encoding: 'utf8' })
    .stdout.split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter((fields) => fields.length > 5);
  const tree = new Set([String(pid)]);
  for (let grown = true; grown; ) {
    grown = false;
    for (const [child, parent] of rows) {
      if (tree.has(parent) && !tree.has(child)) grown = tree.add(child) !== null;
    }
  }
  return rows
    .filter(([child]) => tree.has(child))
    .map((fields) => fields.join(' '))
    .join('\n');
}

// Ends a program still running (SIGTERM) and waits for its exit.
export async function stop(run) {
  if (run && run.child.exitCode === null && run.child.signalCode === null) {
    run.child.kill('SIGTERM');
    await run.exited;
  }
}

/**
 * Resolves to `check()`'s first truthy value, asked every 50 ms; fails naming `what` once
 * neither `ms` nor the shared least deadline is left. `ms` is what the wait takes at most on a
 * quiet machine; a loaded one is given at least `stateDeadline`.
 */
export async function within(ms, what, check) {
  const until = Date.now() + Math.max(ms, stateDeadline);
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > until) assert.fail(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

export function lockIsFree(file) {
  return spawnSync('flock', ['--nonblock', file, 'true']).status === 0;
}

export function findOnPath(name) {
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const candidate = path.join(dir, name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch {}
  }
  return undefined;
}

// The window (GTK and WebKit) is a module that the build puts beside the program and the program
// carries inside itself, loaded (as "memfd:dravo-window") only when a window opens.
export const windowModule = 'dravo-window.so';
export const windowModuleMapped = 'memfd:dravo-window';
export function windowModuleBuilt(bin = program) {
  return fs.existsSync(path.join(path.dirname(fs.realpathSync(bin)), windowModule));
}

// Whether a running process has a file of that name mapped (a shared library, say).
export function mapsFile(pid, name) {
  return fs
    .readFileSync(`/proc/${pid}/maps`, 'utf8')
    .split('\n')
    .some((line) => path.basename(line.split(/\s+/).slice(5).join(' ')).startsWith(name));
}

// The one workspace's machine-local state.json under the user's folders.
export function workspaceStateFile(user) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.name === 'state.json' && full.includes(`${path.sep}workspaces${path.sep}`)) found.push(full);
    }
  };
  walk(user.root);
  assert.equal(found.length, 1, JSON.stringify(found));
  return found[0];
}

// A TCP port on the loopback that was free a moment ago.
// A loopback port that nothing listens on now, for a program that listens on it later. It lies below
// the kernel's range for outgoing connections: a port the kernel handed out and released can be taken
// by any program's connection in between, one below 32768 only by a listener.
export async function freePort() {
  const first = 20000;
  const count = 32768 - first;
  const start = Math.floor(Math.random() * count);
  for (let step = 0; step < count; step++) {
    const port = first + ((start + step) % count);
    if (await canListen(port)) return port;
  }
  throw new Error('no free loopback port below 32768');
}

function canListen(port) {
  return new Promise((resolve) => {
    const probe = net.createServer();
    probe.once('error', () => resolve(false));
    probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
  });
}

// One call of a core method from the program's page, as the front end makes it: its result, or
// { failed: message }.
export function pageCall(page, service, method, args = []) {
  return page.evaluate(
    async ([service, method, args]) => {
      const link = document.querySelector('link[rel="modulepreload"][href*="/assets/transport-"]');
      const { transport } = await import(link.href);
      return transport()
        .call(service, method, args)
        .then(
          (result) => result ?? null,
          (error) => ({ failed: error.message }),
        );
    },
    [service, method, args],
  );
}

export async function loadPlaywright() {
  try {
    return await import('playwright-core');
  } catch {
    return undefined;
  }
}

// A helper program of a test (a server) as the leader of a process group of its own, so that
// endGroup ends whatever it starts too (a master's workers).
export function spawnGroup(command, args, options = {}) {
  return spawn(command, args, { ...options, detached: true });
}

const signalGroup = (pid, signal) => {
  try {
    process.kill(-pid, signal);
  } catch {}
};

// Ends a program started by spawnGroup and everything in its group: SIGTERM, its exit awaited,
// then SIGKILL for whatever is left or when it does not end within `deadline`.
export async function endGroup(child, deadline = stateDeadline) {
  if (!child?.pid) return;
  const exited = child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : new Promise((resolve) => child.once('exit', resolve));
  signalGroup(child.pid, 'SIGTERM');
  let timer;
  await Promise.race([exited, new Promise((resolve) => (timer = setTimeout(resolve, deadline)))]);
  clearTimeout(timer);
  signalGroup(child.pid, 'SIGKILL');
  await exited;
}

// The chain tests' loopback token server, writing the requests it gets to `logFile`, once it has
// named its port; endGroup(child) ends it.
export async function startTokenOrigin(logFile) {
  const server = path.join(sourceDir, 'src/app/chains/testdata/token_origin.py');
  const child = spawnGroup('python3', [server, logFile], { stdio: ['ignore', 'pipe', 'ignore'] });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(Number(out.trim()));
    });
    child.on('exit', () => reject(new Error('the token server ended before naming its port')));
  });
  return { child, port };
}

// An X server on a display number it picks itself; `stop()` resolves once it has ended.
export async function startXvfb() {
  // Without -noreset the server starts over whenever its last client leaves (a screen grab, a
  // program that closed), and a program connecting in that moment finds no display.
  const server = spawnGroup('Xvfb', ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp', '-noreset'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let out = '';
  const display = await new Promise((resolve, reject) => {
    server.stdout.on('data', (chunk) => {
      out += chunk;
      if (out.includes('\n')) resolve(`:${out.trim()}`);
    });
    server.on('exit', () => reject(new Error('Xvfb ended before it named its display')));
  });
  return { display, stop: () => endGroup(server) };
}

/** Listens on a free loopback port: resolves to its port and a close that also ends open connections. */
export function listenOnLoopback(server) {
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () =>
      resolve({
        port: server.address().port,
        close: () => {
          server.closeAllConnections?.();
          return new Promise((done) => server.close(done));
        },
      }),
    );
  });
}
