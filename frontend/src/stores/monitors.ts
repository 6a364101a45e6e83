// The uptime monitors of the open workspace as the whole program sees them: the tree, the live
// states, recent beats and figures, the selection, the section shown, and the monitors made from
// other pages or pointed at by a notification. The frame counts what is down here; the monitoring
// page's store builds its detail, catalogue changes and check runs on it and connects itself, so
// that a selection made anywhere shows its detail there. Every answer is checked against the
// workspace; the reload timers are single-shot with one pending each and die with the workspace.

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
} from '../bridge/clients/monitoring';
import { clientClient, type VariableDTO } from '../bridge/clients/client';
import { onFilesChanged } from '../frame/reloads';
import { registerScopedStore } from '../frame/scoped';
import { readJson, writeJson } from '../frame/storage';
import { latest } from '../ruvel/latest';
import { folderKeys } from './folder-keys';
import { RECENT_LIMIT, applyUpdates, defaultTarget, groupByMonitor, monitorsIn, shownState, targetsOf, type LiveTables, type LiveUpdate } from './monitoring-model';
import { monitoringCreate } from './monitoring-create';
import { monitoringFocus } from './monitoring-focus';
import { useWorkspaceStore } from './workspace';

export const SECTION_KEY = 'varnholt.monitoring.section';
export const OVERVIEW_DELAY = 5000;
export const TREE_DELAY = 700;
// Updates heard within this time are merged at once: a burst of saves or checks brings one each,
// and every merge recounts the whole catalogue's states.
export const UPDATE_DELAY = 40;
export const MONITORS_FOLDER = 'monitors/uptime';

export type Section = 'uptime' | 'certs';

/** What the monitoring page adds to a selection, an update and a file change while it lives. */
export interface MonitorsPage {
  /** The workspace changed: the page's own state goes. */
  reset(): void;
  /** The selection is about to change: the shown detail goes. */
  leave(): void;
  /** The selection is set: its detail loads. */
  show(id: string): Promise<void>;
  /** An update merged into the tables; the shown target's part is the page's. */
  update(states: MonitorStateDTO[], dropped: number[], beats: BeatDTO[]): void;
  /** The monitor files changed and the tree was read again. */
  filesChanged(paths: string[]): Promise<void>;
}

const isSection = (v: unknown): v is Section => v === 'uptime' || v === 'certs';

export const useMonitorsStore = defineStore('monitors', () => {
  const workspace = useWorkspaceStore();

  // Replaced whole on every load, never changed in place.
  const tree = shallowRef<MonitorNodeDTO[]>([]);
  const loading = ref(false);
  const loaded = ref(false);
  // The large tables are replaced whole, never changed in place: shallow refs spare the page a
  // reactive copy of every state and beat of hundreds of monitors on each update.
  const states = shallowRef<Record<string, MonitorStateDTO>>({});
  const recent = shallowRef<Record<string, BeatDTO[]>>({});
  const uptime = shallowRef<Record<string, number>>({});
  const latency = shallowRef<Record<string, number>>({});
  // The updates merged while each overview is on its way: they are newer than its snapshot, so
  // they are applied again over it.
  const heardSinceAsked = new Set<LiveUpdate[]>();
  const expanded = ref(new Set<string>());
  const selectedMonitor = ref('');
  const selectedTarget = ref('');
  const section = ref<Section>('uptime');
  // Counts the batches of new checks heard, for views that refresh on them (insight), and holds the
  // beats of the latest: a view looks at what is new, not at every target's recent checks.
  const pulse = ref(0);
  const pulseBeats = shallowRef<readonly BeatDTO[]>([]);
  const error = ref('');
  const errorTitle = ref('');
  const environmentNames = ref<Record<string, string>>({});
  // The stands' variables for the shown address, secret values left out: the page never shows them.
  const environmentVariables = shallowRef<Record<string, VariableDTO[]>>({});

  let workspaceId = '';
  const treeLoads = latest();
  let environmentsAsked = false;
  let page: MonitorsPage | null = null;
  const timers = new Map<string, ReturnType<typeof setTimeout>>();
  let heard: LiveUpdate[] = [];
  // Tree reads in order: a catalogue change heard before a read started is in that read's answer.
  let treeReads = 0;
  let changeHeardAt = 0;
  let treeReadAt = 0;

  const byMonitor = computed(() => groupByMonitor(states.value));
  const monitors = computed(() => monitorsIn(tree.value));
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

  const scope = () => workspaceId;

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

  /** Runs a call for the attached workspace: null when it failed (the error is kept) or went stale. */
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

  function attach(id: string) {
    if (id === workspaceId) return;
    cancelTimers();
    heard = [];
    workspaceId = id;
    treeLoads.drop();
    tree.value = [];
    states.value = {};
    recent.value = {};
    uptime.value = {};
    latency.value = {};
    expanded.value = new Set();
    selectedMonitor.value = '';
    selectedTarget.value = '';
    page?.reset();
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
    const load = treeLoads();
    const scope = workspaceId;
    treeReadAt = ++treeReads;
    const nodes = await monitoringClient.tree();
    if (!load() || scope !== workspaceId) return false;
    const before = tree.value;
    tree.value = nodes;
    dropGone(before);
    // Stands may come with any reload (saved elsewhere, or by hand): their names and variables with them.
    if (!environmentsAsked && monitors.value.some((m) => m.stands.length)) void loadEnvironmentNames();
    if (deselectMissing && selectedMonitor.value && !monitors.value.some((m) => m.id === selectedMonitor.value)) void select('');
    return true;
  }

  /** The overview may be missing from an older core: the page then lives on events and beats. */
  async function loadOverview(onlyFigures = false) {
    const scope = workspaceId;
    const since: LiveUpdate[] = [];
    heardSinceAsked.add(since);
    let overview;
    try {
      // The figures come with every overview: one recent beat a target is the least it sends. Of
      // the rest, figures alone need only the states and checks of targets the page holds none of.
      overview = onlyFigures
        ? await monitoringClient.overview(1, (id) => !states.value[id] || !recent.value[id]?.length)
        : await monitoringClient.overview(RECENT_LIMIT);
    } catch {
      return;
    } finally {
      heardSinceAsked.delete(since);
    }
    if (scope !== workspaceId) return;
    // Figures alone take the latency, and the state and last check of targets the page holds none
    // of (monitors new to it): the held tables already have what was heard.
    const view: LiveTables = onlyFigures
      ? { states: {}, recent: {}, latency: overview.latency }
      : { states: Object.fromEntries(overview.states.map((s) => [s.id, s])), recent: overview.recent, latency: overview.latency };
    applyUpdates(view, since);
    uptime.value = overview.uptime;
    latency.value = view.latency;
    if (onlyFigures) {
      const missing = overview.states.filter((s) => !states.value[s.id]);
      if (missing.length) states.value = { ...states.value, ...Object.fromEntries(missing.map((s) => [s.id, s])) };
      const unheld = Object.entries(overview.recent).filter(([key, list]) => list.length && !recent.value[key]?.length);
      if (unheld.length) recent.value = { ...recent.value, ...Object.fromEntries(unheld) };
      return;
    }
    states.value = view.states;
    recent.value = view.recent;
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

  /** Selects a monitor and one of its targets: the given one, else the one its state stands for. */
  async function select(id: string, target = '') {
    page?.leave();
    selectedMonitor.value = id;
    selectedTarget.value = '';
    if (!id) return;
    const node = monitors.value.find((m) => m.id === id);
    const list = node ? targets(node) : [];
    selectedTarget.value = target || (node ? defaultTarget(list, shown(node)) : '') || id;
    await page?.show(id);
  }

  /** The monitoring page's store connects once; a selection made before it shows when it does. */
  function connectPage(next: MonitorsPage) {
    page = next;
    if (selectedMonitor.value) void next.show(selectedMonitor.value);
  }

  /** An update event; `now` merges it at once (the page's own check results show at once). */
  function onUpdate(data: unknown, now = false) {
    if (!data || typeof data !== 'object') return;
    const event = data as Record<string, unknown>;
    if (!workspaceId || event.workspaceId !== workspaceId) return;
    const dropped = Array.isArray(event.dropped) ? event.dropped.filter((d): d is number => typeof d === 'number') : [];
    const states = Array.isArray(event.states) ? event.states.map(normalizeState) : [];
    const beats = normalizeBeats(event.beats);
    heard.push({ states, dropped, beats, planned: event.monitorsChanged === true });
    if (now) mergeHeard();
    else schedule('updates', UPDATE_DELAY, mergeHeard);
    if (beats.length) schedule('overview', OVERVIEW_DELAY, () => void loadOverview(true));
    if (event.monitorsChanged === true) {
      changeHeardAt = ++treeReads;
      // A read started since (a file change's) already holds the change.
      schedule('tree', TREE_DELAY, () => treeReadAt < changeHeardAt && void attempt(loadTree));
    }
  }

  function mergeHeard() {
    clearTimeout(timers.get('updates'));
    timers.delete('updates');
    const updates = heard;
    heard = [];
    const view: LiveTables = { states: states.value, recent: recent.value, latency: latency.value };
    applyUpdates(view, updates);
    for (const since of heardSinceAsked) since.push(...updates);
    states.value = view.states;
    recent.value = view.recent;
    latency.value = view.latency;
    for (const update of updates) page?.update(update.states, update.dropped, update.beats);
    const beats = updates.flatMap((update) => update.beats);
    if (beats.length) {
      pulseBeats.value = beats;
      pulse.value++;
    }
  }

  /**
   * The states and recent checks of monitors that left the tree go with them. Only those that
   * were in the tree before: a read older than a monitor just made must not take its states.
   */
  function dropGone(before: MonitorNodeDTO[]) {
    if (!before.length) return;
    const now = new Set(monitors.value.map((m) => m.id));
    const gone = new Set(monitorsIn(before).filter((m) => !now.has(m.id)).map((m) => m.id));
    if (!gone.size) return;
    states.value = Object.fromEntries(Object.entries(states.value).filter(([, s]) => !gone.has(s.monitorId)));
    recent.value = Object.fromEntries(Object.entries(recent.value).filter(([key]) => !gone.has(key.split('~')[0]!)));
  }

  /**
   * A catalogue change reads the tree alone: the overview's every state and recent check of
   * thousands of targets is what froze the page. Monitors new to the page (a checkout may bring
   * back some with a history) get their figures and last check with the next figures' read.
   */
  async function reloadCatalogue(deselectMissing = true) {
    const known = new Set(monitors.value.map((m) => m.id));
    if (!(await attempt(() => loadTree(deselectMissing)))) return;
    if (monitors.value.some((m) => !known.has(m.id))) schedule('overview', OVERVIEW_DELAY, () => void loadOverview(true));
  }

  async function onMonitorFiles(paths: string[]) {
    if (!workspaceId || !loaded.value) return;
    await reloadCatalogue(false);
    await page?.filesChanged(paths);
  }

  function expandTo(folder: string) {
    const chain = folderKeys(folder);
    if (chain.every((id) => expanded.value.has(id))) return;
    expanded.value = new Set([...expanded.value, ...chain]);
  }

  /** Makes a monitor of a recorded exchange and shows it; failures go to the caller. */
  async function fromExchange(exchangeId: string): Promise<MonitorDTO> {
    const scope = workspaceId;
    const monitor = await monitoringClient.fromExchange(exchangeId);
    if (scope !== workspaceId) return monitor;
    setSection('uptime');
    await loadTree().catch(fail);
    if (scope !== workspaceId) return monitor;
    expandTo(monitor.folder);
    await select(monitor.id);
    return monitor;
  }

  const showUptime = () => setSection('uptime');
  const focus = monitoringFocus({ tree, loaded, states, expanded, scope, select, showUptime });
  const create = monitoringCreate({ tree, expanded, attempt, reload: () => reloadCatalogue(), select, showUptime, scope: () => workspace.current?.id ?? '' });

  attach(workspace.current?.id ?? '');
  registerScopedStore({ attach, load });
  on('monitoring:update', (data) => onUpdate(data));
  onFilesChanged('monitors', (paths) => void onMonitorFiles(paths.length ? paths : [MONITORS_FOLDER]));
  onFilesChanged('environments', () => {
    if (loaded.value && monitors.value.some((m) => m.stands.length)) void loadEnvironmentNames();
  });

  return {
    tree, loading, loaded, states, recent, uptime, latency, expanded, selectedMonitor, selectedTarget, section, pulse, pulseBeats,
    error, errorTitle, environmentNames, environmentVariables, monitors, downCount,
    scope, attempt, fail, dismissError, schedule, attach, load, loadTree, reloadCatalogue, loadEnvironmentNames, standName, targets, shown,
    select, connectPage, setSection, expandTo, onUpdate, onMonitorFiles, fromExchange,
    ...create,
    focusMonitor: focus.focusMonitor,
  };
});
