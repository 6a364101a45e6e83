// The events of a Chromium trace file (TRACE=… of a benchmark) and its renderer's main thread.

import fs from 'node:fs';

export function readTrace(file) {
  const raw = JSON.parse(fs.readFileSync(file, 'utf8'));
  return Array.isArray(raw) ? raw : raw.traceEvents;
}

export const threadOf = (e) => `${e.pid}:${e.tid}`;

/** The thread named CrRendererMain with the most events; ends the process when there is none. */
export function rendererMain(events) {
  const mains = new Set(events.filter((e) => e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map(threadOf));
  const perThread = new Map();
  for (const e of events) {
    const key = threadOf(e);
    if (mains.has(key)) perThread.set(key, (perThread.get(key) ?? 0) + 1);
  }
  const main = [...perThread].sort((a, b) => b[1] - a[1])[0]?.[0];
  if (!main) {
    console.error('no renderer main thread in the trace');
    process.exit(1);
  }
  return main;
}
