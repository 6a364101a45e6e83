// The proxy mocks of a workspace as the front end reaches them: headless Chromium on the desktop
// program's page calls MocksService through the page's own transport, and the test checks the
// mock files the calls leave in the workspace.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { openProgram } from './frontend.mjs';
import { makeUser, pageCall, stop } from './support.mjs';

const user = makeUser();
let run;
let browser;
let page;

// A call's result, or { failed: message } when it is refused.
const call = (service, method, args = []) => pageCall(page, service, method, args);

before(async () => {
  ({ browser, page, run } = await openProgram(user));
});

after(async () => {
  await browser?.close();
  await stop(run);
  user.remove();
});

test('mocks are listed, saved, switched, copied, previewed and deleted over the bridge', async () => {
  assert.deepEqual(await call('MocksService', 'List'), []);
  assert.deepEqual(await call('MocksService', 'Problems'), []);

  const folder = path.join(user.root, 'space');
  fs.mkdirSync(folder);
  assert.ok((await call('WorkspaceService', 'Open', [folder])).id);
  assert.deepEqual(await call('MocksService', 'List'), []);

  const draft = await call('MocksService', 'New');
  assert.equal(draft.name, 'New mock');
  assert.deepEqual(draft.conditions, []);
  draft.name = 'Orders';
  draft.path = '/orders';
  draft.conditions = [{ source: 'query', name: 'page', value: '2' }];
  draft.body.text = '{"orders":[]}';
  const saved = await call('MocksService', 'Save', [draft]);
  assert.equal(saved.body.mode, 'text');
  assert.equal(saved.body.text, '{"orders":[]}');
  const files = fs.readdirSync(path.join(folder, 'mocks')).sort();
  assert.deepEqual(files, ['Orders.body.json', 'Orders.mock.json']);

  const listed = await call('MocksService', 'List');
  assert.equal(listed.length, 1);
  assert.deepEqual(listed[0].conditions, [{ source: 'query', name: 'page', value: '2' }]);

  assert.equal((await call('MocksService', 'SetEnabled', [saved.id, false])).enabled, false);
  const copy = await call('MocksService', 'Duplicate', [saved.id]);
  assert.equal(copy.name, 'Copy of Orders');
  assert.equal(copy.enabled, false);
  assert.equal(copy.body.text, '{"orders":[]}');
  const switched = await call('MocksService', 'SetEnabledMany', [[saved.id, copy.id], true]);
  assert.deepEqual(
    switched.map((mock) => mock.enabled),
    [true, true],
  );

  assert.equal(await call('MocksService', 'BodyPreview', [saved.id]), '');
  assert.deepEqual(await call('MocksService', 'Delete', ['no-such-mock']), { failed: 'mock not found' });
  assert.equal(await call('MocksService', 'Delete', [copy.id]), null);
  assert.deepEqual(await call('MocksService', 'DeleteMany', [[saved.id]]), [saved.id]);
  assert.deepEqual(await call('MocksService', 'List'), []);
  assert.deepEqual(fs.readdirSync(path.join(folder, 'mocks')), []);

  assert.deepEqual(await call('MocksService', 'FromSelection', [[{ host: 'example.test', method: 'GET', path: '/' }]]), {
    failed: 'nothing selected',
  });
});
