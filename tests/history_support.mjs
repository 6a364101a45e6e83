// The monitoring history of a workspace written with sqlite3 while the program is stopped: rows of
// the check table the core saves to, with the rollups rebuilt by the core's own statements from
// the migrations that first built them.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { sourceDir } from './support.mjs';

const migrations = path.join(sourceDir, 'src/platform/storage/sqlite/migrations');

// The statements of a migration from the line starting with `marker` to its end.
function statementsFrom(file, marker) {
  const text = fs.readFileSync(path.join(migrations, file), 'utf8');
  const at = text.indexOf(marker);
  if (at < 0) throw new Error(`${file}: no "${marker}"`);
  return text.slice(at);
}

/** The statements that rebuild every rollup from the check table. */
export const rebuildRollups = () =>
  `${statementsFrom('0027_monitoring_history.sql', '-- 5. Hourly rollups')}\n${statementsFrom('0029_monitoring_insight.sql', '-- Counted from the checks')}`;

export function sqlite(database, sql) {
  const run = spawnSync('sqlite3', ['-bail', database], { input: sql, encoding: 'utf8', maxBuffer: 64 << 20 });
  if (run.status !== 0) throw new Error(`sqlite3: ${run.stderr}`);
  return run.stdout;
}

/** The workspace's history: the one SQLite file under `root` that holds the check table. */
export function historyFile(root) {
  const found = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile() && !/-(wal|shm|journal)$/.test(entry.name) && fs.readFileSync(full).subarray(0, 16).toString('latin1') === 'SQLite format 3\u0000') found.push(full);
    }
  };
  walk(root);
  const history = found.filter((file) => sqlite(file, "SELECT count(*) FROM sqlite_master WHERE name = 'monitor_checks';").trim() === '1');
  assert.equal(history.length, 1, `history files: ${history}`);
  return history[0];
}

/** A monitor file's content: a GET checked hourly against `url` that expects 200. */
export const hourlyMonitor = (id, name, url) => ({
  id,
  name,
  intervalSeconds: 3600,
  retries: 0,
  retryIntervalSeconds: 60,
  assertions: [{ kind: 'status', target: '', operator: 'equals', value: '200' }],
  request: { name, method: 'GET', url },
});
