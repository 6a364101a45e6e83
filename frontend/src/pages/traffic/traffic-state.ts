// What the traffic store's parts share: the rows of the live list, the pause buffer and the opened
// history, the filters, the marks kept while a filter would hide them, and the generation counters
// that drop late answers.

import { ref, shallowRef } from 'vue';

import { failureOf, type Failure } from '../../bridge/errors';
import type { ExchangeSummaryDTO } from '../../bridge/clients/traffic';
import { emptyFilters, type Filters } from './filters';

export type Row = ExchangeSummaryDTO;
export interface Overrides {
  drift?: Pick<Row, 'drift' | 'driftEventId' | 'driftPaths'>;
  embedded?: Pick<Row, 'embeddedJson' | 'embeddedJsonTotal'>;
}

export const newest = (rows: readonly Row[]) => rows[0]?.sequence ?? 0;

/** Inserts a row into a list ordered by descending sequence. */
export function insertOrdered(rows: Row[], row: Row): Row[] {
  const at = rows.findIndex((r) => r.sequence < row.sequence);
  const out = [...rows];
  out.splice(at < 0 ? out.length : at, 0, row);
  return out;
}

export function createTrafficState() {
  // Rows are replaced, never changed in place: a shallow list of 20,000 stays cheap.
  const rows = shallowRef<Row[]>([]);
  const buffer = shallowRef<Row[]>([]);
  const historyRows = shallowRef<Row[]>([]);
  const overrides = new Map<string, Overrides>();
  const filters = ref<Filters>(emptyFilters());
  const keptBookmarks = ref(new Set<string>());
  const keptMarks = ref(new Set<string>());
  const error = ref<Failure | null>(null);
  const timers = new Map<string, ReturnType<typeof setTimeout>>();

  function later(kind: string, ms: number, work: () => void, restart = false) {
    if (timers.has(kind)) {
      if (!restart) return;
      clearTimeout(timers.get(kind));
    }
    timers.set(
      kind,
      setTimeout(() => {
        timers.delete(kind);
        work();
      }, ms),
    );
  }

  function cancel(kind: string) {
    clearTimeout(timers.get(kind));
    timers.delete(kind);
  }

  return {
    rows,
    total: ref(0),
    complete: ref(false),
    loading: ref(false),
    boundary: ref(0),
    boundaryKnown: ref(false),
    buffer,
    overflow: ref(false),
    paused: ref(false),
    historyRows,
    historyTotal: ref(0),
    historyOpen: ref(false),
    historyLoading: ref(false),
    filters,
    keptBookmarks,
    keptMarks,
    overrides,
    prunedThrough: ref(0),
    error,
    treeReloads: ref(0),
    generations: { list: 0, history: 0, detail: 0, boundary: 0, messages: 0, tree: 0 },
    timers,
    later,
    cancel,
    cancelAll: () => [...timers.keys()].forEach(cancel),
    kept: () => ({ bookmarks: keptBookmarks.value, marks: keptMarks.value }),
    searching: () => filters.value.search.trim() !== '',
    fail(reason: unknown) {
      const failure = failureOf(reason);
      if (failure.code !== 'call-canceled') error.value = failure;
    },
    // Most rows carry neither an override nor the update flag and are kept as parsed: a copy of
    // each would double the garbage of every page.
    withOverrides(row: Row): Row {
      const o = overrides.get(row.id);
      if (!o && row.updated === undefined) return row;
      const { updated: _, ...rest } = row;
      return { ...rest, ...(o?.drift ?? {}), ...(o?.embedded ?? {}) };
    },
    find(id: string): Row | undefined {
      return rows.value.find((r) => r.id === id) ?? historyRows.value.find((r) => r.id === id) ?? buffer.value.find((r) => r.id === id);
    },
  };
}

export type TrafficState = ReturnType<typeof createTrafficState>;
