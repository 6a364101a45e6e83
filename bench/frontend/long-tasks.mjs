// Reads a Chromium trace (TRACE=file.json of traffic.bench.mjs) and tells what the renderer's
// long tasks spent their time on: the self time of each trace event inside them, by name, and
// the JavaScript functions the profiler sampled while they ran.
//
//   node bench/frontend/long-tasks.mjs trace.json [threshold-ms=50]

import { readTrace, rendererMain, threadOf } from './trace-main.mjs';

const [file, threshold = '50'] = process.argv.slice(2);
if (!file) {
  console.error('usage: node long-tasks.mjs trace.json [threshold-ms]');
  process.exit(2);
}
const limit = Number(threshold) * 1000;
const events = readTrace(file);
const main = rendererMain(events);

// Complete events of the main thread, begin/end pairs folded into them.
const spans = [];
const open = [];
for (const e of events) {
  if (threadOf(e) !== main) continue;
  if (e.ph === 'X') spans.push({ name: e.name, ts: e.ts, end: e.ts + (e.dur ?? 0), args: e.args });
  else if (e.ph === 'B') open.push(e);
  else if (e.ph === 'E') {
    const b = open.pop();
    if (b) spans.push({ name: b.name, ts: b.ts, end: e.ts, args: b.args });
  }
}
spans.sort((a, b) => a.ts - b.ts || b.end - a.end);

const label = (s) => {
  const data = s.args?.data ?? s.args?.beginData;
  if (s.name === 'FunctionCall' || s.name === 'EventDispatch' || s.name === 'TimerFire') {
    const what = data?.functionName || data?.type || '';
    return what ? `${s.name} ${what}` : s.name;
  }
  return s.name;
};

// JavaScript samples: the leaf function of each sample, with its time.
const nodes = new Map();
const samples = [];
for (const e of events) {
  if (e.name !== 'ProfileChunk' || `${e.pid}` !== main.split(':')[0]) continue;
  const profile = e.args?.data?.cpuProfile;
  for (const n of profile?.nodes ?? []) nodes.set(n.id, n.callFrame);
  let t = samples.length ? samples[samples.length - 1].ts : (e.args?.data?.startTime ?? e.ts);
  const deltas = e.args?.data?.timeDeltas ?? [];
  (profile?.samples ?? []).forEach((id, i) => {
    t += deltas[i] ?? 0;
    samples.push({ ts: t, id });
  });
}
const frameName = (f) => (f ? `${f.functionName || '(anonymous)'} ${(f.url ?? '').split('/').pop()}:${f.lineNumber ?? ''}` : '?');

const tasks = spans.filter((s) => (s.name === 'RunTask' || s.name === 'ThreadControllerImpl::RunTask') && s.end - s.ts > limit);
const overall = new Map();
const add = (map, key, us) => map.set(key, (map.get(key) ?? 0) + us);
console.log(`${tasks.length} tasks over ${threshold} ms on the renderer's main thread`);
for (const task of tasks) {
  const inside = spans.filter((s) => s !== task && s.ts >= task.ts && s.end <= task.end);
  // Self time: each event's span less that of the events directly inside it.
  const self = new Map();
  const stack = [];
  for (const s of inside) {
    while (stack.length && stack[stack.length - 1].end <= s.ts) stack.pop();
    const parent = stack[stack.length - 1];
    if (parent) parent.child += s.end - s.ts;
    const entry = { ...s, child: 0 };
    stack.push(entry);
    s.entry = entry;
  }
  for (const s of inside) add(self, label(s), s.end - s.ts - s.entry.child);
  const js = new Map();
  for (let i = 1; i < samples.length; i++) {
    const s = samples[i];
    if (s.ts < task.ts || s.ts > task.end) continue;
    add(js, frameName(nodes.get(s.id)), s.ts - samples[i - 1].ts);
  }
  const top = (map, n) => [...map].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `${k} ${(v / 1000).toFixed(1)}`).join('; ');
  console.log(`\n${((task.end - task.ts) / 1000).toFixed(1)} ms at ${((task.ts - tasks[0].ts) / 1e6).toFixed(2)} s`);
  console.log(`  events: ${top(self, 8)}`);
  if (js.size) console.log(`  samples: ${top(js, 8)}`);
  for (const [k, v] of self) add(overall, k, v);
}
// The renderer's animation frames (begin/end pairs, from the first task of a frame to its
// rendering) and the main thread's busy time inside each: the work a frame cost, which the
// bench's frame intervals, paced by the display, can't tell apart from waiting for it.
const begun = new Map();
const windows = [];
for (const e of events) {
  if (e.name !== 'AnimationFrame' || `${e.pid}` !== main.split(':')[0]) continue;
  const key = `${e.id ?? e.id2?.local}`;
  if (e.ph === 'b') begun.set(key, e.ts);
  else if (e.ph === 'e' && begun.has(key)) {
    windows.push([begun.get(key), e.ts]);
    begun.delete(key);
  }
}
windows.sort((a, b) => a[0] - b[0]);
const runs = spans.filter((s) => s.name === 'RunTask');
const busy = windows.map(([from, to]) => {
  let sum = 0;
  for (const r of runs) if (r.end > from && r.ts < to) sum += Math.min(r.end, to) - Math.max(r.ts, from);
  return sum / 1000;
});
if (busy.length) {
  const sorted = [...busy].sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))].toFixed(1);
  console.log(`\n${busy.length} frames, main thread busy: median ${at(0.5)} ms, p95 ${at(0.95)} ms, p99 ${at(0.99)} ms, longest ${sorted.at(-1).toFixed(1)} ms, over 16.7 ms: ${busy.filter((f) => f > 16.7).length}`);
}
if (tasks.length) console.log(`\nall long tasks: ${[...overall].sort((a, b) => b[1] - a[1]).slice(0, 12).map(([k, v]) => `${k} ${(v / 1000).toFixed(1)}`).join('; ')}`);
