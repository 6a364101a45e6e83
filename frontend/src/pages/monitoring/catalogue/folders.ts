// The folders of the monitor tree: creating, renaming, moving, deleting and pausing them, the
// folder stand runs with the stands choice, and the folder editor's load and save sequence.
// Composed into the monitoring store, whose state it is given; every answer is dropped when the
// workspace changed meanwhile.

import { ref, watch, type Ref } from 'vue';

import { failureOf } from '../../../bridge/errors';
import { clientClient, type EnvironmentDTO } from '../../../bridge/clients/client';
import {
  monitoringClient,
  type BeatDTO,
  type FolderSettingsDTO,
  type FolderStandsDTO,
  type FolderUpdateDTO,
  type MonitorDTO,
  type MonitorNodeDTO,
  type MonitorPatch,
  type StandDTO,
  type StandRunDTO,
  type StandRunScopeDTO,
} from '../../../bridge/clients/monitoring';
import { folderKeys } from '../../../stores/folder-keys';
import { monitorsIn } from '../../../stores/monitoring-model';

/** What the folders take from the monitoring store. */
export interface FolderHost {
  scope: () => string;
  tree: Ref<MonitorNodeDTO[]>;
  expanded: Ref<Set<string>>;
  monitor: Ref<MonitorDTO | null>;
  selectedMonitor: Ref<string>;
  running: Ref<string>;
  runBeats: Ref<BeatDTO[] | null>;
  attempt: <T>(work: () => Promise<T>) => Promise<T | null>;
  loadTree: () => Promise<boolean>;
  loadEnvironmentNames: () => Promise<void>;
  /** Reads the catalogue again after a change that took monitors away. */
  load: () => Promise<void>;
  onUpdate: (data: unknown) => void;
}

export const folderKey = (path: string) => `folder:${path}`;
const inside = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);

/** Expanded ids after a folder moved or was renamed: the folder and all below it follow. */
export function renameExpanded(expanded: Set<string>, from: string, to: string): Set<string> {
  const out = new Set<string>();
  for (const id of expanded) {
    const path = id.startsWith('folder:') ? id.slice(7) : null;
    out.add(path !== null && inside(path, from) ? folderKey(to + path.slice(from.length)) : id);
  }
  return out;
}

export function findFolder(nodes: MonitorNodeDTO[], path: string): MonitorNodeDTO | null {
  for (const node of nodes) {
    if (node.kind !== 'folder') continue;
    if (node.path === path) return node;
    const deeper = findFolder(node.children, path);
    if (deeper) return deeper;
  }
  return null;
}

/** What deleting a folder takes with it. */
export function folderContents(node: MonitorNodeDTO): { monitors: number; folders: number } {
  let folders = 0;
  const walk = (nodes: MonitorNodeDTO[]) => {
    for (const n of nodes) {
      if (n.kind === 'folder') {
        folders++;
        walk(n.children);
      }
    }
  };
  walk(node.children);
  return { monitors: monitorsIn(node.children).length, folders };
}

/** Every environment id used as a stand somewhere in the tree. */
export function standsIn(nodes: MonitorNodeDTO[]): Set<string> {
  return new Set(monitorsIn(nodes).flatMap((m) => m.stands));
}

/** The stored choice, kept only for stands that still exist; empty means every stand. */
export const keepExisting = (choice: string[], existing: Set<string>) => choice.filter((id) => existing.has(id));

/**
 * The choice after one stand was switched. Null when the switch is refused: the last selected
 * stand cannot be taken away, since an empty choice means every stand.
 */
export function toggleChoice(choice: string[], id: string, order: string[]): string[] | null {
  if (choice.includes(id)) return choice.length === 1 ? null : choice.filter((c) => c !== id);
  const next = new Set([...choice, id]);
  return order.filter((o) => next.has(o));
}

/** A stand run worth its own dialog: several rows, one of them on a stand. */
export const worthShowing = (run: StandRunDTO) => run.rows.length > 1 && run.rows.some((r) => r.environmentId !== '');

// --- the folder editor ---

export type NumberSetting = 'intervalSeconds' | 'retries' | 'retryIntervalSeconds' | 'slowMs' | 'certificateDays';
export const NUMBER_SETTINGS: NumberSetting[] = ['intervalSeconds', 'retries', 'retryIntervalSeconds', 'slowMs', 'certificateDays'];
/** The settings that chain monitors do not have. */
export const REQUEST_ONLY = new Set(['slowMs', 'certificateDays', 'shapeAlert']);

export interface NumberSpread {
  applies: number;
  same: boolean;
  value: number;
  min: number;
  max: number;
}
export interface ValueSpread<T> {
  applies: number;
  same: boolean;
  value: T;
}

export interface FolderSpread {
  folder: string;
  nested: boolean;
  monitors: number;
  requests: number;
  chains: number;
  nestedMonitors: number;
  revision: string;
  numbers: Record<NumberSetting, NumberSpread>;
  environmentId: ValueSpread<string>;
  shapeAlert: ValueSpread<boolean>;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const obj = (v: unknown) => (v && typeof v === 'object' ? (v as Record<string, unknown>) : {});

export function normalizeSpread(dto: FolderSettingsDTO): FolderSpread {
  const numbers = {} as Record<NumberSetting, NumberSpread>;
  for (const key of NUMBER_SETTINGS) {
    const s = obj(dto[key]);
    numbers[key] = { applies: num(s.applies), same: s.same === true, value: num(s.value), min: num(s.min), max: num(s.max) };
  }
  const env = obj(dto.environmentId);
  const shape = obj(dto.shapeAlert);
  return {
    folder: typeof dto.folder === 'string' ? dto.folder : '',
    nested: dto.nested === true,
    monitors: num(dto.monitors),
    requests: num(dto.requests),
    chains: num(dto.chains),
    nestedMonitors: num(dto.nestedMonitors),
    revision: typeof dto.revision === 'string' ? dto.revision : '',
    numbers,
    environmentId: { applies: num(env.applies), same: env.same === true, value: typeof env.value === 'string' ? env.value : '' },
    shapeAlert: { applies: num(shape.applies), same: shape.same === true, value: shape.value === true },
  };
}

/** A setting as the editor shows it before it is touched. */
export type Shown = { kind: 'none' } | { kind: 'same'; value: number | string | boolean } | { kind: 'range'; min: number; max: number } | { kind: 'mixed' };

export function shownSetting(spread: FolderSpread, key: NumberSetting | 'environmentId' | 'shapeAlert'): Shown {
  const s = key === 'environmentId' || key === 'shapeAlert' ? spread[key] : spread.numbers[key];
  if (s.applies === 0) return { kind: 'none' };
  if (s.same) return { kind: 'same', value: s.value };
  return 'min' in s ? { kind: 'range', min: s.min, max: s.max } : { kind: 'mixed' };
}

/** Only what the user touched goes to the core; everything else it leaves as it is. */
export function touchedPatch(values: MonitorPatch, touched: Set<string>): MonitorPatch {
  const patch: MonitorPatch = {};
  for (const [key, value] of Object.entries(values) as [keyof MonitorPatch, MonitorPatch[keyof MonitorPatch]][]) {
    if (touched.has(key) && value !== undefined && value !== null) (patch as Record<string, unknown>)[key] = value;
  }
  return patch;
}

/** Moves the stand at `from` to position `to`. */
export function moveStand<T>(stands: T[], from: number, to: number): T[] {
  if (from === to || from < 0 || from >= stands.length) return stands;
  const out = [...stands];
  const [moved] = out.splice(from, 1);
  out.splice(Math.max(0, Math.min(to, out.length)), 0, moved!);
  return out;
}

export const sameStands = (a: StandDTO[], b: StandDTO[]) =>
  a.length === b.length && a.every((s, i) => s.environmentId === b[i]!.environmentId && s.scheduled === b[i]!.scheduled);

/** The address a stand shows for its environment: its base URL, else a web address, else any value. */
export function environmentAddress(environment: Pick<EnvironmentDTO, 'variables'> | undefined): string {
  const open = (environment?.variables ?? []).filter((v) => v.enabled && !v.secret);
  const base = open.find((v) => v.key.toLowerCase() === 'baseurl');
  if (base) return base.value;
  const web = open.find((v) => /^https?:\/\//i.test(v.value.trim()));
  if (web) return web.value.trim();
  const first = open[0];
  return first ? `${first.key} = ${first.value}` : '';
}

export function normalizeStands(dto: FolderStandsDTO | null): FolderStandsDTO {
  const stands = (v: unknown): StandDTO[] =>
    (Array.isArray(v) ? v : []).map((s) => ({ environmentId: String(obj(s).environmentId ?? ''), scheduled: obj(s).scheduled === true }));
  return {
    folder: dto?.folder ?? '',
    stands: stands(dto?.stands),
    inherited: stands(dto?.inherited),
    from: dto?.from ?? '',
    revision: dto?.revision ?? '',
    chosen: Array.isArray(dto?.chosen) ? dto.chosen : [],
    limit: num(dto?.limit) || 5,
  };
}

export interface FolderEditorData {
  settings: FolderSpread | null;
  stands: FolderStandsDTO;
  environments: EnvironmentDTO[];
}

/** One save of the folder editor: the parts left out are not saved. */
export interface FolderSave {
  folder: string;
  nested: boolean;
  stands?: { list: StandDTO[]; revision: string; overwrite?: boolean };
  settings?: { patch: MonitorPatch; revision: string; overwrite?: boolean };
}

export type FolderSaveResult =
  | { kind: 'saved'; stands: FolderStandsDTO | null; update: FolderUpdateDTO | null }
  /** The step refused over a changed file; the steps before it are saved. */
  | { kind: 'conflict'; step: 'stands' | 'settings'; stands: FolderStandsDTO | null }
  | { kind: 'failed'; message: string; stands: FolderStandsDTO | null };

/**
 * Stands first, then the settings, each only when it changed; settings only when the folder
 * holds monitors. A revision conflict stops at its step so that it can be repeated alone.
 */
export async function saveFolder(plan: FolderSave, monitors: number): Promise<FolderSaveResult> {
  let stands: FolderStandsDTO | null = null;
  if (plan.stands) {
    try {
      const { list, revision, overwrite } = plan.stands;
      stands = normalizeStands(await monitoringClient.saveFolderStands(plan.folder, list, revision, overwrite ?? false));
    } catch (reason) {
      const failure = failureOf(reason);
      if (failure.code === 'revision-conflict') return { kind: 'conflict', step: 'stands', stands: null };
      return { kind: 'failed', message: failure.message, stands: null };
    }
  }
  let update: FolderUpdateDTO | null = null;
  if (plan.settings && monitors > 0 && Object.keys(plan.settings.patch).length > 0) {
    try {
      const { patch, revision, overwrite } = plan.settings;
      update = await monitoringClient.updateFolder(plan.folder, plan.nested, patch, revision, overwrite ?? false);
    } catch (reason) {
      const failure = failureOf(reason);
      if (failure.code === 'revision-conflict') return { kind: 'conflict', step: 'settings', stands };
      return { kind: 'failed', message: failure.message, stands };
    }
  }
  return { kind: 'saved', stands, update };
}

// --- the store part ---

export function monitoringFolders(host: FolderHost) {
  const standsChoice = ref<string[]>([]);
  const standRun = ref<StandRunDTO | null>(null);
  /** The last stand run left nothing checked while a stands choice limited it. */
  const runOnStands = ref(false);
  const folderUpdate = ref<FolderUpdateDTO | null>(null);
  /** The folder whose summary is open, or null. */
  const openedFolder = ref<string | null>(null);
  let choiceReadFor = '';
  let attached = '';

  // The choice is read on the first load that finds stands, or at once when the tree the page
  // opens on has them; it is per workspace.
  async function readChoice(nodes: MonitorNodeDTO[]) {
    const scope = host.scope();
    if (attached !== scope) {
      attached = scope;
      choiceReadFor = '';
      standsChoice.value = [];
      standRun.value = null;
      folderUpdate.value = null;
      openedFolder.value = null;
    }
    const existing = standsIn(nodes);
    if (!scope || choiceReadFor === scope || existing.size === 0) return;
    choiceReadFor = scope;
    try {
      const stored = await monitoringClient.standsChoice();
      if (scope === host.scope()) standsChoice.value = keepExisting(stored, standsIn(host.tree.value));
    } catch {
      // Without a stored choice every stand is checked.
    }
  }
  watch(host.tree, readChoice, { immediate: true });

  watch(host.selectedMonitor, (id) => {
    if (id) openedFolder.value = null;
  });

  function expandTo(path: string) {
    const next = new Set(host.expanded.value);
    for (const id of folderKeys(path)) next.add(id);
    host.expanded.value = next;
  }

  async function createFolder(parent: string, name: string) {
    const path = await host.attempt(() => monitoringClient.createFolder(parent, name));
    if (path === null) return null;
    await host.attempt(host.loadTree);
    expandTo(path);
    return path;
  }

  async function relocated(from: string, to: string | null) {
    if (to === null) return null;
    host.expanded.value = renameExpanded(host.expanded.value, from, to);
    if (openedFolder.value !== null && inside(openedFolder.value, from)) openedFolder.value = to + openedFolder.value.slice(from.length);
    await host.attempt(host.loadTree);
    expandTo(to);
    return to;
  }

  async function renameFolder(folder: string, name: string) {
    return relocated(folder, await host.attempt(() => monitoringClient.renameFolder(folder, name)));
  }

  async function moveFolder(folder: string, parent: string) {
    return relocated(folder, await host.attempt(() => monitoringClient.moveFolder(folder, parent)));
  }

  async function removeFolder(folder: string) {
    const done = await host.attempt(() => monitoringClient.removeFolder(folder).then(() => true));
    if (!done) return false;
    host.expanded.value = new Set([...host.expanded.value].filter((id) => !(id.startsWith('folder:') && inside(id.slice(7), folder))));
    if (openedFolder.value !== null && inside(openedFolder.value, folder)) openedFolder.value = null;
    await host.load();
    return true;
  }

  async function setFolderPaused(folder: string, paused: boolean) {
    const done = await host.attempt(() => monitoringClient.setFolderPaused(folder, paused).then(() => true));
    if (!done) return false;
    const shown = host.monitor.value;
    if (shown && (folder === '' || inside(shown.folder, folder))) host.monitor.value = { ...shown, paused };
    await host.attempt(host.loadTree);
    return true;
  }

  /** One stand run at a time, over a folder or a list of monitors, limited to the stands choice. */
  async function runStands(label: string, scope: Omit<StandRunScopeDTO, 'stands'>) {
    if (host.running.value) return null;
    host.running.value = label;
    const stands = [...standsChoice.value];
    const run = await host.attempt(() => monitoringClient.checkStands({ ...scope, stands }));
    host.running.value = '';
    if (!run) return null;
    const beats = run.rows.map((r) => r.beat);
    host.runBeats.value = beats;
    runOnStands.value = beats.length === 0 && stands.length > 0;
    standRun.value = worthShowing(run) ? run : null;
    host.onUpdate({ workspaceId: host.scope(), beats, states: [], dropped: [] });
    return run;
  }

  const checkFolder = (folder: string) => runStands(folderKey(folder), { monitorIds: [], folder });
  const checkAllStands = () =>
    runStands('all', { monitorIds: monitorsIn(host.tree.value).map((m) => m.id), folder: '' });

  /** Stores the choice; an empty list means every stand. */
  async function setStandsChoice(ids: string[]) {
    const stored = await host.attempt(() => monitoringClient.setStandsChoice(ids));
    if (stored) standsChoice.value = stored;
    return stored !== null;
  }

  async function toggleStandChoice(id: string, order: string[]) {
    const next = toggleChoice(standsChoice.value, id, order);
    if (!next) return false;
    return setStandsChoice(next);
  }

  const dismissStandRun = () => (standRun.value = null);
  const dismissFolderUpdate = () => (folderUpdate.value = null);

  /** Opens a folder's summary, or folds the folder when its summary is already open. */
  function openFolder(path: string, select: (id: string) => unknown) {
    const id = folderKey(path);
    if (openedFolder.value === path) {
      const next = new Set(host.expanded.value);
      if (!next.delete(id)) next.add(id);
      host.expanded.value = next;
      return;
    }
    void select('');
    openedFolder.value = path;
    if (!host.expanded.value.has(id)) host.expanded.value = new Set([...host.expanded.value, id]);
  }
  const closeFolder = () => (openedFolder.value = null);

  /** Settings (when the folder holds monitors), stands and environments, read together. */
  async function loadFolderEditor(folder: string, nested: boolean, withSettings: boolean): Promise<FolderEditorData | null> {
    return host.attempt(async () => {
      const [settings, stands, environments] = await Promise.all([
        withSettings ? monitoringClient.folderSettings(folder, nested).then(normalizeSpread) : Promise.resolve(null),
        monitoringClient.folderStands(folder).then(normalizeStands),
        clientClient.environments(),
      ]);
      return { settings, stands, environments };
    });
  }

  const loadFolderSettings = (folder: string, nested: boolean) =>
    host.attempt(() => monitoringClient.folderSettings(folder, nested).then(normalizeSpread));
  const loadFolderStands = (folder: string) => host.attempt(() => monitoringClient.folderStands(folder).then(normalizeStands));

  async function saveFolderEditor(plan: FolderSave, monitors: number) {
    const scope = host.scope();
    const result = await saveFolder(plan, monitors);
    if (scope !== host.scope()) return result;
    if (result.kind === 'saved' && result.update) folderUpdate.value = result.update;
    if (result.stands || (result.kind === 'saved' && result.update?.changed)) await host.attempt(host.loadTree);
    // New stands need their environments' names.
    if (result.stands) await host.loadEnvironmentNames();
    return result;
  }

  return {
    standsChoice, standRun, runOnStands, folderUpdate, openedFolder,
    createFolder, renameFolder, moveFolder, removeFolder, setFolderPaused, checkFolder, checkAllStands, setStandsChoice,
    toggleStandChoice, dismissStandRun, dismissFolderUpdate, openFolder, closeFolder, loadFolderEditor, loadFolderSettings,
    loadFolderStands, saveFolderEditor,
  };
}
