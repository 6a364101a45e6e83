// The traffic store: the live rows above the history divider kept in step with the database and
// the live events, the paused buffer, history paging, filters, bookmarks, deletion, pruning, the
// selection with its detail and stream messages, and the recording filter. The proxy's state is
// the proxy store's.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef, triggerRef, watch } from 'vue';

import { failureOf, type Failure } from '../../bridge/errors';
import { proxyClient, type CaptureRulesDTO } from '../../bridge/clients/proxy';
import {
  trafficClient,
  type ExchangeDetailDTO,
  type ExchangeMessageDTO,
  type ExchangeSummaryDTO,
  type StreamDTO,
} from '../../bridge/clients/traffic';
import { on } from '../../bridge/events';
import { registerScopedStore } from '../../frame/scoped';
import { useProxyStore } from '../../stores/proxy';
import { onTrafficCleared } from '../../stores/traffic-clear';
import { anyFilter, emptyFilters, matches, queryOf, type Filters } from './filters';

export const LIVE_PAGE = 300;
export const HISTORY_PAGE = 100;
export const FIRST_BOUNDARY = 100;
export const MESSAGE_PAGE = 500;
export const MAX_LIVE = 20_000;
export const TREE_DELAY = 700;
export const REFRESH_DELAY = 500;
export const MARK_DELAY = 700;
export const MARK_ROWS = 1000;
export const SEARCH_DELAY = 220;
export const POLL_INTERVAL = 3000;

type Row = ExchangeSummaryDTO;
interface Overrides {
  drift?: Pick<Row, 'drift' | 'driftEventId' | 'driftPaths'>;
  embedded?: Pick<Row, 'embeddedJson' | 'embeddedJsonTotal'>;
}

const newest = (rows: readonly Row[]) => rows[0]?.sequence ?? 0;

/** Inserts a row into a list ordered by descending sequence. */
function insertOrdered(rows: Row[], row: Row): Row[] {
  const at = rows.findIndex((r) => r.sequence < row.sequence);
  const out = [...rows];
  out.splice(at < 0 ? out.length : at, 0, row);
  return out;
}

export const useTrafficStore = defineStore('traffic', () => {
  // Rows are replaced, never changed in place: a shallow list of 20,000 stays cheap.
  const rows = shallowRef<Row[]>([]);
  const total = ref(0);
  const complete = ref(false);
  const loading = ref(false);
  const boundary = ref(0);
  const boundaryKnown = ref(false);
  const buffer = shallowRef<Row[]>([]);
  const overflow = ref(false);
  const paused = ref(false);
  const historyRows = shallowRef<Row[]>([]);
  const historyTotal = ref(0);
  const historyOpen = ref(false);
  const historyLoading = ref(false);
  const filters = ref<Filters>(emptyFilters());
  const searchText = ref('');
  const keptBookmarks = ref(new Set<string>());
  const keptMarks = ref(new Set<string>());
  const overrides = new Map<string, Overrides>();
  const prunedThrough = ref(0);
  const selectedId = ref('');
  const selectedIds = ref(new Set<string>());
  const detail = shallowRef<ExchangeDetailDTO | null>(null);
  const detailLoading = ref(false);
  const messages = shallowRef<ExchangeMessageDTO[]>([]);
  const messagesComplete = ref(true);
  const proxyStore = useProxyStore();
  const proxy = computed(() => proxyStore.current);
  const captureRules = ref<CaptureRulesDTO>({ mode: 'all', hosts: [] });
  const error = ref<Failure | null>(null);
  const treeReloads = ref(0);
  /** Milliseconds of the last first-page load, for the benchmark's figures. */
  const timings = ref({ firstPageMs: 0, lastBatchMs: 0 });

  let workspace = '';
  const generations = { list: 0, history: 0, detail: 0, boundary: 0, messages: 0, tree: 0 };
  let boundaryRequest: Promise<number> | null = null;
  let refreshAfterLoad = false;
  const timers = new Map<string, ReturnType<typeof setTimeout>>();

  const kept = () => ({ bookmarks: keptBookmarks.value, marks: keptMarks.value });
  const searching = () => filters.value.search.trim() !== '';
  const filtered = computed(() => anyFilter(filters.value));
  const shownTotal = computed(() => total.value + (historyOpen.value ? historyTotal.value : 0));
  const showDivider = computed(() => complete.value && historyTotal.value > 0);

  function fail(reason: unknown) {
    const failure = failureOf(reason);
    if (failure.code !== 'call-canceled') error.value = failure;
  }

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

  // Most rows carry neither an override nor the update flag and are kept as parsed: a copy of
  // each would double the garbage of every page.
  function withOverrides(row: Row): Row {
    const o = overrides.get(row.id);
    if (!o && row.updated === undefined) return row;
    const { updated: _, ...rest } = row;
    return { ...rest, ...(o?.drift ?? {}), ...(o?.embedded ?? {}) };
  }

  const liveQuery = (extra: Record<string, number> = {}) =>
    queryOf(filters.value, { afterSequence: boundary.value, limit: LIVE_PAGE, ...extra });
  const historyQuery = (extra: Record<string, number> = {}) =>
    queryOf(filters.value, { throughSequence: boundary.value, limit: HISTORY_PAGE, ...extra });

  async function fetchBoundary(): Promise<number> {
    if (boundaryKnown.value) return boundary.value;
    const started = generations.boundary;
    boundaryRequest ??= trafficClient.boundaryForLatest(FIRST_BOUNDARY).finally(() => (boundaryRequest = null));
    const value = await boundaryRequest;
    if (started === generations.boundary && !boundaryKnown.value) {
      boundary.value = value;
      boundaryKnown.value = true;
    }
    return boundary.value;
  }

  async function countHistory(generation: number) {
    if (boundary.value <= 0) {
      historyRows.value = [];
      historyTotal.value = 0;
      return;
    }
    const page = await trafficClient.list(historyQuery({ limit: historyOpen.value ? HISTORY_PAGE : 1 }));
    if (generation !== generations.list) return;
    historyTotal.value = page.total;
    if (historyOpen.value) historyRows.value = page.items.map(withOverrides);
  }

  async function load() {
    cancel('refresh');
    keptBookmarks.value = new Set();
    keptMarks.value = new Set();
    overrides.clear();
    const generation = ++generations.list;
    loading.value = true;
    const began = performance.now();
    try {
      await fetchBoundary();
      if (generation !== generations.list) return;
      const [, page] = await Promise.all([countHistory(generation), trafficClient.list(liveQuery())]);
      if (generation !== generations.list) return;
      const top = newest(page.items);
      const local = searching()
        ? []
        : [...buffer.value, ...rows.value].filter((r) => r.sequence > top && matches(r, filters.value));
      const unique = dedupe(local);
      rows.value = [...unique, ...page.items.map(withOverrides)];
      buffer.value = [];
      total.value = page.total + unique.length;
      complete.value = page.items.length < LIVE_PAGE;
      overflow.value = false;
      timings.value = { ...timings.value, firstPageMs: performance.now() - began };
    } catch (reason) {
      if (generation === generations.list) fail(reason);
    } finally {
      if (generation === generations.list) {
        loading.value = false;
        if (refreshAfterLoad) {
          refreshAfterLoad = false;
          later('refresh', REFRESH_DELAY, () => void refresh());
        }
      }
    }
  }

  function dedupe(list: Row[]): Row[] {
    const seen = new Set<string>();
    return list.filter((r) => (seen.has(r.id) ? false : (seen.add(r.id), true))).sort((a, b) => b.sequence - a.sequence);
  }

  async function loadOlder() {
    if (loading.value || complete.value || rows.value.length >= MAX_LIVE) return;
    const last = rows.value[rows.value.length - 1];
    if (!last) return;
    const generation = generations.list;
    loading.value = true;
    try {
      const page = await trafficClient.list(liveQuery({ beforeSequence: last.sequence }));
      if (generation !== generations.list) return;
      // The page lies below the last row held (before its sequence): nothing to merge.
      const tail = rows.value[rows.value.length - 1]?.sequence ?? Infinity;
      rows.value = [...rows.value, ...page.items.filter((r) => r.sequence < tail).map(withOverrides)].slice(0, MAX_LIVE);
      complete.value = page.items.length < LIVE_PAGE;
    } catch (reason) {
      if (generation === generations.list) fail(reason);
    } finally {
      if (generation === generations.list) loading.value = false;
    }
  }

  function requestTreeReload() {
    later('tree', TREE_DELAY, () => treeReloads.value++);
  }

  function trim(list: Row[]): Row[] {
    return list.length > MAX_LIVE ? list.slice(0, MAX_LIVE) : list;
  }

  function onExchanges(batch: Row[]) {
    const began = performance.now();
    requestTreeReload();
    const fresh: Row[] = [];
    for (const raw of batch) {
      if (raw.updated) applyUpdate(withOverrides(raw));
      else fresh.push(withOverrides(raw));
    }
    const candidates = fresh.filter((r) => r.sequence > boundary.value && matches(r, filters.value, kept()));
    if (candidates.length) {
      if (searching()) {
        later('refresh', REFRESH_DELAY, () => void refresh());
      } else {
        const top = Math.max(newest(rows.value), newest(buffer.value));
        const added = candidates.filter((r) => r.sequence > top).sort((a, b) => b.sequence - a.sequence);
        if (added.length) {
          total.value += added.length;
          if (paused.value) buffer.value = [...added, ...buffer.value];
          else rows.value = trim([...added, ...rows.value]);
        }
      }
    }
    timings.value = { ...timings.value, lastBatchMs: performance.now() - began };
  }

  function applyUpdate(row: Row) {
    if (row.sequence <= prunedThrough.value && !row.bookmark) return;
    if (row.id === selectedId.value) void loadDetail(row.id, false);
    const fits = matches(row, filters.value, kept());
    if (row.sequence <= boundary.value) {
      const at = historyRows.value.findIndex((r) => r.id === row.id);
      if (at >= 0) {
        const next = [...historyRows.value];
        if (fits) next[at] = row;
        else {
          next.splice(at, 1);
          historyTotal.value = Math.max(0, historyTotal.value - 1);
        }
        historyRows.value = next;
      } else if (fits && historyOpen.value) {
        const last = historyRows.value[historyRows.value.length - 1];
        const loadedAll = historyRows.value.length >= historyTotal.value;
        if (loadedAll || (last && row.sequence > last.sequence)) {
          historyRows.value = insertOrdered(historyRows.value, row);
          historyTotal.value++;
        }
      }
      return;
    }
    const inList = rows.value.findIndex((r) => r.id === row.id);
    const inBuffer = buffer.value.findIndex((r) => r.id === row.id);
    if (searching() && inList < 0 && inBuffer < 0) return;
    if (inBuffer >= 0 || (paused.value && row.sequence > newest(rows.value))) {
      const next = [...buffer.value];
      if (inBuffer >= 0) {
        if (fits) next[inBuffer] = row;
        else {
          next.splice(inBuffer, 1);
          total.value = Math.max(0, total.value - 1);
        }
        buffer.value = next;
      } else if (fits) {
        buffer.value = insertOrdered(next, row);
        total.value++;
      }
      return;
    }
    if (inList >= 0) {
      const next = [...rows.value];
      if (fits) next[inList] = row;
      else {
        next.splice(inList, 1);
        total.value = Math.max(0, total.value - 1);
      }
      rows.value = next;
    } else if (fits) {
      const last = rows.value[rows.value.length - 1];
      if (complete.value || !last || row.sequence > last.sequence) {
        rows.value = trim(insertOrdered(rows.value, row));
        total.value++;
      }
    }
  }

  async function refresh() {
    if (loading.value) {
      refreshAfterLoad = true;
      return;
    }
    const generation = generations.list;
    const heldBefore = rows.value.length + buffer.value.length;
    try {
      const page = await trafficClient.list(liveQuery());
      if (generation !== generations.list) return;
      const top = Math.max(newest(rows.value), newest(buffer.value));
      const added = page.items.filter((r) => r.sequence > top).map(withOverrides);
      if (added.length >= LIVE_PAGE && heldBefore > 0) {
        if (paused.value) overflow.value = true;
        else void load();
        return;
      }
      total.value = page.total;
      if (!added.length) return;
      if (paused.value) buffer.value = [...added, ...buffer.value];
      else rows.value = trim([...added, ...rows.value]);
    } catch (reason) {
      if (generation === generations.list) fail(reason);
    }
  }

  function pause() {
    paused.value = true;
  }

  function resume() {
    if (!paused.value) return;
    paused.value = false;
    if (overflow.value) {
      overflow.value = false;
      buffer.value = [];
      void load();
      return;
    }
    rows.value = trim([...buffer.value, ...rows.value]);
    buffer.value = [];
  }

  async function clearList() {
    let next = Math.max(newest(rows.value), newest(buffer.value), boundary.value);
    if (filtered.value) {
      try {
        next = Math.max(await trafficClient.boundaryForLatest(0), boundary.value);
      } catch (reason) {
        fail(reason);
        return;
      }
    }
    if (next <= boundary.value && rows.value.length === 0) {
      historyOpen.value = false;
      historyRows.value = [];
      return;
    }
    generations.boundary++;
    const staying = rows.value.filter((r) => r.sequence > next);
    historyTotal.value += Math.max(0, total.value - staying.length);
    boundary.value = next;
    boundaryKnown.value = true;
    historyOpen.value = false;
    historyRows.value = [];
    buffer.value = buffer.value.filter((r) => r.sequence > next);
    rows.value = staying;
    total.value = staying.length + buffer.value.length;
    complete.value = true;
    await load();
    treeReloads.value++;
  }

  async function openHistory() {
    const generation = ++generations.history;
    historyLoading.value = true;
    try {
      const page = await trafficClient.list(historyQuery());
      if (generation !== generations.history) return;
      historyRows.value = page.items.map(withOverrides);
      historyTotal.value = page.total;
      historyOpen.value = true;
      treeReloads.value++;
    } catch (reason) {
      if (generation === generations.history) fail(reason);
    } finally {
      if (generation === generations.history) historyLoading.value = false;
    }
  }

  async function moreHistory() {
    const last = historyRows.value[historyRows.value.length - 1];
    if (!last || historyLoading.value) return;
    const generation = ++generations.history;
    historyLoading.value = true;
    try {
      const page = await trafficClient.list(historyQuery({ beforeSequence: last.sequence }));
      if (generation !== generations.history) return;
      const tail = historyRows.value[historyRows.value.length - 1]?.sequence ?? Infinity;
      // Appended in place: a copy of up to 100,000 rows per page is garbage the paging can't afford.
      historyRows.value.push(...page.items.filter((r) => r.sequence < tail).map(withOverrides));
      triggerRef(historyRows);
    } catch (reason) {
      if (generation === generations.history) fail(reason);
    } finally {
      if (generation === generations.history) historyLoading.value = false;
    }
  }

  function hideHistory() {
    generations.history++;
    historyOpen.value = false;
    historyRows.value = [];
    historyLoading.value = false;
    treeReloads.value++;
  }

  const shown = computed(() => (historyOpen.value ? [...rows.value, ...historyRows.value] : rows.value));

  function find(id: string): Row | undefined {
    return rows.value.find((r) => r.id === id) ?? historyRows.value.find((r) => r.id === id) ?? buffer.value.find((r) => r.id === id);
  }

  function recolour(ids: ReadonlySet<string>, colour: (row: Row) => string | undefined) {
    const map = (list: Row[]) => {
      let changed = false;
      const out = list.map((r) => {
        if (!ids.has(r.id)) return r;
        const c = colour(r);
        if (c === undefined || c === r.bookmark) return r;
        changed = true;
        return { ...r, bookmark: c };
      });
      return changed ? out : list;
    };
    rows.value = map(rows.value);
    historyRows.value = map(historyRows.value);
    buffer.value = map(buffer.value);
    const d = detail.value;
    if (d && ids.has(d.summary.id)) {
      const c = colour(d.summary);
      if (c !== undefined && c !== d.summary.bookmark) detail.value = { ...d, summary: { ...d.summary, bookmark: c } };
    }
  }

  async function setBookmark(ids: string[], colour: string) {
    const before = new Map<string, string>();
    for (const id of ids) {
      const row = find(id);
      if (row && row.bookmark !== colour) before.set(id, row.bookmark);
    }
    const changing = new Set(before.keys());
    if (!changing.size) return;
    if (filters.value.bookmarks.length) keptBookmarks.value = new Set([...keptBookmarks.value, ...changing]);
    recolour(changing, () => colour);
    try {
      const list = [...changing];
      if (list.length === 1) await trafficClient.setBookmark(list[0]!, colour);
      else await trafficClient.setBookmarkMany(list, colour);
    } catch (reason) {
      // Only rows that still show the new colour go back; a later choice stays.
      recolour(changing, (r) => (r.bookmark === colour ? before.get(r.id) : undefined));
      fail(reason);
    }
  }

  function deletable(row: Row): boolean {
    return row.state !== 'pending' && row.intervention !== 'paused';
  }

  async function remove(ids: string[]) {
    const list = ids.filter((id) => {
      const row = find(id);
      return !row || deletable(row);
    });
    if (!list.length) return;
    try {
      if (list.length === 1) await trafficClient.delete(list[0]!);
      else await trafficClient.deleteMany(list);
    } catch (reason) {
      if (failureOf(reason).code !== 'exchange-not-found') {
        fail(reason);
        return;
      }
    }
    const gone = new Set(list);
    if (selectedId.value && gone.has(selectedId.value)) {
      const order = shown.value;
      const at = order.findIndex((r) => r.id === selectedId.value);
      const next = order.slice(at + 1).find((r) => !gone.has(r.id)) ?? order.slice(0, Math.max(0, at)).reverse().find((r) => !gone.has(r.id));
      if (next) void select(next.id);
      else clearSelection();
    }
    const keep = (l: Row[]) => l.filter((r) => !gone.has(r.id));
    const liveGone = rows.value.length - keep(rows.value).length + buffer.value.length - keep(buffer.value).length;
    const historyGone = historyRows.value.length - keep(historyRows.value).length;
    rows.value = keep(rows.value);
    buffer.value = keep(buffer.value);
    historyRows.value = keep(historyRows.value);
    total.value = Math.max(0, total.value - liveGone);
    historyTotal.value = Math.max(0, historyTotal.value - historyGone);
    selectedIds.value = new Set([...selectedIds.value].filter((id) => !gone.has(id)));
    treeReloads.value++;
  }

  async function onPruned(event: { through: number; count: number }) {
    if (!(event.through > prunedThrough.value)) return;
    prunedThrough.value = event.through;
    const through = event.through;
    const stays = (r: Row) => r.bookmark !== '' || r.sequence > through;
    const droppedLive = rows.value.filter((r) => !stays(r)).length + buffer.value.filter((r) => !stays(r)).length;
    rows.value = rows.value.filter(stays);
    buffer.value = buffer.value.filter(stays);
    historyRows.value = historyRows.value.filter(stays);
    if (selectedId.value && !find(selectedId.value)) clearSelection();
    const generation = generations.list;
    try {
      if (boundary.value > 0) {
        const page = await trafficClient.list(historyQuery({ limit: 1 }));
        if (generation === generations.list) historyTotal.value = page.total;
      }
      const count =
        filtered.value || boundary.value > 0 ? (await trafficClient.list(liveQuery({ limit: 1 }))).total : await trafficClient.count();
      if (generation === generations.list) total.value = count;
    } catch {
      if (generation === generations.list) total.value = Math.max(0, total.value - droppedLive);
    }
    treeReloads.value++;
  }

  function onContractChanged(event: { embeddedJson?: { id: string; paths: string[] | null; total: number }[] | null }) {
    const marks = new Map<string, Overrides['embedded']>();
    for (const e of event.embeddedJson ?? []) {
      const value = { embeddedJson: e.paths ?? [], embeddedJsonTotal: e.total };
      overrides.set(e.id, { ...overrides.get(e.id), embedded: value });
      marks.set(e.id, value);
    }
    if (!marks.size) return;
    const apply = (l: Row[]) => l.map((r) => (marks.has(r.id) ? { ...r, ...marks.get(r.id) } : r));
    if (filters.value.marks.includes('embedded-json') || filters.value.hiddenMarks.includes('embedded-json')) {
      keptMarks.value = new Set([...keptMarks.value, ...[...marks.keys()].filter((id) => find(id))]);
    }
    rows.value = apply(rows.value);
    buffer.value = apply(buffer.value);
    historyRows.value = apply(historyRows.value);
    treeReloads.value++;
  }

  // ---- Selection -----------------------------------------------------------------------------

  async function loadDetail(id: string, showLoading = true) {
    const generation = ++generations.detail;
    if (showLoading) detailLoading.value = true;
    try {
      let value = await trafficClient.get(id);
      if (generation !== generations.detail) return;
      // The detail's summary may lack the stream totals the listed row carries.
      const row = find(id);
      if (row?.stream && !value.summary.stream) value = { ...value, summary: { ...value.summary, stream: row.stream } };
      // Nor does it carry the contract drift, which the body view marks.
      if (row && row.drift > 0 && !value.summary.driftPaths)
        value = { ...value, summary: { ...value.summary, drift: row.drift, driftEventId: row.driftEventId, driftPaths: row.driftPaths } };
      detail.value = value;
      if (value.summary.stream && showLoading) await loadMessages(id, true);
    } catch (reason) {
      if (generation !== generations.detail) return;
      detail.value = null;
      fail(reason);
    } finally {
      if (generation === generations.detail) detailLoading.value = false;
    }
  }

  async function select(id: string) {
    if (selectedId.value === id && detail.value) return;
    selectedId.value = id;
    selectedIds.value = new Set([id]);
    messages.value = [];
    messagesComplete.value = true;
    detail.value = null;
    await loadDetail(id);
  }

  function clearSelection() {
    generations.detail++;
    generations.messages++;
    selectedId.value = '';
    selectedIds.value = new Set();
    detail.value = null;
    detailLoading.value = false;
    messages.value = [];
    messagesComplete.value = true;
  }

  function mergeMessages(more: ExchangeMessageDTO[]) {
    const bySequence = new Map(messages.value.map((m) => [m.sequence, m]));
    for (const m of more) bySequence.set(m.sequence, m);
    messages.value = [...bySequence.values()].sort((a, b) => a.sequence - b.sequence);
  }

  async function loadMessages(id = selectedId.value, first = false) {
    if (!id) return;
    const generation = first ? ++generations.messages : generations.messages;
    const after = first ? 0 : (messages.value[messages.value.length - 1]?.sequence ?? 0);
    try {
      const page = await trafficClient.messages(id, after, MESSAGE_PAGE);
      if (generation !== generations.messages || id !== selectedId.value) return;
      mergeMessages(page);
      messagesComplete.value = page.length < MESSAGE_PAGE;
    } catch (reason) {
      if (generation === generations.messages) fail(reason);
    }
  }

  function onMessages(event: { exchangeId: string; messages: ExchangeMessageDTO[] | null }) {
    if (event.exchangeId === selectedId.value) mergeMessages(event.messages ?? []);
  }

  /** The totals of a stream that ended: into its row and, when shown, its detail. */
  function onStream(event: { exchangeId: string; stream: StreamDTO }) {
    const id = event.exchangeId;
    const withTotals = (r: Row) => (r.id === id ? { ...r, stream: event.stream } : r);
    if (rows.value.some((r) => r.id === id)) rows.value = rows.value.map(withTotals);
    if (historyRows.value.some((r) => r.id === id)) historyRows.value = historyRows.value.map(withTotals);
    const shown = detail.value;
    if (shown?.summary.id === id) detail.value = { ...shown, summary: withTotals(shown.summary) };
  }

  // ---- Filters -------------------------------------------------------------------------------

  function applyFilters(patch: Partial<Filters>) {
    filters.value = { ...filters.value, ...patch };
    void load();
    treeReloads.value++;
  }

  function typeSearch(text: string) {
    searchText.value = text;
    later('search', SEARCH_DELAY, () => applyFilters({ search: searchText.value }), true);
  }

  function resetFilters() {
    cancel('search');
    searchText.value = '';
    applyFilters({ search: '', statusClasses: [], marks: [], hiddenMarks: [], bookmarks: [], host: '', pathTemplate: '', pathExact: false, methods: [] });
  }

  // ---- Proxy ---------------------------------------------------------------------------------

  const readProxy = () => proxyStore.refresh();
  const startProxy = () => proxyStore.start().catch(fail);
  const stopProxy = () => proxyStore.stop().catch(fail);

  async function readCertificate() {
    const failure = await proxyStore.loadCertificate();
    if (failure && failure.code !== 'call-canceled') error.value = failure;
  }

  async function readCaptureRules() {
    try {
      captureRules.value = await proxyClient.captureRules();
    } catch (reason) {
      fail(reason);
    }
  }

  /** Saves the recording filter; the dialog shows its failure. */
  async function saveCaptureRules(value: CaptureRulesDTO) {
    captureRules.value = await proxyClient.setCaptureRules(value.mode === 'all' ? { mode: 'all', hosts: [] } : value);
    await readProxy();
  }

  // ---- Lifecycle -----------------------------------------------------------------------------

  function reset() {
    for (const kind of [...timers.keys()]) cancel(kind);
    for (const key of Object.keys(generations) as (keyof typeof generations)[]) generations[key]++;
    boundaryRequest = null;
    refreshAfterLoad = false;
    rows.value = [];
    total.value = 0;
    complete.value = false;
    loading.value = false;
    boundary.value = 0;
    boundaryKnown.value = false;
    buffer.value = [];
    overflow.value = false;
    paused.value = false;
    historyRows.value = [];
    historyTotal.value = 0;
    historyOpen.value = false;
    historyLoading.value = false;
    filters.value = emptyFilters();
    searchText.value = '';
    keptBookmarks.value = new Set();
    keptMarks.value = new Set();
    overrides.clear();
    prunedThrough.value = 0;
    clearSelection();
    captureRules.value = { mode: 'all', hosts: [] };
    error.value = null;
  }

  function attach(id: string) {
    workspace = id;
    reset();
    if (id) void readProxy();
  }

  /** Subscribes to the live events while the page is shown. */
  let mounted = 0;
  function subscribe(): () => void {
    mounted++;
    const stops = [
      on('proxy:exchanges', (data) => Array.isArray(data) && onExchanges(data)),
      on('proxy:messages', (data) => data && onMessages(data)),
      on('proxy:stream', (data) => data && onStream(data)),
      on('proxy:traffic-pruned', (event) => {
        if (event && (!event.workspaceId || event.workspaceId === workspace)) void onPruned(event);
      }),
      on('traffic:contract-changed', (data) => data && onContractChanged(data)),
    ];
    let poll: ReturnType<typeof setInterval> | undefined = setInterval(() => {
      if (proxy.value.running && captureRules.value.mode !== 'all') void readProxy();
    }, POLL_INTERVAL);
    return () => {
      mounted--;
      stops.forEach((stop) => stop());
      clearInterval(poll);
      poll = undefined;
      for (const kind of [...timers.keys()]) cancel(kind);
    };
  }

  // A stopped proxy sends nothing more: what the pause held is shown.
  watch(
    () => proxy.value.running,
    (running) => running || resume(),
  );

  function open() {
    void load();
    void readProxy();
    void readCertificate();
    void readCaptureRules();
  }

  registerScopedStore({ attach, load: () => void (mounted > 0 && open()) });
  // Deleting all traffic elsewhere (settings) leaves nothing of what this store holds.
  onTrafficCleared(() => {
    reset();
    if (mounted > 0) open();
  });

  return {
    rows, total, complete, loading, boundary, boundaryKnown, buffer, overflow, paused,
    historyRows, historyTotal, historyOpen, historyLoading, filters, searchText, keptBookmarks, keptMarks,
    prunedThrough, selectedId, selectedIds, detail, detailLoading, messages, messagesComplete,
    proxy, captureRules, error, treeReloads, timings,
    filtered, shownTotal, showDivider, shown,
    load, loadOlder, onExchanges, refresh, pause, resume, clearList, openHistory, moreHistory, hideHistory,
    setBookmark, remove, deletable, onPruned, onContractChanged, select, clearSelection, loadMessages, onMessages, onStream,
    applyFilters, typeSearch, resetFilters, readProxy, startProxy, stopProxy, readCertificate, readCaptureRules,
    saveCaptureRules, attach, reset, subscribe, open, find,
    dismissError: () => (error.value = null),
  };
});
