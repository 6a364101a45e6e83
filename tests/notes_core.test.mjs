// The notes of a workspace as the front end reaches them: headless Chromium on the desktop
// program's page calls NotesService through the page's own transport, while the test edits the
// note files on disk the way another editor or a shell would.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openProgram } from './frontend.mjs';
import { makeUser, pageCall, stop } from './support.mjs';

const user = makeUser();
let run;
let browser;
let page;

const call = (service, method, args) => pageCall(page, service, method, args);

before(async () => {
  const profile = fs.mkdtempSync(path.join(user.root, 'chromium-'));
  ({ browser, page, run } = await openProgram(user, { profile }));
});

after(async () => {
  await browser?.close();
  await stop(run);
  user.remove();
});

test('notes are saved, checked against the disk and kept inside the notes folder', async () => {
  assert.ok((await call('NotesService', 'Tree')).failed, 'no workspace is open yet');

  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  const workspace = await call('WorkspaceService', 'Open', [folder]);
  assert.ok(workspace.id, JSON.stringify(workspace));
  const notes = path.join(folder, 'notes');

  const plan = await call('NotesService', 'Create', ['', 'Plan']);
  assert.equal(plan.path, 'Plan.md');
  assert.equal((await call('NotesService', 'Create', ['', 'Plan'])).path, 'Plan 2.md');
  assert.equal((await call('NotesService', 'Create', ['', 'con'])).path, 'con_.md');

  // Typed in the page, saved with the revision it was read at.
  const typed = '# Plan\ntyped\n';
  const saved = await call('NotesService', 'Save', [workspace.id, 'Plan.md', typed, plan.revision]);
  assert.equal(saved.conflict, '');
  assert.equal(fs.readFileSync(path.join(notes, 'Plan.md'), 'utf8'), '# Plan\ntyped\n');

  // Another program appends while the page keeps typing: the page's save is a conflict, the
  // file keeps the appended line, and the page's text is still its own to keep.
  const append = `echo 'from the shell' >> '${path.join(notes, 'Plan.md')}'`;
  assert.equal(spawnSync('sh', ['-c', append]).status, 0);
  const stale = await call('NotesService', 'Save', [
    workspace.id,
    'Plan.md',
    '# Plan\ntyped\nmore typing\n',
    saved.note.revision,
  ]);
  assert.deepEqual(stale, { note: null, conflict: 'changed' });
  const both = '# Plan\ntyped\nfrom the shell\n';
  assert.equal(fs.readFileSync(path.join(notes, 'Plan.md'), 'utf8'), both);
  const probed = await call('NotesService', 'Probe', ['Plan.md']);
  assert.equal(probed.content, both);

  // Deleted outside while open.
  fs.rmSync(path.join(notes, 'Plan.md'));
  assert.equal(await call('NotesService', 'Probe', ['Plan.md']), null);
  assert.deepEqual(await call('NotesService', 'Save', [workspace.id, 'Plan.md', 'x', probed.revision]), {
    note: null,
    conflict: 'deleted',
  });
  assert.equal(fs.existsSync(path.join(notes, 'Plan.md')), false);

  // Nothing outside the notes folder is read or written, through ".." or a symbolic link.
  fs.writeFileSync(path.join(user.root, 'secret.md'), 'secret\n');
  fs.symlinkSync(path.join(user.root, 'secret.md'), path.join(notes, 'linked.md'));
  for (const target of ['linked.md', '../../secret.md', `${user.root}/secret.md`]) {
    const outside = { failed: 'path is outside the notes' };
    assert.deepEqual(await call('NotesService', 'Read', [target]), outside, target);
    const write = await call('NotesService', 'Save', [workspace.id, target, 'overwritten', '']);
    assert.deepEqual(write, outside, target);
  }
  assert.equal(fs.readFileSync(path.join(user.root, 'secret.md'), 'utf8'), 'secret\n');

  // Found without regard to case, in Cyrillic too.
  fs.writeFileSync(path.join(notes, 'Заказы.md'), '# Заказы\nновые заказы за март\n');
  const found = await call('NotesService', 'Search', ['заказ']);
  assert.deepEqual(found, [
    {
      path: 'Заказы.md',
      name: 'Заказы',
      nameMatch: true,
      hits: [
        { line: 1, snippet: '# Заказы' },
        { line: 2, snippet: 'новые заказы за март' },
      ],
    },
  ]);

  // A save meant for a workspace that is no longer open writes nothing.
  const other = path.join(user.root, 'other');
  fs.mkdirSync(other);
  assert.ok((await call('WorkspaceService', 'Open', [other])).id);
  assert.deepEqual(await call('NotesService', 'Save', [workspace.id, 'Plan 2.md', 'lost', '']), {
    failed: 'the note belongs to another workspace, which is already closed',
  });
  assert.equal(fs.readFileSync(path.join(notes, 'Plan 2.md'), 'utf8'), '');
  assert.equal(fs.existsSync(path.join(other, 'notes', 'Plan 2.md')), false);
});
