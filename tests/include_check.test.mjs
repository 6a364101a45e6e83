// The include-direction check of the README's test command (scripts/check_includes.py), run on
// small trees of its own.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { sourceDir } from './support.mjs';

const script = path.join(sourceDir, 'scripts/check_includes.py');
const roots = [];
after(() => roots.forEach((root) => fs.rmSync(root, { recursive: true, force: true })));

function tree(files) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'dravo-includes-'));
  roots.push(root);
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
  return root;
}

function check(root) {
  return spawnSync('python3', [script, root], { encoding: 'utf8' });
}

test('an include that runs upwards fails the check and is named', () => {
  const root = tree({
    'src/domain/traffic/summary.cpp': '#include "domain/traffic/summary.h"\n#include "app/session.h"\n',
    'src/app/session.h': '#include "domain/traffic/summary.h"\n',
    'src/platform/x/y_test.cpp': '#include "testing/temp_dir.h"\n#include "app/session.h"\n',
    'src/platform/x/y.cpp': '#include "testing/temp_dir.h"\n',
  });
  const ran = check(root);
  assert.equal(ran.status, 1, ran.stdout + ran.stderr);
  assert.deepEqual(ran.stdout.trim().split('\n'), [
    'src/domain/traffic/summary.cpp:2: domain includes app/, a layer above it',
    'src/platform/x/y.cpp:1: only tests include testing/',
  ]);
});

test('includes of the same layer and of those below pass', () => {
  const root = tree({
    'src/proxy/server.cpp': '#include "httpserver/listener.h"\n#include "base/time.h"\n',
    'src/app/runtime.cpp': '#include "proxy/server.h"\n#include <vector>\n',
  });
  const ran = check(root);
  assert.equal(ran.status, 0, ran.stdout + ran.stderr);
});

test('the checkout passes; a room including the session or the core and httpserver including the proxy fail', () => {
  assert.equal(check(sourceDir).status, 0, check(sourceDir).stdout);
  // The same rules on a small tree: each planted include is named, the allowed ones are not.
  const root = tree({
    'src/app/mockservers/live.cpp': '#include "app/shared/events.h"\n#include "app/session.h"\n',
    'src/app/chaos/rules.cpp': '#include "app/hooks/contracts.h"\n#include "app/proxy_controller.h"\n',
    'src/app/shared/errors.h': '#include "l10n/error.h"\n#include "app/traffic/bodies.h"\n',
    'src/app/traffic/retention.cpp': '#include "app/monitoring_session.h"\n',
    'src/app/traffic/retention_test.cpp': '#include "app/session.h"\n',
    'src/app/mocks/variants.cpp': '#include "app/traffic/bodies.h"\n#include "app/mockservers/live.h"\n',
    'src/app/runtime.cpp': '#include "app/session.h"\n#include "app/mockservers/live.h"\n',
    'src/httpserver/server.cpp': '#include "httpserver/conn.h"\n#include "proxy/exchange_run.h"\n',
    'src/domain/traffic/summary.cpp': '#include "domain/identifier/id.h"\n#include "domain/mocks/rule.h"\n',
    'src/platform/storage/sqlite/db.cpp': '#include "platform/storage/machine/store.h"\n',
  });
  const ran = check(root);
  assert.equal(ran.status, 1, ran.stdout + ran.stderr);
  assert.deepEqual(ran.stdout.trim().split('\n').sort(), [
    'src/app/chaos/rules.cpp:2: app/chaos includes app/proxy_controller.h of the core; rooms share app/shared/',
    'src/app/mocks/variants.cpp:2: app/mocks includes app/mockservers/, ranked above it',
    'src/app/mockservers/live.cpp:2: app/mockservers includes app/session.h; give the room the parts it needs',
    'src/app/shared/errors.h:2: app/shared includes app/traffic/, ranked above it',
    'src/app/traffic/retention.cpp:1: app/traffic includes app/monitoring_session.h; give the room the parts it needs',
    'src/app/traffic/retention_test.cpp:1: app/traffic includes app/session.h; give the room the parts it needs',
    'src/domain/traffic/summary.cpp:2: domain/traffic includes domain/mocks/, ranked above it',
    'src/httpserver/server.cpp:2: httpserver includes proxy/, ranked above it',
    'src/platform/storage/sqlite/db.cpp:1: platform/storage/sqlite includes platform/storage/machine/, ranked above it',
  ]);
});

test('a part reaches another part through its interface header only, and never its owner', () => {
  const root = tree({
    'src/app/monitoring/monitoring.h': '#include "app/shared/product.h"\n',
    'src/app/monitoring/monitoring_engine.h':
      '#include "app/monitoring/archives/monitoring_archives.h"\n#include "app/monitoring/insight/report_runs.h"\n',
    'src/app/monitoring/checks/schedule.h': '#include "app/monitoring/monitoring.h"\n',
    'src/app/monitoring/catalogue/stands.cpp':
      '#include "app/monitoring/checks/monitoring_checks.h"\n#include "app/monitoring/checks/schedule.h"\n',
    'src/app/monitoring/catalogue/tree_test.cpp': '#include "app/monitoring/monitoring_engine.h"\n',
    'src/app/monitoring/insight/insight.cpp':
      '#include "app/monitoring/catalogue/monitoring_catalogue.h"\n#include "app/monitoring/insight/overview.h"\n',
    'src/app/monitoring/checks/observe.cpp': '#include "app/monitoring/catalogue/monitoring_catalogue.h"\n',
    'src/app/certchecks/service.cpp': '#include "app/monitoring/monitoring.h"\n',
    'src/app/monitoring_session.h': '#include "app/monitoring/checks/monitoring_store.h"\n',
  });
  const ran = check(root);
  assert.equal(ran.status, 1, ran.stdout + ran.stderr);
  assert.deepEqual(ran.stdout.trim().split('\n').sort(), [
    'src/app/monitoring/catalogue/stands.cpp:2: app/monitoring/catalogue includes app/monitoring/checks/schedule.h; include the part\'s interface app/monitoring/checks/monitoring_checks.h',
    'src/app/monitoring/catalogue/tree_test.cpp:1: app/monitoring/catalogue includes app/monitoring/monitoring_engine.h; a part is handed what it needs',
    'src/app/monitoring/checks/observe.cpp:1: app/monitoring/checks includes app/monitoring/catalogue/, ranked above it',
  ]);
});

test('api/ reaches a monitoring part through its interface, and only the factory opens the store', () => {
  const root = tree({
    'src/api/monitoring/insight_service.cpp':
      '#include "app/monitoring/insight/monitoring_insight.h"\n#include "app/monitoring/insight/report_plan.h"\n' +
      '#include "app/monitoring/monitoring_engine.h"\n',
    'src/api/monitoring/insight_service_test.cpp':
      '#include "app/monitoring/checks/monitoring_store.h"\n#include "platform/storage/sqlite/database.h"\n',
    'src/api/traffic_service.cpp': '#include "api/monitor_links.h"\n#include "api/monitoring/engine_monitor_links.h"\n',
    'src/api/statistics_service.cpp': '#include "platform/storage/sqlite/database.h"\n',
    'src/app/monitoring/checks/monitoring_store.cpp': '#include "platform/storage/sqlite/monitoring.h"\n',
    'src/app/monitoring/insight/insight.cpp': '#include "platform/storage/sqlite/monitoring.h"\n',
    'src/app/monitoring/monitoring_engine.cpp': '#include "platform/storage/sqlite/database.h"\n',
    'src/app/session.cpp': '#include "platform/storage/sqlite/database.h"\n',
  });
  const ran = check(root);
  assert.equal(ran.status, 1, ran.stdout + ran.stderr);
  assert.deepEqual(ran.stdout.trim().split('\n').sort(), [
    'src/api/monitoring/insight_service.cpp:2: api/monitoring includes app/monitoring/insight/report_plan.h; api/ includes the part\'s interface app/monitoring/insight/monitoring_insight.h',
    'src/api/statistics_service.cpp:1: api includes platform/storage/sqlite/database.h; the room\'s store is made by its factory only',
    'src/api/traffic_service.cpp:2: api includes api/monitoring/, ranked above it',
    'src/app/monitoring/insight/insight.cpp:1: app/monitoring/insight includes platform/storage/sqlite/monitoring.h; the room\'s store is made by its factory only',
    'src/app/monitoring/monitoring_engine.cpp:1: app/monitoring includes platform/storage/sqlite/database.h; the room\'s store is made by its factory only',
  ]);
});

test('the core reaches a part through its interface and its factories, the page services through the engine', () => {
  const root = tree({
    'src/app/subsystems.cpp':
      '#include "app/monitoring/checks/monitoring_checks.h"\n#include "app/monitoring/checks/monitoring_store.h"\n' +
      '#include "app/monitoring/checks/schedule.h"\n',
    'src/app/runtime_test.cpp': '#include "app/monitoring/checks/schedule.h"\n',
    'src/app/runtime.cpp': '#include "app/monitoring/monitoring_engine.h"\n#include "app/monitoring/monitoring.h"\n',
    'src/api/monitoring/catalogue_service.cpp':
      '#include "app/monitoring/monitoring_engine.h"\n#include "app/monitoring_state.h"\n#include "app/runtime.h"\n',
    'src/api/monitoring/insight_service.cpp': '#include "app/session.h"\n#include "app/monitoring_session.h"\n',
    'src/api/monitoring/monitoring_service_test.h': '#include "app/runtime.h"\n#include "app/session.h"\n',
    'src/api/proxy_service.cpp': '#include "app/runtime.h"\n',
  });
  const ran = check(root);
  assert.equal(ran.status, 1, ran.stdout + ran.stderr);
  assert.deepEqual(ran.stdout.trim().split('\n').sort(), [
    'src/api/monitoring/catalogue_service.cpp:3: api/monitoring includes app/runtime.h; the page\'s services reach the core through the engine',
    'src/api/monitoring/insight_service.cpp:1: api/monitoring includes app/session.h; the page\'s services reach the core through the engine',
    'src/api/monitoring/insight_service.cpp:2: api/monitoring includes app/monitoring_session.h; the page\'s services reach the core through the engine',
    'src/app/subsystems.cpp:3: the core includes app/monitoring/checks/schedule.h; include the part\'s interface app/monitoring/checks/monitoring_checks.h',
  ]);
});

test('in the front end a page importing another page and a store reaching the transport fail', () => {
  const root = tree({
    'frontend/src/main.ts': "import { installTransport } from './bridge/transport';\n",
    'frontend/src/bridge/events.ts': "import { transport } from './transport';\n",
    'frontend/src/stores/proxy.ts': "import { on } from '../bridge/events';\nimport { transport } from '../bridge/transport';\n",
    'frontend/src/pages/traffic/store.ts': "import { anyFilter } from './filters';\nimport { choices } from '../settings/choices';\n",
  });
  const ran = check(root);
  assert.equal(ran.status, 1, ran.stdout + ran.stderr);
  assert.deepEqual(ran.stdout.trim().split('\n').sort(), [
    'frontend/src/pages/traffic/store.ts:2: page traffic imports page settings',
    'frontend/src/stores/proxy.ts:2: only bridge/ talks to the transport',
  ]);
});
