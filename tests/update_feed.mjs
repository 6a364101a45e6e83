// What the update tests share: channel documents signed with the test-only key of tests/fixtures
// (never a publisher's key) and the release they describe.

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

import { sourceDir } from './support.mjs';

export const testKey = crypto.createPrivateKey(fs.readFileSync(path.join(sourceDir, 'tests/fixtures/update-test-key.pem')));

/** The signed envelope of a manifest, as a feed serves it. */
export function envelope(manifest, key = testKey) {
  const payload = Buffer.from(JSON.stringify(manifest));
  return JSON.stringify({ payload: payload.toString('base64'), signature: crypto.sign(null, payload, key).toString('base64') });
}

/** A beta release of `version` with the builds in `artifacts` (by platform code). */
export const release = (version, artifacts = {}) => ({
  product: 'dravo',
  channel: 'beta',
  version,
  publishedAt: '2026-03-02T10:00:00Z',
  notes: '## What is new\n\n- Faster traffic lists\n- [Release page](https://varnholt.example/dravo/releases)',
  critical: false,
  artifacts,
});
