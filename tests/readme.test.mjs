// The README's cheap facts against the tree: every path it names exists, its two commands are the
// scripts that exist and the one CI runs, and every preset it names is a preset.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';

const root = process.env.DRAVO_SOURCE_DIR ?? join(import.meta.dirname, '..');
const readme = readFileSync(join(root, 'README.md'), 'utf8');
const quoted = [...readme.matchAll(/`([^`\n]+)`/g)].map((m) => m[1]);

test('every path the README names exists', () => {
  // A path is a quoted word with a slash and no placeholder, outside the build trees and the
  // home folder; library folders are named below src/.
  const paths = quoted
    .filter((word) => word.includes('/') && !/[\s<>*…$=]|^https?:|^-|^~|^build\/|YYYY|PORT/.test(word))
    .map((word) => word.replace(/^bash /, '').replace(/\/$/, ''));
  assert.ok(paths.length > 10, `too few paths found: ${paths.join(', ')}`);
  const missing = paths.filter((path) => !existsSync(join(root, path)) && !existsSync(join(root, 'src', path)));
  assert.deepEqual(missing, []);
});

test('the two commands are the scripts, and CI runs the test command', () => {
  for (const command of ['bash scripts/run.sh', 'bash scripts/test.sh']) {
    assert.ok(quoted.includes(command), `the README does not name ${command}`);
  }
  const ci = readFileSync(join(root, '.ci/run'), 'utf8');
  assert.match(ci, /^exec bash scripts\/test\.sh$/m);
});

test('every preset the README names is a preset', () => {
  const presets = JSON.parse(readFileSync(join(root, 'CMakePresets.json'), 'utf8')).configurePresets.map((p) => p.name);
  const named = [...readme.matchAll(/`(\w+)` preset/g)].map((m) => m[1]);
  assert.ok(named.length >= 3);
  assert.deepEqual(named.filter((name) => !presets.includes(name)), []);
});
