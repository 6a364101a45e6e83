// Reads a Chromium trace of typed input (TRACE=file.json of collections-tree.bench.mjs) and tells,
// for each `input` event on the renderer's main thread, what the main thread did until the next
// one: script (event handlers, microtasks, animation frames), style recalculation with the number
// of elements it restyled, layout with its dirty and total objects, pre-paint, paint (with the
// number of paint calls), layerizing and commit. With INVALIDATIONS=1 in the trace it also
// counts, for the first input (or the `n`th), why elements were restyled and laid out.
//
//   node bench/frontend/keystroke-work.mjs trace.json [n]

import { readTrace, rendererMain, threadOf } from './trace-main.mjs';

const [file, nth] = process.argv.slice(2);
if (!file) {
  console.error('usage: keystroke-work.mjs trace.json [n]');
  process.exit(2);
}
const events = readTrace(file);
const main = rendererMain(events);
const mine = events.filter((e) => threadOf(e) === main).sort((a, b) => a.ts - b.ts);
const inputs = mine.filter((e) => e.name === 'EventDispatch' && e.args?.data?.type === 'input').map((e) => e.ts);
if (!inputs.length) {
  console.error('no input events in the trace');
  process.exit(1);
}

// Top-level script only: a function call inside a microtask run or an animation frame is counted
// there, not twice.
const SCRIPT = new Set(['EventDispatch', 'RunMicrotasks', 'FireAnimationFrame', 'TimerFire', 'FunctionCall']);
const STAGES = ['UpdateLayoutTree', 'Layout', 'PrePaint', 'Paint', 'Layerize', 'Commit'];
const ms = (us) => (us / 1000).toFixed(1);

console.log('input   script   style (elements)   layout (dirty/total)   prepaint   paint (calls)   layerize   commit   GC');
inputs.forEach((from, i) => {
  const to = inputs[i + 1] ?? Infinity;
  const inside = mine.filter((e) => e.ph === 'X' && e.ts >= from && e.ts < to);
  let scriptEnd = 0;
  let script = 0;
  const sum = Object.fromEntries(STAGES.map((s) => [s, 0]));
  let elements = 0;
  let dirty = 0;
  let total = 0;
  let paints = 0;
  let gc = 0;
  for (const e of inside) {
    const dur = e.dur ?? 0;
    if (SCRIPT.has(e.name) && e.ts >= scriptEnd) {
      script += dur;
      scriptEnd = e.ts + dur;
    }
    if (e.name in sum) sum[e.name] += dur;
    if (e.name === 'UpdateLayoutTree') elements += e.args?.elementCount ?? 0;
    if (e.name === 'Layout') {
      dirty += e.args?.beginData?.dirtyObjects ?? 0;
      total = Math.max(total, e.args?.beginData?.totalObjects ?? 0);
    }
    if (e.name === 'Paint') paints++;
    if (e.name === 'MajorGC' || e.name === 'MinorGC') gc += dur;
  }
  console.log(
    [
      String(i + 1).padStart(5),
      ms(script).padStart(8),
      `${ms(sum.UpdateLayoutTree)} (${elements})`.padStart(18),
      `${ms(sum.Layout)} (${dirty}/${total})`.padStart(22),
      ms(sum.PrePaint).padStart(10),
      `${ms(sum.Paint)} (${paints})`.padStart(15),
      ms(sum.Layerize).padStart(10),
      ms(sum.Commit).padStart(8),
      ms(gc).padStart(5),
    ].join(' '),
  );
});

// Why elements were restyled and laid out, when the trace holds the invalidation tracking.
const at = Math.max(0, Number(nth ?? 1) - 1);
const from = inputs[at];
const to = inputs[at + 1] ?? Infinity;
const reasons = new Map();
for (const e of mine) {
  if (e.ts < from || e.ts >= to || !/InvalidationTracking$/.test(e.name)) continue;
  const d = e.args?.data ?? {};
  const node = (d.nodeName ?? '').replace(/\bid='[^']*'/, '').trim();
  const why = d.reason ?? d.changedAttribute ?? d.changedClass ?? d.changedPseudo ?? d.invalidationSet?.[0]?.classes ?? '';
  const key = `${e.name.replace('InvalidationTracking', '')}: ${why} | ${node}`;
  reasons.set(key, (reasons.get(key) ?? 0) + 1);
}
if (reasons.size) {
  console.log(`\ninvalidations of input ${at + 1}:`);
  for (const [key, n] of [...reasons].sort((a, b) => b[1] - a[1]).slice(0, 40)) console.log(`${String(n).padStart(6)}  ${key}`);
}
