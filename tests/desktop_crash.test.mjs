// Crash reports of the desktop program with the analytics counter and token set and a local
// capture server in place of the service: the armed crash file, the dump a fatal signal leaves
// in it, the one "core" crash hit of the next start, and nothing at all without consent.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { test } from 'node:test';

import { makeUser, start, stop, within } from './support.mjs';

// The program's own handlers write the dump: the sanitizers must leave the fatal signals alone.
const asan = 'detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0';

async function captureServer() {
  const hits = [];
  const server = http.createServer((req, res) => {
    hits.push({ method: req.method, url: new URL(req.url, 'http://127.0.0.1') });
    res.end('ok');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { hits, url: `http://127.0.0.1:${server.address().port}/collect`, close: () => server.close() };
}

function prepare(user, capture, consent) {
  const data = path.join(user.env.XDG_DATA_HOME, 'Varnholt', 'Dravo');
  fs.mkdirSync(data, { recursive: true });
  const statistics = consent ? { consent: 'granted', installId: '4242' } : { consent: 'denied' };
  fs.writeFileSync(path.join(data, 'settings.json'), JSON.stringify({ language: 'en', statistics }));
  Object.assign(user.env, {
    VARNHOLT_METRIKA_COUNTER: '123456789',
    VARNHOLT_METRIKA_TOKEN: '00000000-0000-0000-0000-000000000000',
    VARNHOLT_METRIKA_ENDPOINT: capture.url,
    ASAN_OPTIONS: asan,
  });
  return path.join(data, 'crash.log');
}

// The exit of a run, or a failure when it does not come in time.
async function exitOf(run, ms = 30_000) {
  let timer;
  const late = new Promise((_, reject) => {
    timer = setTimeout(() => {
      run.child.kill('SIGKILL');
      reject(new Error(`no exit in time; stderr: ${run.stderr}`));
    }, ms);
  });
  try {
    return await Promise.race([run.exited, late]);
  } finally {
    clearTimeout(timer);
  }
}

const header = /^Varnholt Dravo crash\.log\nversion: [A-Za-z0-9._+-]+\nchannel: [A-Za-z0-9._+-]+\n\n/;

test('a fatal signal leaves its dump and the next start sends one core crash', async (t) => {
  const user = makeUser();
  const capture = await captureServer();
  let run;
  try {
    const crashFile = prepare(user, capture, true);
    run = start(user);
    await run.address;
    console.log('first start: running');
    await within(10_000, 'the armed crash file', () => fs.existsSync(crashFile));
    assert.equal(fs.statSync(crashFile).mode & 0o777, 0o600);
    const armed = fs.readFileSync(crashFile, 'utf8');
    assert.match(armed, header);
    assert.equal(armed.split('\n').length, 5, 'four header lines and nothing else');

    run.child.kill('SIGSEGV');
    const died = await exitOf(run);
    console.log(`first start: ended by ${died.signal}`);
    assert.equal(died.signal, 'SIGSEGV', run.stderr);
    const dump = fs.readFileSync(crashFile, 'utf8');
    assert.ok(dump.startsWith(armed));
    assert.match(dump, /\nfatal 11 SIGSEGV\nprogram .+\nthread \d+\n(frame \S+ 0x[0-9a-f]+\n)+end\n$/);
    assert.match(run.stderr, /fatal 11 SIGSEGV/, 'the dump goes to standard error as well');
    assert.equal(capture.hits.length, 0, 'no section was opened: nothing was sent');

    run = start(user);
    await run.address;
    console.log('second start: running');
    // A full parallel test run can hold the sender back for a while.
    await within(45_000, 'the core crash', () => capture.hits.length > 0).catch((error) => {
      throw new Error(`${error.message}\ndump: ${dump}\nstderr: ${run.stderr}\nlog: ${user.log()}`);
    });
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(capture.hits.length, 1);
    const hit = capture.hits[0];
    assert.equal(hit.method, 'POST');
    assert.equal(hit.url.searchParams.get('ea'), 'crash');
    assert.equal(hit.url.searchParams.get('cid'), '4242');
    const params = JSON.parse(hit.url.searchParams.get('params'));
    const [location, version] = Object.entries(params.crash.core)[0];
    assert.match(location, /^[A-Za-z0-9_./()*[\]:, -]{1,120}$/);
    t.diagnostic(`culprit: ${location}`);
    assert.equal(version, armed.split('\n')[1].slice('version: '.length));
    assert.equal(params.os, 'Linux');
    // Armed again, with the header only.
    assert.equal(fs.readFileSync(crashFile, 'utf8'), armed);
    run.child.kill('SIGTERM');
    assert.equal((await exitOf(run)).code, 0, run.stderr);
  } finally {
    await stop(run);
    capture.close();
    user.remove();
  }
});

test('without consent a crash file is removed and nothing is sent', async () => {
  const user = makeUser();
  const capture = await captureServer();
  try {
    const crashFile = prepare(user, capture, false);
    fs.writeFileSync(
      crashFile,
      'Varnholt Dravo crash.log\nversion: 0.9.6-beta\nchannel: beta\n\nfatal 11 SIGSEGV\nprogram 1 1.1\nthread 1\nframe /usr/lib/x86_64-linux-gnu/libglib-2.0.so.0 0x10\nend\n',
      { mode: 0o600 },
    );
    const run = start(user);
    await run.address;
    await within(10_000, 'the crash file to go', () => !fs.existsSync(crashFile));
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.equal(fs.existsSync(crashFile), false, 'not armed without consent');
    assert.equal(capture.hits.length, 0);
    run.child.kill('SIGTERM');
    assert.equal((await exitOf(run)).code, 0, run.stderr);
  } finally {
    capture.close();
    user.remove();
  }
});
