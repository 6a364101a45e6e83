// The console mock runner as a CI pipeline uses it: serve a workspace with mocks for
// api.shop.test and the cases "Payment OK" and "Refund", read the ready line with jq, reach the
// mocks through the proxy with curl and the exported root, drive the control interface, stop it
// each way it can be stopped, and check the texts and exit codes of what goes wrong.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { core, launchChromium } from './frontend.mjs';
import { lockIsFree, makeUser, sourceDir, start, stop, within } from './support.mjs';

const mocksProgram = process.env.DRAVO_MOCKS_BIN ?? path.join(sourceDir, 'build/ci/apps/dravo/dravo-mocks');

function writeFiles(root, files) {
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
}

// The mocks and cases of the shop, written into a workspace folder.
const shopFiles = {
  'mocks/pay.mock.json': JSON.stringify({
    id: 'm-pay',
    name: 'Pay',
    enabled: true,
    match: { method: 'GET', host: 'api.shop.test', path: '/pay' },
    response: { status: 201, headers: [{ name: 'Content-Type', value: 'application/json' }], bodyFile: 'pay.body.json' },
  }),
  'mocks/pay.body.json': '{"paid":"root"}',
  'cases/payment-ok/case.json': JSON.stringify({ id: 'c-ok', name: 'Payment OK' }),
  'cases/payment-ok/m-pay.override.json': JSON.stringify({ mockId: 'm-pay', status: 200, bodyFile: 'm-pay.body.json' }),
  'cases/payment-ok/m-pay.body.json': '{"paid":true}',
  'cases/refund/case.json': JSON.stringify({ id: 'c-refund', name: 'Refund' }),
  'cases/refund/m-pay.override.json': JSON.stringify({ mockId: 'm-pay', status: 402 }),
};

// A certificate set and a copy of it made by hand: a trusted workspace would give the copy an
// identifier of its own, which the runner, whose workspace is never trusted, must not write.
const certificateSet = `${JSON.stringify({ id: 'set-shop', name: 'Shop', hosts: [{ host: 'api.shop.test', port: 443 }], minAndroidApi: 24, minIos: '', expiryWarnDays: 90 }, null, 2)}\n`;

function makeShop(root) {
  writeFiles(root, {
    '.varnholt/workspace.json': JSON.stringify({ format: 1, id: 'ws-shop', name: 'Shop', createdAt: '2026-01-02T03:04:05Z' }),
    ...shopFiles,
    'monitors/cert-checks/a/x.certs.json': certificateSet,
    'monitors/cert-checks/b/c/x.certs.json': certificateSet,
  });
  return root;
}

// Every file under the workspace's monitors folder with its SHA-256.
const monitorDigests = (root) =>
  run('sh', ['-c', 'find monitors -type f -print0 | sort -z | xargs -0 sha256sum'], { cwd: root }).out;

function run(cmd, args, options = {}) {
  const ran = spawnSync(cmd, args, { encoding: 'utf8', timeout: 30000, ...options });
  return { code: ran.status, out: ran.stdout, err: ran.stderr };
}

const jq = (filter, input) => run('jq', ['-r', filter], { input }).out.trim();

// A serving run: its ready line (null when none came), its output and its exit.
function serve(user, args, { stdin = 'pipe', command = mocksProgram, prefix = [] } = {}) {
  const child = spawn(command, [...prefix, 'serve', ...args], { env: user.env, stdio: [stdin, 'pipe', 'pipe'] });
  const served = { child, stdout: '', stderr: '' };
  child.stderr.on('data', (chunk) => (served.stderr += chunk));
  served.exited = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal })));
  served.ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ready line; stderr: ${served.stderr}`)), 30000);
    child.stdout.on('data', (chunk) => {
      served.stdout += chunk;
      if (served.stdout.includes('\n')) {
        clearTimeout(timer);
        resolve(served.stdout.split('\n')[0]);
      }
    });
    served.exited.then(() => {
      clearTimeout(timer);
      resolve(null);
    });
  });
  return served;
}

// One call of the control interface with curl: status, headers and the JSON body.
function control(ready, method, route, { body, headers = [], token = true } = {}) {
  const args = ['-sS', '--noproxy', '*', ...(method === 'HEAD' ? ['-I'] : ['-X', method]), '-D', '-', `http://${ready.control}${route}`];
  if (token) args.push('-H', `Authorization: Bearer ${ready.token}`);
  for (const header of headers) args.push('-H', header);
  if (body !== undefined) args.push('-H', 'Content-Type: application/json', '--data-binary', '@-');
  const ran = run('curl', args, { input: body ?? '' });
  const [head, ...rest] = ran.out.split('\r\n\r\n');
  const status = Number(/^HTTP\/\S+ (\d+)/.exec(head)?.[1]);
  const text = rest.join('\r\n\r\n');
  return { status, head, json: text.trim() ? JSON.parse(text) : null };
}

function readyOf(line) {
  return { proxy: jq('.proxy', line), control: jq('.control', line), token: jq('.token', line) };
}

describe('dravo-mocks', () => {
  const user = makeUser();
  const shop = makeShop(path.join(user.root, 'shop'));
  const rootPem = path.join(user.root, 'root.pem');

  before(() => {
    const exported = run(mocksProgram, ['ca', 'export', '--out', rootPem], { env: user.env });
    assert.equal(exported.code, 0, exported.err);
  });
  after(() => user.remove());

  test('serves the mocks through the proxy and switches cases over the control interface', async () => {
    const monitors = monitorDigests(shop);
    assert.match(monitors, /monitors\/cert-checks\/b\/c\/x\.certs\.json/);
    const served = serve(user, ['--workspace', shop]);
    const line = await served.ready;
    assert.ok(line, served.stderr);
    assert.equal(jq('keys_unsorted | join(",")', line), 'ready,proxy,control,token');
    assert.equal(jq('.ready', line), 'true');
    assert.match(jq('.token', line), /^[0-9a-f]{64}$/);
    assert.match(jq('.control', line), /^127\.0\.0\.1:\d+$/);
    const ready = readyOf(line);
    assert.ok(!served.stderr.includes(ready.token), 'the token is never logged');

    const fetch = (url) =>
      run('curl', ['-sS', '-x', `http://${ready.proxy}`, '--cacert', rootPem, '-w', '\n%{http_code}', url]).out.split('\n');
    for (const [url, body, status] of [
      ['https://api.shop.test/pay', '{"paid":"root"}', '201'],
      ['http://api.shop.test/pay', '{"paid":"root"}', '201'],
    ]) {
      assert.deepEqual(fetch(url), [body, status], url);
    }

    const report = control(ready, 'GET', '/v1/report');
    assert.equal(report.status, 200);
    assert.equal(report.json.requests.mocked, 2);
    assert.deepEqual(report.json.mocks.map((m) => [m.case, m.mock.id, m.hits]), [[null, 'm-pay', 2]]);
    assert.deepEqual(report.json.warnings, []);

    const switched = control(ready, 'PUT', '/v1/active-case', { body: '{"name":"Refund"}' });
    assert.deepEqual([switched.status, switched.json], [200, { name: 'Refund' }]);
    assert.deepEqual(fetch('https://api.shop.test/pay'), ['', '402']);
    const status = control(ready, 'GET', '/v1/status').json;
    assert.deepEqual(status.case, { id: 'c-refund', name: 'Refund', mocks: 1 });
    assert.deepEqual(status.mocks, { enabled: true });
    assert.equal(status.workspace.name, 'Shop');

    const off = control(ready, 'PUT', '/v1/mocks', { body: '{"enabled":false}' });
    assert.deepEqual(off.json, { enabled: false, case: '' });
    assert.equal(control(ready, 'GET', '/v1/active-case').json.name, '');

    const stopped = control(ready, 'POST', '/v1/stop');
    assert.deepEqual([stopped.status, stopped.json], [200, { stopping: true }]);
    assert.deepEqual(await served.exited, { code: 0, signal: null });
    assert.match(served.stderr, /INFO stopping reason="stop requested by the control API"/);
    assert.equal(monitorDigests(shop), monitors);
  });

  test('refuses what the control interface does not serve', async () => {
    const served = serve(user, ['--workspace', shop]);
    const ready = readyOf(await served.ready);
    const port = ready.control.split(':')[1];
    const large = JSON.stringify({ name: 'x'.repeat(70000) });
    const cases = [
      ['no token', ['GET', '/v1/status', { token: false }], 401, 'unauthorized', /www-authenticate: Bearer realm="dravo-mocks"/i],
      ['wrong token', ['GET', '/v1/status', { token: false, headers: ['Authorization: Bearer ' + 'f'.repeat(64)] }], 401, 'unauthorized'],
      ['foreign origin', ['GET', '/v1/status', { headers: ['Origin: https://evil.test'] }], 403, 'forbidden-origin'],
      ['foreign host', ['GET', '/v1/status', { headers: [`Host: evil.test:${port}`] }], 403, 'forbidden-host'],
      ['host without port', ['GET', '/v1/status', { headers: ['Host: 127.0.0.1'] }], 403, 'forbidden-host'],
      ['localhost', ['GET', '/v1/status', { headers: [`Host: LOCALHOST:${port}`] }], 200, undefined],
      ['wrong method', ['GET', '/v1/stop'], 405, 'method-not-allowed', /allow: POST/i],
      ['head of the status', ['HEAD', '/v1/status'], 405, undefined, /allow: GET/i],
      ['cases wrong method', ['POST', '/v1/active-case'], 405, 'method-not-allowed', /allow: GET, PUT, DELETE/i],
      ['trailing slash', ['GET', '/v1/status/'], 404, 'not-found'],
      ['too large', ['PUT', '/v1/active-case', { body: large }], 413, 'body-too-large'],
      ['two values', ['PUT', '/v1/active-case', { body: '{"name":"Refund"}{"name":"Refund"}' }], 400, 'invalid-request'],
      ['blank name', ['PUT', '/v1/active-case', { body: '{"name":"  "}' }], 400, 'invalid-request'],
      ['enabled as text', ['PUT', '/v1/mocks', { body: '{"enabled":"true"}' }], 400, 'invalid-request'],
      ['Enabled', ['PUT', '/v1/mocks', { body: '{"Enabled":true}' }], 400, 'invalid-request'],
    ];
    for (const [name, [method, route, options], status, code, header] of cases) {
      const began = Date.now();
      const answer = control(ready, method, route, options);
      assert.equal(answer.status, status, name);
      if (code) assert.equal(answer.json.error.code, code, name);
      if (header) assert.match(answer.head, header, name);
      assert.ok(Date.now() - began < 5000, `${name} took ${Date.now() - began} ms`);
    }
    const missing = control(ready, 'PUT', '/v1/active-case', { body: '{"name":"payment ok"}' });
    assert.equal(missing.status, 404);
    assert.deepEqual(missing.json.error, {
      code: 'case-not-found',
      message: 'case “payment ok” not found. Did you mean “Payment OK”?',
      suggestion: 'Payment OK',
      available: ['Payment OK', 'Refund'],
    });
    // Nothing refused changed the run.
    assert.equal(control(ready, 'GET', '/v1/status').json.case, null);
    served.child.kill('SIGTERM');
    assert.equal((await served.exited).code, 0);
  });

  test('stops with 0 and its reason however it is told to', async () => {
    // The runner's parent exits once the test has seen the runner ready (a loaded machine can
    // take seconds to start it), told by a file appearing.
    const parentGone = path.join(user.root, 'parent-may-exit');
    const parentScript = [
      'import ctypes, os, sys, time',
      'ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)',  // the orphaned runner comes back to this process
      'if os.fork() == 0:',
      '    pid = os.fork()',
      '    if pid == 0:',
      '        os.execv(sys.argv[2], sys.argv[2:])',
      '    while not os.path.exists(sys.argv[1]):',
      '        time.sleep(0.05)',
      '    os._exit(0)',
      'os.wait()',
      'pid, status = os.wait()',
      'sys.exit(os.waitstatus_to_exitcode(status))',
    ].join('\n');
    const ways = [
      ['a stop signal', [], 'stop signal received', (served) => served.child.kill('SIGTERM')],
      ['an interrupt', [], 'stop signal received', (served) => served.child.kill('SIGINT')],
      ['the stop request', [], 'stop requested by the control API', (served, ready) => control(ready, 'POST', '/v1/stop')],
      ['closed standard input', ['--watch-stdin'], 'standard input closed', (served) => served.child.stdin.end()],
      ['an exited parent', [], 'parent process exited', () => fs.writeFileSync(parentGone, ''), { command: 'python3', prefix: ['-c', parentScript, parentGone, mocksProgram] }],
    ];
    await Promise.all(
      ways.map(async ([name, args, reason, stop, how]) => {
        const served = serve(user, ['--workspace', shop, ...args], how);
        const line = await served.ready;
        assert.ok(line, `${name}: ${served.stderr}`);
        stop(served, readyOf(line));
        assert.deepEqual(await served.exited, { code: 0, signal: null }, `${name}: ${served.stderr}`);
        assert.ok(served.stderr.includes(`INFO stopping reason="${reason}"`), `${name}: ${served.stderr}`);
      }),
    );
    // A control request and a proxied one, both still sending their bodies: the shutdown ends
    // them together within its 5 s.
    const stuck = serve(user, ['--workspace', shop]);
    const ready = readyOf(await stuck.ready);
    const opened = async (address, request) => {
      const [host, port] = address.split(':');
      const socket = net.connect(Number(port), host);
      await new Promise((resolve) => socket.once('connect', resolve));
      socket.on('error', () => {});
      socket.write(request);
      return socket;
    };
    const sockets = [
      await opened(ready.control, `PUT /v1/active-case HTTP/1.1\r\nHost: ${ready.control}\r\nAuthorization: Bearer ${ready.token}\r\nContent-Length: 100\r\n\r\n{`),
      await opened(ready.proxy, 'GET http://api.shop.test/pay HTTP/1.1\r\nHost: api.shop.test\r\nContent-Length: 100\r\n\r\n{'),
    ];
    await new Promise((resolve) => setTimeout(resolve, 300));
    const began = Date.now();
    stuck.child.kill('SIGTERM');
    assert.deepEqual(await stuck.exited, { code: 1, signal: null });
    // Without its 5 s limit the shutdown would wait on the stuck bodies for good; the margin is
    // for a loaded machine.
    assert.ok(Date.now() - began < 20000, `shutdown took ${Date.now() - began} ms`);
    assert.match(stuck.stderr, /\ndravo-mocks: control API shutdown: context deadline exceeded\n/);
    for (const socket of sockets) socket.destroy();

    // An empty file as standard input: ready, then at once stopped.
    const empty = path.join(user.root, 'empty');
    fs.writeFileSync(empty, '');
    const fromFile = serve(user, ['--workspace', shop, '--watch-stdin'], { stdin: fs.openSync(empty, 'r') });
    assert.ok(await fromFile.ready);
    assert.equal((await fromFile.exited).code, 0);
  });

  test('keeps serving as process 1 of a container, where it has no parent', async () => {
    const served = serve(user, ['--workspace', shop], { command: 'unshare', prefix: ['--pid', '--fork', mocksProgram] });
    const line = await served.ready;
    assert.ok(line, served.stderr);
    const ready = readyOf(line);
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(control(ready, 'GET', '/v1/status').status, 200);
    control(ready, 'POST', '/v1/stop');
    assert.equal((await served.exited).code, 0);
  });

  test('listens beyond this computer only with a warning', async () => {
    const served = serve(user, ['--workspace', shop, '--listen', '0.0.0.0']);
    const line = await served.ready;
    assert.ok(line, served.stderr);
    assert.match(jq('.proxy', line), /^0\.0\.0\.0:\d+$/);
    assert.match(served.stderr, /WARN the proxy listens beyond this computer and relays requests to any host listen=0\.0\.0\.0/);
    served.child.kill('SIGTERM');
    assert.equal((await served.exited).code, 0);
  });

  test('fails with the worded texts and exit codes', async () => {
    const held = net.createServer().listen(0, '127.0.0.1');
    await new Promise((resolve) => held.once('listening', resolve));
    const busy = held.address().port;
    const cases = [
      [['serve', '--proxy-port', '08080', '--workspace', shop], 2, 'dravo-mocks: invalid arguments: invalid value “08080” for option --proxy-port: expected a number\nHelp: dravo-mocks --help\n'],
      [['serve', '--workspace', shop, '--bogus'], 2, 'dravo-mocks: invalid arguments: unknown option --bogus\nHelp: dravo-mocks --help\n'],
      [['Serve'], 2, 'dravo-mocks: invalid arguments: unknown command “Serve”\nHelp: dravo-mocks --help\n'],
      [['serve', '--workspace', path.join(user.root, 'nowhere')], 3, `dravo-mocks: workspace not found: ${user.root}/nowhere doesn’t exist or isn’t a folder\n`],
      [['serve', '--workspace', user.root], 3, `dravo-mocks: workspace not found: ${user.root} has no .varnholt/workspace.json, open the folder in Dravo once\n`],
      [['serve', '--workspace', shop, '--case', 'Refnd'], 5, 'dravo-mocks: case “Refnd” not found. Did you mean “Refund”?\n'],
      [['serve', '--workspace', shop, '--proxy-port', String(busy)], 6, `dravo-mocks: address 127.0.0.1:${busy} is in use by another program: choose another port or 0 to pick a free one\n`],
      [['serve', '--workspace', shop, '--control-port', String(busy)], 6, `dravo-mocks: address 127.0.0.1:${busy} is in use by another program: choose another port or 0 to pick a free one\n`],
    ];
    for (const [args, code, text] of cases) {
      const ran = run(mocksProgram, args, { env: user.env });
      assert.equal(ran.code, code, args.join(' '));
      assert.equal(ran.err.split('\n').filter((l) => l.startsWith('dravo-mocks:') || l.startsWith('Help:')).join('\n') + '\n', text, args.join(' '));
      assert.equal(ran.out, '', args.join(' '));
    }
    held.close();

    // Standard output that nobody reads any more: the ready line can't go out.
    const unread = serve(user, ['--workspace', shop]);
    unread.child.stdout.destroy();
    assert.deepEqual(await unread.exited, { code: 1, signal: null });
    assert.match(unread.stderr, /INFO stopping reason="write ready line: /);
    assert.match(unread.stderr, /\ndravo-mocks: write ready line: write \/dev\/stdout: /);
  });

  test('lists the cases and exports the root that the proxy uses', () => {
    const listed = run(mocksProgram, ['cases', 'list', '--workspace', shop, '--json'], { env: user.env });
    assert.equal(listed.code, 0, listed.err);
    assert.equal(jq('[.cases[] | "\\(.name)=\\(.mocks)"] | join(",")', listed.out), 'Payment OK=1,Refund=1');
    assert.equal(jq('.warnings | length', listed.out), '0');

    const der = path.join(user.root, 'root.cer');
    fs.writeFileSync(der, 'old bytes that are overwritten');
    const exported = run(mocksProgram, ['ca', 'export', '--format', 'DER', '--out', der], { env: user.env });
    assert.equal(exported.code, 0, exported.err);
    const told = /^Certificate written to .*root\.cer, SHA-256 fingerprint ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})\n$/.exec(exported.err);
    assert.ok(told, exported.err);
    const fingerprint = (args) => /=(\S+)/.exec(run('openssl', ['x509', ...args, '-noout', '-fingerprint', '-sha256']).out)[1];
    assert.equal(fingerprint(['-inform', 'DER', '-in', der]), told[1]);
    assert.equal(fingerprint(['-in', rootPem]), told[1]);
    const pem = run(mocksProgram, ['ca', 'export'], { env: user.env });
    assert.equal(pem.err, '');
    assert.equal(run('openssl', ['x509', '-noout', '-fingerprint', '-sha256'], { input: pem.out }).out.split('=')[1].trim(), told[1]);
    assert.ok(!pem.out.includes('PRIVATE'));
  });
});

describe('dravo-mocks beside dravo', () => {
  const user = makeUser();
  let dravo;
  let browser;
  let page;

  before(async () => {
    ({ browser, page } = await launchChromium());
    dravo = start(user);
    const { url } = await dravo.address;
    await page.goto(url);
    await page.locator('.welcome').waitFor();
  });
  after(async () => {
    await browser?.close();
    await stop(dravo);
    user.remove();
  });

  test('serves a workspace that dravo holds open, and touches nothing of it', async () => {
    const created = await core(page, 'WorkspaceService', 'Create', [user.root, 'Shop']);
    const folder = created.directory;
    writeFiles(folder, shopFiles);
    const database = path.join(folder, '.varnholt', 'workspace.db');
    const digest = () => crypto.createHash('sha256').update(fs.readFileSync(database)).digest('hex');
    const entries = () => fs.readdirSync(folder, { recursive: true }).sort();
    await within(10000, 'the workspace database', () => fs.existsSync(database));
    const before = { db: digest(), entries: entries() };
    assert.ok(!lockIsFree(path.join(folder, '.varnholt', 'workspace.lock')), 'dravo holds the workspace');

    const served = serve(user, ['--workspace', folder]);
    const line = await served.ready;
    assert.ok(line, served.stderr);
    const ready = readyOf(line);
    const open = fs.readdirSync(`/proc/${served.child.pid}/fd`).map((fd) => {
      try {
        return fs.readlinkSync(`/proc/${served.child.pid}/fd/${fd}`);
      } catch {
        return '';
      }
    });
    assert.ok(!open.some((target) => target.includes('.varnholt')), open.join('\n'));
    const listed = run(mocksProgram, ['cases', 'list', '--workspace', folder], { env: user.env });
    assert.equal(listed.out, 'Payment OK\t1\nRefund\t1\n');
    control(ready, 'PUT', '/v1/active-case', { body: '{"name":"Payment OK"}' });
    control(ready, 'POST', '/v1/stop');
    assert.equal((await served.exited).code, 0);
    assert.deepEqual({ db: digest(), entries: entries() }, before);
  });
});
