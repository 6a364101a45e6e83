// Screenshots checked against committed references (tests/screenshots/*.png). A run with
// DRAVO_RENEW_SCREENSHOTS=1 writes the references instead; a failing comparison leaves the
// actual image and a difference image under build/screenshots/.

import fs from 'node:fs';
import path from 'node:path';

import { PNG } from 'pngjs';

import { sourceDir } from './support.mjs';

export const referenceDir = path.join(sourceDir, 'tests/screenshots');
export const failureDir = path.join(sourceDir, 'build/screenshots');
export const renewing = process.env.DRAVO_RENEW_SCREENSHOTS === '1';

// A pixel matches when every channel is within this distance, or when one of its neighbours
// in the other image does: font antialiasing moves edges by a pixel without a real change.
const CHANNEL_TOLERANCE = 40;
// The share of pixels that may still differ.
const MAX_DIFFERENT = 0.0005;

const near = (a, i, b, j) =>
  Math.abs(a[i] - b[j]) <= CHANNEL_TOLERANCE &&
  Math.abs(a[i + 1] - b[j + 1]) <= CHANNEL_TOLERANCE &&
  Math.abs(a[i + 2] - b[j + 2]) <= CHANNEL_TOLERANCE;

function matchesAround(a, b, x, y, width, height) {
  const i = (y * width + x) * 4;
  for (let dy = -1; dy <= 1; dy++) {
    for (let dx = -1; dx <= 1; dx++) {
      const nx = x + dx;
      const ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
      if (near(a.data, i, b.data, (ny * width + nx) * 4)) return true;
    }
  }
  return false;
}

/** Compares a PNG with its reference; returns a problem text, or '' when they match. */
export function compareWithReference(name, buffer) {
  const reference = path.join(referenceDir, `${name}.png`);
  if (renewing) {
    fs.mkdirSync(referenceDir, { recursive: true });
    fs.writeFileSync(reference, buffer);
    return '';
  }
  const actual = PNG.sync.read(buffer);
  const fail = (problem, diff) => {
    fs.mkdirSync(failureDir, { recursive: true });
    fs.writeFileSync(path.join(failureDir, `${name}.actual.png`), buffer);
    if (diff) fs.writeFileSync(path.join(failureDir, `${name}.diff.png`), PNG.sync.write(diff));
    return `${name}: ${problem} (see ${path.relative(sourceDir, failureDir)}/${name}.*.png; renew with DRAVO_RENEW_SCREENSHOTS=1)`;
  };
  if (!fs.existsSync(reference)) return fail('no reference image');
  const expected = PNG.sync.read(fs.readFileSync(reference));
  if (expected.width !== actual.width || expected.height !== actual.height) {
    return fail(`size ${actual.width}x${actual.height}, reference ${expected.width}x${expected.height}`);
  }
  const { width, height } = actual;
  const diff = new PNG({ width, height });
  let different = 0;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      const same =
        near(actual.data, i, expected.data, i) ||
        (matchesAround(actual, expected, x, y, width, height) && matchesAround(expected, actual, x, y, width, height));
      if (!same) different++;
      const grey = Math.round((actual.data[i] + actual.data[i + 1] + actual.data[i + 2]) / 3 / 4 + 160);
      diff.data.set(same ? [grey, grey, grey, 255] : [255, 0, 0, 255], i);
    }
  }
  const share = different / (width * height);
  return share > MAX_DIFFERENT ? fail(`${(share * 100).toFixed(2)}% of the pixels differ`, diff) : '';
}

/** The colour of one pixel of a PNG as [r, g, b]. */
export function pixel(buffer, x, y) {
  const image = PNG.sync.read(buffer);
  const i = (y * image.width + x) * 4;
  return [image.data[i], image.data[i + 1], image.data[i + 2]];
}
