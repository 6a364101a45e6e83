// The live list above the history divider and the history below it: the first page and paging,
// the live batches and updates placed by sequence, the pause buffer, refreshes, clearing the list.

import { computed, ref, triggerRef } from 'vue';

import { trafficClient } from '../../bridge/clients/traffic';
import { anyFilter, matches, queryOf } from './filters';
import { FIRST_BOUNDARY, HISTORY_PAGE, LIVE_PAGE, MARK_ROWS, MAX_LIVE, REFRESH_DELAY, TREE_DELAY } from './traffic-limits';
import type { Selection } from './traffic-selection';
import { insertOrdered, newest, type Row, type TrafficState } from './traffic-state';

export function createLiveList(s: TrafficState, selection: Selection) {
  /** Milliseconds of the last first-page load, for the benchmark's figures. */
  const timings = ref({ firstPageMs: 0, lastBatchMs: 0 });
  let boundaryRequest: Promise<number> | null = null;
  let refreshAfterLoad = false;
  const filtered = computed(() => anyFilter(s.filters.value));
  const shownTotal = computed(() => s.total.value + (s.historyOpen.value ? s.historyTotal.value : 0));
  const showDivider = computed(() => s.complete.value && s.historyTotal.value > 0);

  const liveQuery = (extra: Record<string, number> = {}) =>
    queryOf(s.filters.value, { afterSequence: s.boundary.value, limit: LIVE_PAGE, ...extra });
  const historyQuery = (extra: Record<string, number> = {}) =>
    queryOf(s.filters.value, { throughSequence: s.boundary.value, limit: HISTORY_PAGE, ...extra });

  async function fetchBoundary(): Promise<number> {
    if (s.boundaryKnown.value) return s.boundary.value;
    const started = s.generations.boundary;
    boundaryRequest ??= trafficClient.boundaryForLatest(FIRST_BOUNDARY).finally(() => (boundaryRequest = null));
    const value = await boundaryRequest;
    if (started === s.generations.boundary && !s.boundaryKnown.value) {
      s.boundary.value = value;
      s.boundaryKnown.value = true;
    }
    return s.boundary.value;
  }

  async function countHistory(generation: number) {
    if (s.boundary.value <= 0) {
      s.historyRows.value = [];
      s.historyTotal.value = 0;
      return;
    }
    const page = await trafficClient.list(historyQuery({ limit: s.historyOpen.value ? HISTORY_PAGE : 1 }));
    if (generation !== s.generations.list) return;
    s.historyTotal.value = page.total;
    if (s.historyOpen.value) s.historyRows.value = page.items.map(s.withOverrides);
  }

  async function load() {
    s.cancel('refresh');
    s.keptBookmarks.value = new Set();
    s.keptMarks.value = new Set();
    s.overrides.clear();
    const generation = ++s.generations.list;
    s.loading.value = true;
    const began = performance.now();
    try {
      await fetchBoundary();
      if (generation !== s.generations.list) return;
      const [, page] = await Promise.all([countHistory(generation), trafficClient.list(liveQuery())]);
      if (generation !== s.generations.list) return;
      const top = newest(page.items);
      const local = s.searching()
        ? []
        : [...s.buffer.value, ...s.rows.value].filter((r) => r.sequence > top && matches(r, s.filters.value));
      const unique = dedupe(local);
      s.rows.value = [...unique, ...page.items.map(s.withOverrides)];
      s.buffer.value = [];
      s.total.value = page.total + unique.length;
      s.complete.value = page.items.length < LIVE_PAGE;
      s.overflow.value = false;
      timings.value = { ...timings.value, firstPageMs: performance.now() - began };
    } catch (reason) {
      if (generation === s.generations.list) s.fail(reason);
    } finally {
      if (generation === s.generations.list) {
        s.loading.value = false;
        if (refreshAfterLoad) {
          refreshAfterLoad = false;
          s.later('refresh', REFRESH_DELAY, () => void refresh());
        }
      }
    }
  }

  function dedupe(list: Row[]): Row[] {
    const seen = new Set<string>();
    return list.filter((r) => (seen.has(r.id) ? false : (seen.add(r.id), true))).sort((a, b) => b.sequence - a.sequence);
  }

  async function loadOlder() {
    if (s.loading.value || s.complete.value || s.rows.value.length >= MAX_LIVE) return;
    const last = s.rows.value[s.rows.value.length - 1];
    if (!last) return;
    const generation = s.generations.list;
    s.loading.value = true;
    try {
      const page = await trafficClient.list(liveQuery({ beforeSequence: last.sequence }));
      if (generation !== s.generations.list) return;
      // The page lies below the last row held (before its sequence): nothing to merge.
      const tail = s.rows.value[s.rows.value.length - 1]?.sequence ?? Infinity;
      s.rows.value = [...s.rows.value, ...page.items.filter((r) => r.sequence < tail).map(s.withOverrides)].slice(0, MAX_LIVE);
      s.complete.value = page.items.length < LIVE_PAGE;
    } catch (reason) {
      if (generation === s.generations.list) s.fail(reason);
    } finally {
      if (generation === s.generations.list) s.loading.value = false;
    }
  }

  function requestTreeReload() {
    s.later('tree', TREE_DELAY, () => s.treeReloads.value++);
  }

  function trim(list: Row[]): Row[] {
    return list.length > MAX_LIVE ? list.slice(0, MAX_LIVE) : list;
  }

  function onExchanges(batch: Row[]) {
    const began = performance.now();
    requestTreeReload();
    const fresh: Row[] = [];
    for (const raw of batch) {
      if (raw.updated) applyUpdate(s.withOverrides(raw));
      else fresh.push(s.withOverrides(raw));
    }
    const candidates = fresh.filter((r) => r.sequence > s.boundary.value && matches(r, s.filters.value, s.kept()));
    if (candidates.length) {
      if (s.searching()) {
        s.later('refresh', REFRESH_DELAY, () => void refresh());
      } else {
        const top = Math.max(newest(s.rows.value), newest(s.buffer.value));
        const added = candidates.filter((r) => r.sequence > top).sort((a, b) => b.sequence - a.sequence);
        if (added.length) {
          s.total.value += added.length;
          if (s.paused.value) s.buffer.value = [...added, ...s.buffer.value];
          else s.rows.value = trim([...added, ...s.rows.value]);
        }
      }
    }
    timings.value = { ...timings.value, lastBatchMs: performance.now() - began };
  }

  function applyUpdate(row: Row) {
    if (row.sequence <= s.prunedThrough.value && !row.bookmark) return;
    if (row.id === selection.selectedId.value) void selection.loadDetail(row.id, false);
    const fits = matches(row, s.filters.value, s.kept());
    if (row.sequence <= s.boundary.value) {
      const at = s.historyRows.value.findIndex((r) => r.id === row.id);
      if (at >= 0) {
        const next = [...s.historyRows.value];
        if (fits) next[at] = row;
        else {
          next.splice(at, 1);
          s.historyTotal.value = Math.max(0, s.historyTotal.value - 1);
        }
        s.historyRows.value = next;
      } else if (fits && s.historyOpen.value) {
        const last = s.historyRows.value[s.historyRows.value.length - 1];
        const loadedAll = s.historyRows.value.length >= s.historyTotal.value;
        if (loadedAll || (last && row.sequence > last.sequence)) {
          s.historyRows.value = insertOrdered(s.historyRows.value, row);
          s.historyTotal.value++;
        }
      }
      return;
    }
    const inList = s.rows.value.findIndex((r) => r.id === row.id);
    const inBuffer = s.buffer.value.findIndex((r) => r.id === row.id);
    if (s.searching() && inList < 0 && inBuffer < 0) return;
    if (inBuffer >= 0 || (s.paused.value && row.sequence > newest(s.rows.value))) {
      const next = [...s.buffer.value];
      if (inBuffer >= 0) {
        if (fits) next[inBuffer] = row;
        else {
          next.splice(inBuffer, 1);
          s.total.value = Math.max(0, s.total.value - 1);
        }
        s.buffer.value = next;
      } else if (fits) {
        s.buffer.value = insertOrdered(next, row);
        s.total.value++;
      }
      return;
    }
    if (inList >= 0) {
      const next = [...s.rows.value];
      if (fits) next[inList] = row;
      else {
        next.splice(inList, 1);
        s.total.value = Math.max(0, s.total.value - 1);
      }
      s.rows.value = next;
    } else if (fits) {
      const last = s.rows.value[s.rows.value.length - 1];
      if (s.complete.value || !last || row.sequence > last.sequence) {
        s.rows.value = trim(insertOrdered(s.rows.value, row));
        s.total.value++;
      }
    }
  }

  async function refresh() {
    if (s.loading.value) {
      refreshAfterLoad = true;
      return;
    }
    const generation = s.generations.list;
    const heldBefore = s.rows.value.length + s.buffer.value.length;
    try {
      const page = await trafficClient.list(liveQuery());
      if (generation !== s.generations.list) return;
      const top = Math.max(newest(s.rows.value), newest(s.buffer.value));
      const added = page.items.filter((r) => r.sequence > top).map(s.withOverrides);
      if (added.length >= LIVE_PAGE && heldBefore > 0) {
        if (s.paused.value) s.overflow.value = true;
        else void load();
        return;
      }
      s.total.value = page.total;
      if (!added.length) return;
      if (s.paused.value) s.buffer.value = [...added, ...s.buffer.value];
      else s.rows.value = trim([...added, ...s.rows.value]);
    } catch (reason) {
      if (generation === s.generations.list) s.fail(reason);
    }
  }

  /** Merges into `held` (newest first) the `rows` it lacks that lie above its last row, or all
   *  of them when `all`; gives the new list and how many were merged. */
  function mergeMissing(held: Row[], rows: Row[], all: boolean): [Row[], number] {
    const ids = new Set(held.map((r) => r.id));
    const last = held[held.length - 1];
    const missing = rows.filter((r) => !ids.has(r.id) && (all || !last || r.sequence > last.sequence)).map(s.withOverrides);
    if (!missing.length) return [held, 0];
    return [[...held, ...missing].sort((a, b) => b.sequence - a.sequence), missing.length];
  }

  /** After marks changed on rows the list does not hold: under a mark filter they may belong in
   *  it now. The newest rows that match are read again and the missing ones merged. */
  async function refreshMarks() {
    const generation = s.generations.list;
    const history = s.historyOpen.value ? s.generations.history : -1;
    try {
      const [live, old] = await Promise.all([
        trafficClient.list(liveQuery({ limit: MARK_ROWS })),
        history >= 0 ? trafficClient.list(historyQuery({ limit: MARK_ROWS })) : null,
      ]);
      if (generation !== s.generations.list) return;
      const inBuffer = new Set(s.buffer.value.map((r) => r.id));
      const liveRows = live.items.filter((r) => !inBuffer.has(r.id));
      if (s.paused.value) {
        // What lies above the newest row shown waits in the buffer, as live rows do while paused.
        const top = newest(s.rows.value);
        const [buffer, buffered] = mergeMissing(s.buffer.value, liveRows.filter((r) => r.sequence > top), true);
        const [rows, merged] = mergeMissing(s.rows.value, liveRows.filter((r) => r.sequence <= top), s.complete.value);
        s.buffer.value = buffer;
        s.rows.value = trim(rows);
        s.total.value += buffered + merged;
      } else {
        const [rows, merged] = mergeMissing(s.rows.value, liveRows, s.complete.value);
        s.rows.value = trim(rows);
        s.total.value += merged;
      }
      if (old && history === s.generations.history && s.historyOpen.value) {
        const [rows, merged] = mergeMissing(s.historyRows.value, old.items, s.historyRows.value.length >= s.historyTotal.value);
        s.historyRows.value = rows;
        s.historyTotal.value += merged;
      }
    } catch {
      // A background refresh: what is shown stays, and the next change or reload tries again.
    }
  }

  function pause() {
    s.paused.value = true;
  }

  function resume() {
    if (!s.paused.value) return;
    s.paused.value = false;
    if (s.overflow.value) {
      s.overflow.value = false;
      s.buffer.value = [];
      void load();
      return;
    }
    s.rows.value = trim([...s.buffer.value, ...s.rows.value]);
    s.buffer.value = [];
  }

  async function clearList() {
    let next = Math.max(newest(s.rows.value), newest(s.buffer.value), s.boundary.value);
    if (filtered.value) {
      try {
        next = Math.max(await trafficClient.boundaryForLatest(0), s.boundary.value);
      } catch (reason) {
        s.fail(reason);
        return;
      }
    }
    if (next <= s.boundary.value && s.rows.value.length === 0) {
      s.historyOpen.value = false;
      s.historyRows.value = [];
      return;
    }
    s.generations.boundary++;
    const staying = s.rows.value.filter((r) => r.sequence > next);
    s.historyTotal.value += Math.max(0, s.total.value - staying.length);
    s.boundary.value = next;
    s.boundaryKnown.value = true;
    s.historyOpen.value = false;
    s.historyRows.value = [];
    s.buffer.value = s.buffer.value.filter((r) => r.sequence > next);
    s.rows.value = staying;
    s.total.value = staying.length + s.buffer.value.length;
    s.complete.value = true;
    await load();
    s.treeReloads.value++;
  }

  async function openHistory() {
    const generation = ++s.generations.history;
    s.historyLoading.value = true;
    try {
      const page = await trafficClient.list(historyQuery());
      if (generation !== s.generations.history) return;
      s.historyRows.value = page.items.map(s.withOverrides);
      s.historyTotal.value = page.total;
      s.historyOpen.value = true;
      s.treeReloads.value++;
    } catch (reason) {
      if (generation === s.generations.history) s.fail(reason);
    } finally {
      if (generation === s.generations.history) s.historyLoading.value = false;
    }
  }

  async function moreHistory() {
    const last = s.historyRows.value[s.historyRows.value.length - 1];
    if (!last || s.historyLoading.value) return;
    const generation = ++s.generations.history;
    s.historyLoading.value = true;
    try {
      const page = await trafficClient.list(historyQuery({ beforeSequence: last.sequence }));
      if (generation !== s.generations.history) return;
      const tail = s.historyRows.value[s.historyRows.value.length - 1]?.sequence ?? Infinity;
      // Appended in place: a copy of up to 100,000 s.rows per page is garbage the paging can't afford.
      s.historyRows.value.push(...page.items.filter((r) => r.sequence < tail).map(s.withOverrides));
      triggerRef(s.historyRows);
    } catch (reason) {
      if (generation === s.generations.history) s.fail(reason);
    } finally {
      if (generation === s.generations.history) s.historyLoading.value = false;
    }
  }

  function hideHistory() {
    s.generations.history++;
    s.historyOpen.value = false;
    s.historyRows.value = [];
    s.historyLoading.value = false;
    s.treeReloads.value++;
  }

  const shown = computed(() => (s.historyOpen.value ? [...s.rows.value, ...s.historyRows.value] : s.rows.value));

  /** Forgets the requests in flight: their answers no longer apply. */
  function forget() {
    boundaryRequest = null;
    refreshAfterLoad = false;
  }

  return {
    timings, filtered, shownTotal, showDivider, shown, liveQuery, historyQuery,
    load, loadOlder, onExchanges, refresh, refreshMarks, pause, resume, clearList, openHistory, moreHistory, hideHistory, forget,
  };
}

export type LiveList = ReturnType<typeof createLiveList>;
