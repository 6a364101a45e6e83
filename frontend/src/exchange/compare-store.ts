// The comparison of two exchanges: the anchor while the user picks side B, the pair, the
// result of the latest request only, the export mode and the last exported or downloaded report.

import { defineStore } from 'pinia';
import { ref, shallowRef } from 'vue';

import { systemClient } from '../bridge/clients/system';
import { failureOf, type Failure } from '../bridge/errors';
import { trafficClient, type ExchangeCompareDTO, type ExchangeSummaryDTO } from '../bridge/clients/traffic';
import { readJson, writeJson } from '../frame/storage';
import { latest } from '../ruvel/latest';

export const EXPORT_MODE_KEY = 'dravo.traffic.compare-export-mode';
export const SHAPE_ONLY_KEY = 'dravo.traffic.compare-shape-only';
export const SLOW_AFTER = 150;

type Row = ExchangeSummaryDTO;
const isMode = (v: unknown): v is 'values' | 'types' => v === 'values' || v === 'types';
const isBool = (v: unknown): v is boolean => typeof v === 'boolean';

export const useCompareStore = defineStore('exchange-compare', () => {
  const anchor = shallowRef<Row | null>(null);
  const pair = shallowRef<{ a: Row; b: Row; typesOnly: boolean } | null>(null);
  const result = shallowRef<ExchangeCompareDTO | null>(null);
  const loading = ref(false);
  const slow = ref(false);
  const notice = ref('');
  const exportMode = ref<'values' | 'types'>(readJson(EXPORT_MODE_KEY, 'values', isMode));
  const exportedPath = ref('');
  // The report handed to the browser as a download, where the page has no save dialog.
  const downloadedName = ref('');
  const shapeOnly = ref(readJson(SHAPE_ONLY_KEY, false, isBool));
  const error = ref<Failure | null>(null);
  const generation = latest();
  let running: AbortController | null = null;

  function begin() {
    running?.abort();
    running = new AbortController();
    const mine = generation();
    loading.value = true;
    slow.value = false;
    error.value = null;
    notice.value = '';
    exportedPath.value = '';
    downloadedName.value = '';
    const timer = setTimeout(() => {
      if (mine()) slow.value = true;
    }, SLOW_AFTER);
    const done = () => {
      clearTimeout(timer);
      if (mine()) {
        loading.value = false;
        slow.value = false;
      }
    };
    return { mine, signal: running.signal, done };
  }

  function pick(row: Row) {
    anchor.value = row;
  }

  function cancelPick() {
    anchor.value = null;
  }

  async function compare(a: Row, b: Row) {
    anchor.value = null;
    if (a.id === b.id) return;
    pair.value = { a, b, typesOnly: false };
    const { mine, signal, done } = begin();
    try {
      const value = await trafficClient.compare(a.id, b.id, { signal });
      if (mine()) result.value = value;
    } catch (reason) {
      if (mine() && failureOf(reason).code !== 'call-canceled') error.value = failureOf(reason);
    } finally {
      done();
    }
  }

  /** Two rows of a selection: the one with the lower sequence is A. */
  const compareTwo = (x: Row, y: Row) => (x.sequence <= y.sequence ? compare(x, y) : compare(y, x));

  async function compareWithPrevious(row: Row, noneText: string) {
    anchor.value = null;
    const { mine, signal, done } = begin();
    try {
      const value = await trafficClient.compareWithPrevious(row.id, { signal });
      if (!mine()) return;
      if (!value) {
        pair.value = null;
        result.value = null;
        notice.value = noneText;
        return;
      }
      pair.value = { a: value.a, b: value.b, typesOnly: true };
      result.value = value;
    } catch (reason) {
      if (mine() && failureOf(reason).code !== 'call-canceled') error.value = failureOf(reason);
    } finally {
      done();
    }
  }

  function swap() {
    const p = pair.value;
    if (p) void compare(p.b, p.a);
  }

  async function exportReport(mode: 'values' | 'types') {
    const p = pair.value;
    if (!p) return;
    exportMode.value = mode;
    writeJson(EXPORT_MODE_KEY, mode);
    try {
      if (!(await systemClient.windowed())) {
        downloadedName.value = (await trafficClient.downloadComparison(p.a.id, p.b.id, p.typesOnly, mode === 'types')).fileName;
        return;
      }
      const saved = await trafficClient.exportComparison(p.a.id, p.b.id, p.typesOnly, mode === 'types');
      if (saved) exportedPath.value = saved.path;
    } catch (reason) {
      const failure = failureOf(reason);
      if (failure.code !== 'call-canceled') error.value = failure;
    }
  }

  function setShapeOnly(value: boolean) {
    shapeOnly.value = value;
    writeJson(SHAPE_ONLY_KEY, value);
  }

  /** Another selection closes the comparison unless it is one of the pair. */
  function selected(id: string) {
    const p = pair.value;
    if (!id) reset();
    else if (p && p.a.id !== id && p.b.id !== id) close();
  }

  function close() {
    running?.abort();
    generation.drop();
    pair.value = null;
    result.value = null;
    loading.value = false;
    slow.value = false;
    error.value = null;
    exportedPath.value = '';
    downloadedName.value = '';
  }

  function reset() {
    close();
    anchor.value = null;
    notice.value = '';
  }

  return {
    anchor, pair, result, loading, slow, notice, exportMode, exportedPath, downloadedName, shapeOnly, error,
    pick, cancelPick, compare, compareTwo, compareWithPrevious, swap, exportReport, setShapeOnly, selected, close, reset,
    dismissNotice: () => (notice.value = ''),
  };
});
