// The application menu of the desktop window, driven by keyboard under Xvfb with xdotool: its
// accelerators and items send their commands only when they may, "Open recent" lists what still
// exists, and the menu speaks the interface language.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  findOnPath,
  makeUser,
  processTree,
  start,
  startXvfb,
  stop,
  windowModuleBuilt,
  within,
} from './support.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The commands the menu sent, from the debug log.
function commands(user) {
  return user
    .log()
    .split('\n')
    .filter((line) => line.includes('"menu command"'))
    .map((line) => JSON.parse(line))
    .map(({ name, section, directory }) => ({ name, ...(section ? { section } : {}), ...(directory ? { directory } : {}) }));
}

function dataDir(user) {
  return path.join(user.env.XDG_DATA_HOME, 'Varnholt', 'Dravo');
}

function writeSettings(user, language) {
  fs.mkdirSync(dataDir(user), { recursive: true });
  fs.writeFileSync(path.join(dataDir(user), 'settings.json'), JSON.stringify({ language, logLevel: 'debug' }));
}

function writeRecent(user, entries) {
  const workspaces = entries.map((directory, i) => ({
    directory,
    name: path.basename(directory),
    openedAt: new Date(Date.UTC(2026, 0, 10 - i)).toISOString(),
  }));
  fs.writeFileSync(path.join(dataDir(user), 'recent-workspaces.json'), JSON.stringify({ version: 1, workspaces }));
}

// Starts the program, waits for its main window and gives it the keyboard.
async function open(user, display) {
  const run = start(user);
  const x = (...args) => spawnSync('xdotool', args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  const window = await within(60_000, 'the main window', () => {
    for (const id of x('search', '--name', 'Varnholt Dravo').stdout.split('\n').filter(Boolean)) {
      const geometry = x('getwindowgeometry', id).stdout;
      if (/Geometry: 1\d\d\dx/.test(geometry)) return id;
    }
    return undefined;
  }).catch(async (error) => {
    const tree = processTree(run.child.pid);
    await stop(run);
    assert.fail(`${error.message}\nprocesses:\n${tree}\nstderr:\n${run.stderr}\nlog:\n${user.log()}`);
  });
  // Give GTK time to map the menu before keys arrive.
  await sleep(1500);
  x('windowfocus', '--sync', window);
  const keys = async (...sequence) => {
    for (const key of sequence) {
      x('key', '--clearmodifiers', key);
      await sleep(400);
    }
  };
  // The pixels of the menu bar's left part, without any image metadata.
  const shot = (file) => {
    spawnSync('import', ['-window', 'root', '-crop', '400x24+80+50', `rgb:${file}`], {
      env: { ...process.env, DISPLAY: display },
    });
    return fs.readFileSync(file);
  };
  const close = async () => {
    run.child.kill('SIGTERM');
    const { code } = await run.exited;
    assert.equal(code, 0, run.stderr);
  };
  return { run, keys, shot, close };
}

test('the menu sends its commands by keyboard, only where a workspace allows', async (t) => {
  for (const tool of ['Xvfb', 'xdotool', 'import']) {
    if (!findOnPath(tool)) assert.fail(`${tool} is missing (packages xvfb, xdotool, imagemagick)`);
  }
  if (!windowModuleBuilt()) {
    return t.skip('this dravo is built without its window (package libwebkit2gtk-4.1-dev)');
  }
  const user = makeUser();
  const xvfb = await startXvfb();
  try {
    Object.assign(user.env, { DISPLAY: xvfb.display, ASAN_OPTIONS: 'detect_leaks=0' });
    writeSettings(user, 'en');

    // No workspace: the workspace-bound accelerators do nothing. (Commands that open a system
    // dialog are left out: the dialog would take the keyboard.)
    let app = await open(user, xvfb.display);
    await app.keys('ctrl+t', 'ctrl+w', 'ctrl+shift+w', 'ctrl+1', 'ctrl+3', 'ctrl+7');
    // The keyboard passes over disabled items: the last File item it reaches is "Open recent"
    // (not "Rename…" or "Close workspace"), whose only item is disabled.
    await app.keys('F10', 'Up', 'Right', 'Return', 'Escape', 'Escape', 'Escape');
    // In View only the full-screen item can be reached: Return toggles it, F11 back.
    await app.keys('F10', 'Right', 'Right', 'Down', 'Return', 'F11');
    // The first File item reached is "New workspace…", not "New request" or "Close tab".
    await app.keys('F10', 'Down', 'Return');
    await within(10_000, 'the create command', () => commands(user).length > 0);
    await sleep(500);
    assert.deepEqual(commands(user), [{ name: 'workspace.create' }]);
    const english = app.shot(path.join(user.root, 'en.rgb'));
    assert.ok(english.length > 0);
    assert.deepEqual(app.shot(path.join(user.root, 'en-again.rgb')), english, 'the menu bar is steady');
    await app.close();

    // A workspace open: its items work.
    const open1 = path.join(user.root, 'open1');
    const other = path.join(user.root, 'other');
    const gone = path.join(user.root, 'gone');
    for (const dir of [open1, other, gone]) fs.mkdirSync(dir);
    writeRecent(user, [other]);
    let before = commands(user).length;
    app = await open(user, xvfb.display);
    await app.keys('ctrl+3', 'ctrl+7', 'F10', 'Down', 'Return');
    await within(10_000, 'three commands', () => commands(user).length >= before + 3);
    await sleep(500);
    assert.deepEqual(commands(user).slice(before), [
      { name: 'view.open-section', section: 'mocks' },
      { name: 'view.open-section', section: 'settings' },
      { name: 'client.new-request' },
    ]);
    await app.close();

    // In Russian, Open recent leaves out the open workspace and the deleted one.
    fs.rmSync(gone, { recursive: true });
    writeRecent(user, [open1, gone, other]);
    writeSettings(user, 'ru');
    before = commands(user).length;
    app = await open(user, xvfb.display);
    const russian = app.shot(path.join(user.root, 'ru.rgb'));
    if (process.env.DRAVO_KEEP_SHOTS) {
      spawnSync('import', ['-window', 'root', '-crop', '600x300+80+50', path.join(process.env.DRAVO_KEEP_SHOTS, 'menu-ru.png')], {
        env: { ...process.env, DISPLAY: xvfb.display },
      });
    }
    // Up from the end: Close workspace, Rename…, Open recent, whose first item is "other".
    await app.keys('F10', 'Up', 'Up', 'Up', 'Right', 'Return');
    await within(10_000, 'the open-recent command', () => commands(user).length > before);
    await sleep(500);
    assert.deepEqual(commands(user).slice(before), [{ name: 'workspace.open-recent', directory: other }]);
    await app.close();
    assert.notDeepEqual(russian, english, 'the Russian menu bar looks like the English one');
  } finally {
    await xvfb.stop();
    user.remove();
  }
});
