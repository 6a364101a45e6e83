// The uptime monitors of the open workspace: tree, live states and recent beats, the selected
// monitor with its beat list, strip and statistics, and the check runs. Every answer is checked
// against the workspace, and detail answers against the selection's sequence number; the reload
// timers are single-shot with one pending each and die with the workspace.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';

import { failureOf, failureTitle } from '../bridge/errors';
import { on } from '../bridge/events';
import {
  monitoringClient,
  normalizeBeats,
  normalizeState,
  type BeatDTO,
  type MonitorDTO,
  type MonitorNodeDTO,
  type MonitorStateDTO,
  type MonitorStatsDTO,
} from '../bridge/clients/monitoring';
import { clientClient, type VariableDTO } from '../bridge/clients/client';
import { onFilesChanged } from '../frame/reloads';
import { registerScopedStore } from '../frame/scoped';
import { readJson, writeJson } from '../frame/storage';
import {
  BEATS_LIMIT,
  PAGE_SIZE,
  RECENT_LIMIT,
  TIMELINE_LIMIT,
  acceptHeld,
  appendPage,
  applyUpdate,
  defaultTarget,
  exhaustedAfter,
  groupByMonitor,
  monitorsIn,
  shownState,
  targetsOf,
  type LiveView,
} from './monitoring-model';
import { useMonitorEditing } from './monitoring-editing';
import { monitoringFolders } from './monitoring-folders';
import { monitoringCreate } from './monitoring-create';
import { monitoringFocus } from './monitoring-focus';
import { monitoringStandDiff } from './monitoring-stand-diff';
import { useWorkspaceStore } from './workspace';

export const SECTION_KEY = 'varnholt.monitoring.section';
export const STATS_DELAY = 5000;
export const OVERVIEW_DELAY = 5000;
export const TREE_DELAY = 700;
// A check publishes its target's state twice (checking, then checked): one comparison follows.
export const STAND_DIFF_DELAY = 700;
export const MONITORS_FOLDER = 'monitors/uptime';

export type Section = 'uptime' | 'certs';
export type Range = 'hour' | 'day' | 'week' | 'month';

export interface RunTotals {
  total: number;
  up: number;
  degraded: number;
  down: number;
  /** Failed, but not down yet: a retry decides. */
  pending: number;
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

const isSection = (v: unknown): v is Section => v === 'uptime' || v === 'certs';

export const useMonitoringStore = defineStore('monitoring', () => {
  const workspace = useWorkspaceStore();

  const tree = ref<MonitorNodeDTO[]>([]);
  const loading = ref(false);
  const loaded = ref(false);
  // The large tables are replaced whole, never changed in place: shallow refs spare the page a
  // reactive copy of every state and beat of hundreds of monitors on each update.
  const states = shallowRef<Record<string, MonitorStateDTO>>({});
  const recent = shallowRef<Record<string, BeatDTO[]>>({});
  const uptime = shallowRef<Record<string, number>>({});
  const latency = shallowRef<Record<string, number>>({});
  const expanded = ref(new Set<string>());
  const selectedMonitor = ref('');
  const selectedTarget = ref('');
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
  const lastRun = ref<RunTotals | null>(null);
  const section = ref<Section>('uptime');
  const removedOnDisk = ref(false);
  const pulse = ref(0);
  const error = ref('');
  const errorTitle = ref('');
  const environmentNames = ref<Record<string, string>>({});
  // The stands' variables for the shown address, secret values left out: the page never shows them.
  const environmentVariables = shallowRef<Record<string, VariableDTO[]>>({});

  let workspaceId = '';
  let selection = 0;
  let treeLoads = 0;
  let beatPages = 0;
  let statsLoads = 0;
  let environmentsAsked = false;
  const timers = new Map<string, ReturnType<typeof setTimeout>>();

  const byMonitor = computed(() => groupByMonitor(states.value));
  const monitors = computed(() => monitorsIn(tree.value));
  const selectedNode = computed(() => monitors.value.find((m) => m.id === selectedMonitor.value) ?? null);
  /** The environment of the shown target: a stand's, or empty for the monitor's own run. */
  const shownEnvironment = computed(() => {
    const known = states.value[selectedTarget.value];
    if (known) return known.environmentId;
    const prefix = `${selectedMonitor.value}~`;
    return selectedTarget.value.startsWith(prefix) ? selectedTarget.value.slice(prefix.length) : '';
  });
  /** Monitors whose shown state is down; a paused one never counts. */
  const downCount = computed(() => monitors.value.filter((m) => shown(m).status === 'down').length);

  function targets(node: Pick<MonitorNodeDTO, 'id' | 'stands'>) {
    return targetsOf(node, byMonitor.value);
  }
  /** The shown state; before any state arrived, the newest beat of the monitor's own target. */
  function shown(node: MonitorNodeDTO) {
    const result = shownState(targets(node), node.paused);
    if (!result.target && !node.paused) {
      const newest = recent.value[node.id]?.[0];
      if (newest) result.status = newest.status;
    }
    return result;
  }

  function fail(reason: unknown) {
    const failure = failureOf(reason);
    error.value = failure.message;
    errorTitle.value = failureTitle(failure);
  }
  function dismissError() {
    error.value = '';
    errorTitle.value = '';
  }

  function schedule(name: string, delay: number, work: () => void) {
    if (timers.has(name)) return;
    timers.set(
      name,
      setTimeout(() => {
        timers.delete(name);
        work();
      }, delay),
    );
  }
  function cancelTimers() {
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  }

  async function attempt<T>(work: () => Promise<T>): Promise<T | null> {
    const scope = workspaceId;
    try {
      const result = await work();
      return scope === workspaceId ? result : null;
    } catch (reason) {
      if (scope === workspaceId) fail(reason);
      return null;
    }
  }

  function clearDetail() {
    selection++;
    standDiffs.clearStandDiff();
    monitor.value = null;
    stats.value = null;
    beats.value = [];
    timeline.value = [];
    beatsExhausted.value = false;
    beatsFailed.value = false;
    removedOnDisk.value = false;
  }

  function attach(id: string) {
    if (id === workspaceId) return;
    cancelTimers();
    workspaceId = id;
    treeLoads++;
    tree.value = [];
    states.value = {};
    recent.value = {};
    uptime.value = {};
    latency.value = {};
    expanded.value = new Set();
    selectedMonitor.value = '';
    selectedTarget.value = '';
    clearDetail();
    running.value = '';
    lastRun.value = null;
    loaded.value = false;
    environmentNames.value = {};
    environmentVariables.value = {};
    environmentsAsked = false;
    dismissError();
    section.value = id ? readJson(`${SECTION_KEY}.${id}`, 'uptime' as Section, isSection) : 'uptime';
  }

  function setSection(value: Section) {
    section.value = value;
    if (workspaceId) writeJson(`${SECTION_KEY}.${workspaceId}`, value);
  }

  /** A file change keeps a vanished selection to say it was deleted on disk. */
  async function loadTree(deselectMissing = true) {
    const load = ++treeLoads;
    const scope = workspaceId;
    const nodes = await monitoringClient.tree();
    if (load !== treeLoads || scope !== workspaceId) return false;
    tree.value = nodes;
    // Stands may come with any reload (saved elsewhere, or by hand): their names and variables with them.
    if (!environmentsAsked && monitors.value.some((m) => m.stands.length)) void loadEnvironmentNames();
    if (deselectMissing && selectedMonitor.value && !monitors.value.some((m) => m.id === selectedMonitor.value)) void select('');
    return true;
  }

  /** The overview may be missing from an older core: the page then lives on events and beats. */
  async function loadOverview(onlyFigures = false) {
    const scope = workspaceId;
    let overview;
    try {
      // The figures come with every overview: one recent beat a target is the least it sends.
      overview = await monitoringClient.overview(onlyFigures ? 1 : RECENT_LIMIT);
    } catch {
      return;
    }
    if (scope !== workspaceId) return;
    uptime.value = overview.uptime;
    latency.value = overview.latency;
    if (onlyFigures) return;
    states.value = Object.fromEntries(overview.states.map((s) => [s.id, s]));
    recent.value = overview.recent;
  }

  async function load() {
    if (!workspaceId) return;
    loading.value = true;
    environmentsAsked = false;
    await attempt(() => Promise.all([loadTree(), loadOverview()]));
    loading.value = false;
    loaded.value = true;
  }

  async function loadEnvironmentNames() {
    environmentsAsked = true;
    const scope = workspaceId;
    try {
      const environments = await clientClient.environments();
      if (scope !== workspaceId) return;
      environmentNames.value = Object.fromEntries(environments.map((e) => [e.id, e.name]));
      environmentVariables.value = Object.fromEntries(
        environments.map((e) => [e.id, e.variables.map((v) => (v.secret ? { ...v, value: '' } : v))]),
      );
    } catch {
      // Without names the stands show their environment ids.
    }
  }

  const standName = (environmentId: string) => environmentNames.value[environmentId] || environmentId;

  // --- selection and paging ---

  async function select(id: string, target = '') {
    clearDetail();
    selectedMonitor.value = id;
    selectedTarget.value = '';
    if (!id) return;
    const node = monitors.value.find((m) => m.id === id);
    const list = node ? targets(node) : [];
    selectedTarget.value = target || (node ? defaultTarget(list, shown(node)) : '') || id;
    const ticket = selection;
    // The detail lives on the tree node and the beats; the stored monitor only adds to it.
    const read = monitoringClient.get(id).then(
      (m) => {
        if (ticket === selection && m) monitor.value = m;
      },
      () => undefined,
    );
    await Promise.all([read, firstPage(), standDiffs.loadStandDiff()]);
    if (ticket === selection) void loadStats();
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
    const request = ++beatPages;
    beatsLoading.value = true;
    beatsFailed.value = false;
    try {
      const first = await page(0);
      if (ticket !== selection || request !== beatPages) return;
      beats.value = first.slice(0, BEATS_LIMIT);
      beatsExhausted.value = exhaustedAfter(first, beats.value);
      if (!changedOnly.value || timeline.value.length === 0) {
        timeline.value = changedOnly.value ? [] : first.slice(0, TIMELINE_LIMIT);
      }
    } catch (reason) {
      if (ticket === selection && request === beatPages) {
        beatsFailed.value = true;
        fail(reason);
      }
    } finally {
      if (request === beatPages) beatsLoading.value = false;
    }
  }

  async function loadMore() {
    if (beatsExhausted.value || beatsLoading.value || !selectedTarget.value) return;
    const last = beats.value[beats.value.length - 1];
    if (!last) return firstPage();
    const ticket = selection;
    const request = ++beatPages;
    beatsLoading.value = true;
    beatsFailed.value = false;
    try {
      const next = await page(last.id);
      if (ticket !== selection || request !== beatPages) return;
      beats.value = appendPage(beats.value, next);
      beatsExhausted.value = exhaustedAfter(next, beats.value);
    } catch (reason) {
      if (ticket === selection && request === beatPages) {
        beatsFailed.value = true;
        fail(reason);
      }
    } finally {
      if (request === beatPages) beatsLoading.value = false;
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
    const load = ++statsLoads;
    try {
      const next = await monitoringClient.stats(target, range.value);
      if (ticket === selection && load === statsLoads) stats.value = next;
    } catch {
      // Statistics are a later addition of the core; the beats still show without them.
    }
  }

  function setRange(value: Range) {
    range.value = value;
    void loadStats();
  }

  // --- live updates ---

  function onUpdate(data: unknown) {
    if (!data || typeof data !== 'object') return;
    const event = data as Record<string, unknown>;
    if (!workspaceId || event.workspaceId !== workspaceId) return;
    const view: LiveView = {
      states: states.value,
      recent: recent.value,
      latency: latency.value,
      target: selectedTarget.value,
      changedOnly: changedOnly.value,
      beats: beats.value,
      timeline: timeline.value,
    };
    const dropped = Array.isArray(event.dropped) ? event.dropped.filter((d): d is number => typeof d === 'number') : [];
    const stateList = Array.isArray(event.states) ? event.states.map(normalizeState) : [];
    const wasDown = timeline.value[0]?.status === 'down';
    const effects = applyUpdate(view, stateList, dropped, normalizeBeats(event.beats));
    states.value = view.states;
    recent.value = view.recent;
    latency.value = view.latency;
    beats.value = view.beats;
    timeline.value = view.timeline;
    const shownState = stateList.find((s) => s.id === selectedTarget.value);
    if (shownState?.standsDiffer) schedule('stand-diff', STAND_DIFF_DELAY, () => void standDiffs.loadStandDiff());
    else if (shownState) standDiffs.clearStandDiff();
    // The check that goes down opens an incident and the one that comes back closes it: the list
    // shows it at once.
    if (effects.shownBeats && (timeline.value[0]?.status === 'down') !== wasDown) void loadStats();
    else if (effects.shownBeats) schedule('stats', STATS_DELAY, () => void loadStats());
    if (effects.beats) {
      pulse.value++;
      schedule('overview', OVERVIEW_DELAY, () => void loadOverview(true));
    }
    if (event.monitorsChanged === true) schedule('tree', TREE_DELAY, () => void attempt(loadTree));
  }

  async function onMonitorFiles(paths: string[]) {
    if (!workspaceId || !loaded.value) return;
    await attempt(() => Promise.all([loadTree(false), loadOverview()]));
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
    if (fresh && ticket === selection && fresh.revision !== monitor.value?.revision) monitor.value = fresh;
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

  async function checkTarget(target: string) {
    if (running.value || !target) return;
    running.value = target;
    const result = await attempt(() => monitoringClient.checkNow([target]));
    running.value = '';
    if (!result) return;
    lastRun.value = totalsOf(result);
    // The event brings the same beats; merging them here shows them at once, once.
    onUpdate({ workspaceId, beats: result, states: [], dropped: [] });
  }

  async function checkAll() {
    if (running.value) return;
    running.value = 'all';
    const result = await attempt(() => monitoringClient.checkNow(monitors.value.map((m) => m.id)));
    running.value = '';
    if (!result) return;
    lastRun.value = totalsOf(result);
    onUpdate({ workspaceId, beats: result, states: [], dropped: [] });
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

  const standDiffs = monitoringStandDiff({ scope: () => workspaceId, ticket: () => selection, shownState: () => states.value[selectedTarget.value] ?? null, fail });
  const editing = useMonitorEditing({ scope: () => workspaceId, states, recent, expanded, selectedMonitor, loadTree, select, showUptime: () => setSection('uptime'), fail });
  const folders = monitoringFolders({ scope: () => workspaceId, tree, expanded, monitor, running, lastRun, selectedMonitor, attempt, loadTree, loadEnvironmentNames, load, onUpdate, totalsOf });
  const focus = monitoringFocus({ tree, loaded, states, expanded, scope: () => workspaceId, select, showUptime: () => setSection('uptime') });
  const create = monitoringCreate({ tree, expanded, attempt, reload: load, select, showUptime: () => setSection('uptime'), scope: () => workspace.current?.id ?? '' });

  attach(workspace.current?.id ?? '');
  registerScopedStore({ attach, load });
  on('monitoring:update', onUpdate);
  onFilesChanged('monitors', (paths) => void onMonitorFiles(paths.length ? paths : [MONITORS_FOLDER]));
  onFilesChanged('environments', () => {
    if (loaded.value && monitors.value.some((m) => m.stands.length)) void loadEnvironmentNames();
  });

  return {
    tree, loading, loaded, states, recent, uptime, latency, expanded, selectedMonitor, selectedTarget, monitor, stats, range,
    beats, timeline, beatsExhausted, beatsLoading, beatsFailed, changedOnly, running, lastRun, section, removedOnDisk, pulse,
    error, errorTitle, monitors, selectedNode, downCount, environmentNames, environmentVariables, shownEnvironment, standName,
    attach, load, select, selectTarget, loadMore, setChangedOnly, setRange, onUpdate, onMonitorFiles, toggleFolder,
    checkTarget, checkAll, setPaused, dismissRemoved, acceptShape, setSection, targets, shown, dismissError,
    ...editing,
    ...folders,
    ...create,
    standDiff: standDiffs.standDiff,
    focusMonitor: focus.focusMonitor,
  };
});
