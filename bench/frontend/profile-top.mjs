// Reads a CPU profile (the Profiler domain's JSON, as PROFILE=… of a benchmark writes it) and
// prints the functions with the most self time, and the most total time, over the whole profile
// or, with `from` and `to` in ms from its start, over that window.
//
//   node bench/frontend/profile-top.mjs file.cpuprofile [count] [from to]

import fs from 'node:fs';

const [file, countArg = '25', fromArg, toArg] = process.argv.slice(2);
if (!file) {
  console.error('usage: profile-top.mjs file.cpuprofile [count] [from to]');
  process.exit(2);
}
const profile = JSON.parse(fs.readFileSync(file, 'utf8'));
const count = Number(countArg);
const byId = new Map(profile.nodes.map((node) => [node.id, node]));
const parentOf = new Map();
for (const node of profile.nodes) for (const child of node.children ?? []) parentOf.set(child, node.id);

const name = (node) => {
  const f = node.callFrame;
  const where = f.url ? `${f.url.split('/').pop()}:${f.lineNumber + 1}:${f.columnNumber + 1}` : '';
  return `${f.functionName || '(anonymous)'} ${where}`.trim();
};

// A sample's time is the gap to the next one; the window is in ms from the profile's start.
const self = new Map();
const total = new Map();
let t = 0;
let windowed = 0;
const from = fromArg === undefined ? -Infinity : Number(fromArg) * 1000;
const to = toArg === undefined ? Infinity : Number(toArg) * 1000;
profile.samples.forEach((id, i) => {
  t += profile.timeDeltas[i] ?? 0;
  const dt = profile.timeDeltas[i + 1] ?? 0;
  if (t >= from && t < to) {
    windowed += dt;
    const leaf = name(byId.get(id));
    self.set(leaf, (self.get(leaf) ?? 0) + dt);
    const seen = new Set();
    for (let at = id; at !== undefined; at = parentOf.get(at)) {
      const n = name(byId.get(at));
      if (seen.has(n)) continue;
      seen.add(n);
      total.set(n, (total.get(n) ?? 0) + dt);
    }
  }
});

const print = (title, map) => {
  console.log(`${title} (of ${(windowed / 1000).toFixed(1)} ms):`);
  for (const [n, us] of [...map].sort((a, b) => b[1] - a[1]).slice(0, count)) console.log(`  ${(us / 1000).toFixed(1).padStart(8)} ms  ${n}`);
};
print('self time', self);
print('total time', total);
