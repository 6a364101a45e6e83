// The traffic store: the live list and history (traffic-live-list), the selection with its detail
// and stream messages (traffic-selection), bookmarks, deletion, pruning and marks
// (traffic-row-edits), on the state they share (traffic-state). Here: the filters, the recording
// filter, and the store's life with the workspace and the page. The proxy's state is the proxy
// store's.

import { defineStore } from 'pinia';
import { computed, ref, watch } from 'vue';

import { proxyClient, type CaptureRulesDTO } from '../../bridge/clients/proxy';
import { on } from '../../bridge/events';
import { registerScopedStore } from '../../frame/scoped';
import { useProxyStore } from '../../stores/proxy';
import { onTrafficCleared } from '../../stores/traffic-clear';
import { emptyFilters, type Filters } from './filters';
import { POLL_INTERVAL, SEARCH_DELAY } from './traffic-limits';
import { createEndpointTree } from './traffic-endpoint-tree';
import { createLiveList } from './traffic-live-list';
import { createRowEdits } from './traffic-row-edits';
import { createSelection } from './traffic-selection';
import { createTrafficState } from './traffic-state';

export * from './traffic-limits';

export const useTrafficStore = defineStore('traffic', () => {
  const s = createTrafficState();
  const selection = createSelection(s);
  const list = createLiveList(s, selection);
  const edits = createRowEdits(s, selection, list);
  const proxyStore = useProxyStore();
  const proxy = computed(() => proxyStore.current);
  const captureRules = ref<CaptureRulesDTO>({ mode: 'all', hosts: [] });
  const searchText = ref('');
  let workspace = '';
  const tree = createEndpointTree(s, applyFilters);

  // ---- Filters -------------------------------------------------------------------------------

  function applyFilters(patch: Partial<Filters>) {
    s.filters.value = { ...s.filters.value, ...patch };
    tree.dropStaleSelection();
    void list.load();
    s.treeReloads.value++;
  }

  function typeSearch(text: string) {
    searchText.value = text;
    s.later('search', SEARCH_DELAY, () => applyFilters({ search: searchText.value }), true);
  }

  function resetFilters() {
    s.cancel('search');
    searchText.value = '';
    applyFilters({ search: '', statusClasses: [], marks: [], hiddenMarks: [], bookmarks: [], host: '', pathTemplate: '', pathExact: false, methods: [] });
  }

  // ---- Proxy and the recording filter --------------------------------------------------------

  const readProxy = () => proxyStore.refresh();
  const startProxy = () => proxyStore.start().catch(s.fail);
  const stopProxy = () => proxyStore.stop().catch(s.fail);

  async function readCertificate() {
    const failure = await proxyStore.loadCertificate();
    if (failure && failure.code !== 'call-canceled') s.error.value = failure;
  }

  async function readCaptureRules() {
    try {
      captureRules.value = await proxyClient.captureRules();
    } catch (reason) {
      s.fail(reason);
    }
  }

  /** Saves the recording filter; the dialog shows its failure. */
  async function saveCaptureRules(value: CaptureRulesDTO) {
    captureRules.value = await proxyClient.setCaptureRules(value.mode === 'all' ? { mode: 'all', hosts: [] } : value);
    await readProxy();
  }

  // A stopped proxy sends nothing more: what the pause held is shown.
  // The tree follows what changes the table, while the page is shown.
  watch(s.treeReloads, () => mounted > 0 && tree.reloadTree());

  watch(
    () => proxy.value.running,
    (running) => running || list.resume(),
  );

  // ---- Lifecycle -----------------------------------------------------------------------------

  function reset() {
    s.cancelAll();
    for (const key of Object.keys(s.generations) as (keyof typeof s.generations)[]) s.generations[key]++;
    list.forget();
    s.rows.value = [];
    s.total.value = 0;
    s.complete.value = false;
    s.loading.value = false;
    s.boundary.value = 0;
    s.boundaryKnown.value = false;
    s.buffer.value = [];
    s.overflow.value = false;
    s.paused.value = false;
    s.historyRows.value = [];
    s.historyTotal.value = 0;
    s.historyOpen.value = false;
    s.historyLoading.value = false;
    s.filters.value = emptyFilters();
    searchText.value = '';
    s.keptBookmarks.value = new Set();
    s.keptMarks.value = new Set();
    s.overrides.clear();
    s.prunedThrough.value = 0;
    selection.clearSelection();
    tree.resetTree();
    captureRules.value = { mode: 'all', hosts: [] };
    s.error.value = null;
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
      on('proxy:exchanges', (data) => Array.isArray(data) && list.onExchanges(data)),
      on('proxy:messages', (data) => data && selection.onMessages(data)),
      on('proxy:stream', (data) => data && selection.onStream(data)),
      on('proxy:traffic-pruned', (event) => {
        if (event && (!event.workspaceId || event.workspaceId === workspace)) void edits.onPruned(event);
      }),
      on('traffic:contract-changed', (data) => data && edits.onContractChanged(data)),
      // Monitors made, changed or removed change the tree's monitor badges.
      on('monitoring:update', (data) => {
        if (data?.monitorsChanged === true && data.workspaceId === workspace) s.treeReloads.value++;
      }),
    ];
    // Nothing announces the exchanges the recording filter passes by: their count is read.
    let poll: ReturnType<typeof setInterval> | undefined = setInterval(() => {
      if (proxy.value.running && captureRules.value.mode !== 'all') void readProxy();
    }, POLL_INTERVAL);
    return () => {
      mounted--;
      stops.forEach((stop) => stop());
      clearInterval(poll);
      poll = undefined;
      s.cancelAll();
    };
  }

  function open() {
    void list.load();
    tree.reloadTree();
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

  const { rows, total, complete, loading, boundary, boundaryKnown, buffer, overflow, paused } = s;
  const { historyRows, historyTotal, historyOpen, historyLoading, filters, keptBookmarks, keptMarks } = s;
  const { prunedThrough, error, treeReloads, find } = s;
  return {
    rows, total, complete, loading, boundary, boundaryKnown, buffer, overflow, paused,
    historyRows, historyTotal, historyOpen, historyLoading, filters, searchText, keptBookmarks, keptMarks,
    prunedThrough, proxy, captureRules, error, treeReloads, find,
    ...selection, ...list, ...edits, ...tree,
    applyFilters, typeSearch, resetFilters, readProxy, startProxy, stopProxy, readCertificate, readCaptureRules,
    saveCaptureRules, attach, reset, subscribe, open,
    dismissError: () => (error.value = null),
  };
});
