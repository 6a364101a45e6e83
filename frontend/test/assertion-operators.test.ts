// The operators the editors offer are the ones the core's condition check accepts: a name the core
// does not know makes every check of that condition fail.
import fs from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import { CONDITION_OPERATORS } from '../src/requests/assertions';

function coreOperators(): Set<string> {
  const header = fs.readFileSync(path.resolve(__dirname, '../../src/domain/uptime/assertion.h'), 'utf8');
  return new Set([...header.matchAll(/kOp\w+ = "(\w+)"/g)].map((m) => m[1]));
}

describe('condition operators', () => {
  it('are each known to the core', () => {
    const known = coreOperators();
    expect(known.size).toBeGreaterThan(5);
    const offered = Object.values(CONDITION_OPERATORS).flat();
    expect(offered.filter((op) => !known.has(op))).toEqual([]);
  });
});
