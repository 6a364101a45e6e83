// The monitoring page's store, on the workspace's monitors that the whole program shares
// (stores/monitors): here the selected monitor's detail with its beat list, strip and statistics,
// and the check runs; the stand comparison (checks/stand-diff); the catalogue's changes from the
// page: the editor, saving, deleting and moving (catalogue/editing) and the folders with their
// stands (catalogue/folders). Detail answers are checked against the selection they were asked for.

import { defineStore, storeToRefs } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';

import { monitoringClient, type BeatDTO, type MonitorDTO, type MonitorStateDTO, type MonitorStatsDTO } from '../../bridge/clients/monitoring';
import { latest } from '../../ruvel/latest';
import { MONITORS_FOLDER, useMonitorsStore } from '../../stores/monitors';
import { useMonitorEditing } from './catalogue/editing';
import { monitoringFolders } from './catalogue/folders';
import { PAGE_SIZE, TIMELINE_LIMIT, acceptHeld, appendPage, applyShownUpdate, nextBefore, type ShownBeats } from './checks/model';
import { monitoringStandDiff } from './checks/stand-diff';

export { MONITORS_FOLDER, OVERVIEW_DELAY, SECTION_KEY, TREE_DELAY, type Section } from '../../stores/monitors';
export const STATS_DELAY = 5000;
// A check publishes its target's state twice (checking, then checked): one comparison follows.
export const STAND_DIFF_DELAY = 700;

export type Range = 'hour' | 'day' | 'week' | 'month';

export interface RunTotals {
  total: number;
  up: number;
  degraded: number;
  down: number;
  /** Failed, but not down yet: a retry decides. */
  pending: number;
}

const RUN_STATUSES = new Set(['up', 'degraded', 'down', 'pending']);

/**
 * The run's beats as their targets stand now: a live state checked since the run replaces the
 * run's status ("unstable" counts as up), so a pending retry that went down counts as down.
 */
export function runNow(beats: BeatDTO[], states: Record<string, MonitorStateDTO>): BeatDTO[] {
  return beats.map((beat) => {
    const state = states[beat.monitorId];
    if (!state || Date.parse(state.checkedAt) < Date.parse(beat.at)) return beat;
    const status = state.status === 'unstable' ? 'up' : state.status;
    return RUN_STATUSES.has(status) ? { ...beat, status } : beat;
  });
}

export function totalsOf(beats: BeatDTO[]): RunTotals {
  const totals = { total: beats.length, up: 0, degraded: 0, down: 0, pending: 0 };
  for (const b of beats) {
    if (b.status === 'up') totals.up++;
    else if (b.status === 'degraded') {
      totals.up++;
      totals.degraded++;
    } else if (b.status === 'down') totals.down++;
    else if (b.status === 'pending') totals.pending++;
  }
  return totals;
}

export const useMonitoringStore = defineStore('monitoring', () => {
  const shared = useMonitorsStore();
  const refs = storeToRefs(shared);
  const { tree, states, recent, expanded, selectedMonitor, selectedTarget, monitors } = refs;
  const { scope, attempt, fail, schedule, select, loadTree } = shared;

  const monitor = ref<MonitorDTO | null>(null);
  const stats = shallowRef<MonitorStatsDTO | null>(null);
  const range = ref<Range>('day');
  const beats = shallowRef<BeatDTO[]>([]);
  const timeline = shallowRef<BeatDTO[]>([]);
  const beatsExhausted = ref(false);
  const beatsLoading = ref(false);
  const beatsFailed = ref(false);
  const changedOnly = ref(false);
  const running = ref('');
  /** The last check run's beats: its line lives with the view it was started from. */
  const runBeats = shallowRef<BeatDTO[] | null>(null);
  const lastRun = computed<RunTotals | null>(() => (runBeats.value ? totalsOf(runNow(runBeats.value, states.value)) : null));
  const removedOnDisk = ref(false);

  // Each selection is a generation of its own: every load of the detail keeps its check.
  const selections = latest();
  let selection = selections();
  const beatPages = latest();
  const statsLoads = latest();

  const selectedNode = computed(() => monitors.value.find((m) => m.id === selectedMonitor.value) ?? null);
  /** The environment of the shown target: a stand's, or empty for the monitor's own run. */
  const shownEnvironment = computed(() => {
    const known = states.value[selectedTarget.value];
    if (known) return known.environmentId;
    const prefix = `${selectedMonitor.value}~`;
    return selectedTarget.value.startsWith(prefix) ? selectedTarget.value.slice(prefix.length) : '';
  });

  function clearDetail() {
    selection = selections();
    standDiffs.clearStandDiff();
    monitor.value = null;
    stats.value = null;
    beats.value = [];
    timeline.value = [];
    beatsExhausted.value = false;
    beatsFailed.value = false;
    removedOnDisk.value = false;
    runBeats.value = null;
  }

  function reset() {
    clearDetail();
    running.value = '';
  }

  // --- the detail of the selection and its paging ---

  async function show(id: string) {
    const ticket = selection;
    // The detail lives on the tree node and the beats; the stored monitor only adds to it.
    const read = monitoringClient.get(id).then(
      (m) => {
        if (ticket() && m) monitor.value = m;
      },
      () => undefined,
    );
    await Promise.all([read, firstPage(), standDiffs.loadStandDiff()]);
    if (ticket()) void loadStats();
  }

  function selectTarget(target: string) {
    if (target === selectedTarget.value) return;
    const id = selectedMonitor.value;
    const keep = monitor.value;
    void select(id, target).then(() => {
      if (!monitor.value) monitor.value = keep;
    });
  }

  const page = (before: number) =>
    (changedOnly.value ? monitoringClient.changedBeats : monitoringClient.beats)(selectedTarget.value, before, PAGE_SIZE);

  async function firstPage() {
    const ticket = selection;
    const request = beatPages();
    beatsLoading.value = true;
    beatsFailed.value = false;
    try {
      const first = await page(0);
      if (!ticket() || !request()) return;
      const rows = appendPage([], first);
      beats.value = rows.rows;
      beatsExhausted.value = rows.ended;
      if (!changedOnly.value || timeline.value.length === 0) {
        timeline.value = changedOnly.value ? [] : first.slice(0, TIMELINE_LIMIT);
      }
    } catch (reason) {
      if (ticket() && request()) {
        beatsFailed.value = true;
        fail(reason);
      }
    } finally {
      if (request()) beatsLoading.value = false;
    }
  }

  async function loadMore() {
    if (beatsExhausted.value || beatsLoading.value || !selectedTarget.value) return;
    if (!beats.value.length) return firstPage();
    const ticket = selection;
    const request = beatPages();
    beatsLoading.value = true;
    beatsFailed.value = false;
    try {
      const next = await page(nextBefore(beats.value));
      if (!ticket() || !request()) return;
      const rows = appendPage(beats.value, next);
      beats.value = rows.rows;
      beatsExhausted.value = rows.ended;
    } catch (reason) {
      if (ticket() && request()) {
        beatsFailed.value = true;
        fail(reason);
      }
    } finally {
      if (request()) beatsLoading.value = false;
    }
  }

  async function setChangedOnly(value: boolean) {
    if (changedOnly.value === value) return;
    changedOnly.value = value;
    beats.value = [];
    beatsExhausted.value = false;
    await firstPage();
  }

  async function loadStats() {
    const target = selectedTarget.value;
    if (!target) return;
    const ticket = selection;
    const load = statsLoads();
    try {
      const next = await monitoringClient.stats(target, range.value);
      if (ticket() && load()) stats.value = next;
    } catch {
      // Statistics are a later addition of the core; the beats still show without them.
    }
  }

  function setRange(value: Range) {
    range.value = value;
    void loadStats();
  }

  // --- live updates and file changes of the shown monitor ---

  function update(stateList: MonitorStateDTO[], dropped: number[], fresh: BeatDTO[]) {
    const view: ShownBeats = { target: selectedTarget.value, changedOnly: changedOnly.value, beats: beats.value, timeline: timeline.value };
    const wasDown = timeline.value[0]?.status === 'down';
    const shownBeats = applyShownUpdate(view, dropped, fresh);
    beats.value = view.beats;
    timeline.value = view.timeline;
    const shownState = stateList.find((s) => s.id === selectedTarget.value);
    if (shownState?.standsDiffer) schedule('stand-diff', STAND_DIFF_DELAY, () => void standDiffs.loadStandDiff());
    else if (shownState) standDiffs.clearStandDiff();
    // The check that goes down opens an incident and the one that comes back closes it: the list
    // shows it at once.
    if (shownBeats && (timeline.value[0]?.status === 'down') !== wasDown) void loadStats();
    else if (shownBeats) schedule('stats', STATS_DELAY, () => void loadStats());
  }

  async function filesChanged(paths: string[]) {
    const id = selectedMonitor.value;
    const shownCopy = monitor.value;
    if (!id) return;
    if (!monitors.value.some((m) => m.id === id)) {
      removedOnDisk.value = true;
      return;
    }
    if (!shownCopy) return;
    const folder = [MONITORS_FOLDER, shownCopy.folder].filter(Boolean).join('/');
    if (!paths.some((p) => p === folder || p.startsWith(`${folder}/`))) return;
    const ticket = selection;
    const fresh = await attempt(() => monitoringClient.get(id));
    if (fresh && ticket() && fresh.revision !== monitor.value?.revision) monitor.value = fresh;
  }

  // --- actions ---

  function dismissRemoved() {
    if (removedOnDisk.value) void select('');
  }

  function toggleFolder(id: string) {
    const next = new Set(expanded.value);
    if (!next.delete(id)) next.add(id);
    expanded.value = next;
  }

  /** The run's beats go into the page at once, once: the event that brings them again merges nothing. */
  function ran(result: BeatDTO[], ticket: () => boolean) {
    if (ticket()) runBeats.value = result;
    shared.onUpdate({ workspaceId: scope(), beats: result, states: [], dropped: [] }, true);
  }

  async function checkTarget(target: string) {
    if (running.value || !target) return;
    running.value = target;
    const ticket = selection;
    const result = await attempt(() => monitoringClient.checkNow([target]));
    running.value = '';
    if (result) ran(result, ticket);
  }

  async function checkAll() {
    if (running.value) return;
    running.value = 'all';
    const ticket = selection;
    const result = await attempt(() => monitoringClient.checkNow(monitors.value.map((m) => m.id)));
    running.value = '';
    if (result) ran(result, ticket);
  }

  async function setPaused(paused: boolean) {
    const id = selectedMonitor.value;
    if (!id) return;
    const done = await attempt(() => monitoringClient.setPaused([id], paused).then(() => true));
    if (!done) return;
    if (monitor.value?.id === id) monitor.value = { ...monitor.value, paused };
    await attempt(loadTree);
  }

  async function acceptShape() {
    const target = selectedTarget.value;
    if (!target) return false;
    const done = await attempt(() => monitoringClient.acceptShape(target).then(() => true));
    if (!done || target !== selectedTarget.value) return false;
    const now = new Date().toISOString();
    beats.value = acceptHeld(beats.value, target, now);
    timeline.value = acceptHeld(timeline.value, target, now);
    recent.value = { ...recent.value, [target]: acceptHeld(recent.value[target] ?? [], target, now) };
    const state = states.value[target];
    if (state?.shape === 'changed') states.value = { ...states.value, [target]: { ...state, shape: 'matches' } };
    return true;
  }

  const standDiffs = monitoringStandDiff({ scope, selection: () => selection, shownState: () => states.value[selectedTarget.value] ?? null, fail });
  const editing = useMonitorEditing({ scope, states, recent, selectedMonitor, loadTree, select, expandTo: shared.expandTo, fail });
  const folders = monitoringFolders({
    scope, tree, expanded, monitor, running, runBeats, selectedMonitor, attempt, loadTree, loadEnvironmentNames: shared.loadEnvironmentNames,
    load: shared.reloadCatalogue, onUpdate: shared.onUpdate,
  });

  shared.connectPage({ reset, leave: clearDetail, show, update, filesChanged });
  // Another folder's summary, or none, is another screen: the last run's line goes.
  watch(folders.openedFolder, () => (runBeats.value = null));

  return {
    ...refs,
    monitor, stats, range, beats, timeline, beatsExhausted, beatsLoading, beatsFailed, changedOnly, running, lastRun, removedOnDisk,
    selectedNode, shownEnvironment,
    attach: shared.attach, load: shared.load, select, selectTarget, loadMore, setChangedOnly, setRange, onUpdate: shared.onUpdate,
    onMonitorFiles: shared.onMonitorFiles, toggleFolder, checkTarget, checkAll, setPaused, dismissRemoved, acceptShape,
    setSection: shared.setSection, targets: shared.targets, shown: shared.shown, dismissError: shared.dismissError, standName: shared.standName,
    dismissWithheld: shared.dismissWithheld, fromCollection: shared.fromCollection, fromRequest: shared.fromRequest,
    fromChain: shared.fromChain, fromCollectionFolder: shared.fromCollectionFolder, planFromTraffic: shared.planFromTraffic,
    fromTraffic: shared.fromTraffic, openMonitor: shared.openMonitor, fromExchange: shared.fromExchange, focusMonitor: shared.focusMonitor,
    ...editing,
    ...folders,
    standDiff: standDiffs.standDiff,
  };
});
