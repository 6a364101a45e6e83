// The core events the front end follows are those the core emits: their names are held against
// the string constants of the C++ services and the desktop shell.
import fs from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import { CORE_EVENT_NAMES } from '../src/bridge/events';

function sources(dir: string): string[] {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sources(full);
    return /\.(h|cpp)$/.test(entry.name) && !/_test\.(h|cpp)$/.test(entry.name) ? [full] : [];
  });
}

function emittedNames(): Set<string> {
  const root = path.resolve(__dirname, '../../src');
  const names = new Set<string>();
  for (const file of ['api', 'desktop'].flatMap((dir) => sources(path.join(root, dir)))) {
    for (const match of fs.readFileSync(file, 'utf8').matchAll(/"([a-z]+(?:-[a-z]+)*:[a-z]+(?:-[a-z]+)*)"/g)) {
      names.add(match[1]);
    }
  }
  return names;
}

describe('the core events', () => {
  it('are each emitted by the core under the same name', () => {
    const emitted = emittedNames();
    expect(emitted.size).toBeGreaterThan(10);
    expect(CORE_EVENT_NAMES.filter((name) => !emitted.has(name))).toEqual([]);
  });
});
