// The certificate checks of the open workspace: the tree of sets and folders, the selected set
// with its last report, the checks running anywhere (from "certcheck:progress") and a root-store
// refresh started here. Every answer is checked against the workspace it was asked for, and
// detail answers against the selection as well.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';

import {
  certChecksClient as client,
  normalizeProgress,
  type CertCatalogDTO,
  type CertCheckProgressDTO,
  type CertSetDTO,
  type CertSetNodeDTO,
  type CertSnapshotDTO,
  type CertStoresRefreshDTO,
} from '../bridge/clients/cert-checks';
import { failureOf, failureTitle } from '../bridge/errors';
import { on } from '../bridge/events';
import { onFilesChanged, onLanguageChanged } from '../frame/reloads';
import { t } from '../l10n/catalog';
import { registerScopedStore } from '../frame/scoped';
import { folderKeys } from './folder-keys';

export const CERT_FOLDER = 'monitors/cert-checks';
export const FILE_SUFFIX = '.certs.json';

export function setsIn(nodes: CertSetNodeDTO[], out: CertSetNodeDTO[] = []): CertSetNodeDTO[] {
  for (const node of nodes) {
    if (node.kind === 'set') out.push(node);
    else setsIn(node.children, out);
  }
  return out;
}

/** Whether a changed workspace path touches the folder that holds the set. */
export function touchesFolder(changed: string, folder: string): boolean {
  const dir = folder ? `${CERT_FOLDER}/${folder}` : CERT_FOLDER;
  const path = changed.replace(/\/+$/, '');
  if (path === dir || dir.startsWith(`${path}/`)) return true;
  return path.endsWith(FILE_SUFFIX) && path.slice(0, path.lastIndexOf('/')) === dir;
}

export const useCertCheckStore = defineStore('cert-check', () => {
  const tree = ref<CertSetNodeDTO[]>([]);
  const expanded = ref(new Set<string>());
  const loading = ref(false);
  const loaded = ref(false);
  const error = ref('');
  const errorTitle = ref('');
  const errorCode = ref('');
  const selectedId = ref('');
  const set = ref<CertSetDTO | null>(null);
  const catalog = shallowRef<CertCatalogDTO | null>(null);
  const running = ref<Record<string, boolean>>({});
  const progress = ref<Record<string, CertCheckProgressDTO>>({});
  const snapshot = shallowRef<CertSnapshotDTO | null>(null);
  const snapshotLoaded = ref(false);
  const refreshing = ref<CertCheckProgressDTO | null>(null);
  const removedOnDisk = ref(false);
  /** A set a notification points at, until the monitoring page shows it. */
  const pendingShow = ref('');
  const ownRuns = new Set<string>();

  let workspaceId = '';
  let catalogLoad: Promise<CertCatalogDTO | null> | null = null;

  const sets = computed(() => setsIn(tree.value));
  const selectedNode = computed(() => sets.value.find((s) => s.id === selectedId.value) ?? null);
  const isRunning = (id: string) => running.value[id] ?? sets.value.find((s) => s.id === id)?.running ?? false;

  function fail(reason: unknown) {
    const failure = failureOf(reason);
    error.value = failure.message;
    errorTitle.value = failureTitle(failure);
    errorCode.value = failure.code;
  }
  function dismissError() {
    error.value = errorTitle.value = errorCode.value = '';
  }

  /** Store actions other than the loads: the error is cleared first, a failure yields null. */
  async function act<T>(work: () => Promise<T>): Promise<{ value: T } | null> {
    const scope = workspaceId;
    dismissError();
    try {
      const value = await work();
      return scope === workspaceId ? { value } : null;
    } catch (reason) {
      if (scope === workspaceId) fail(reason);
      return null;
    }
  }

  function openPath(path: string) {
    const next = new Set(expanded.value);
    for (const key of folderKeys(path)) next.add(key);
    expanded.value = next;
  }
  function toggleFolder(key: string) {
    const next = new Set(expanded.value);
    if (!next.delete(key)) next.add(key);
    expanded.value = next;
  }
  function collapseBelow(path: string) {
    expanded.value = new Set([...expanded.value].filter((k) => !k.startsWith(`folder:${path}/`)));
  }

  async function fetchTree(): Promise<boolean> {
    const scope = workspaceId;
    const nodes = await client.tree();
    if (scope !== workspaceId) return false;
    tree.value = nodes;
    return true;
  }

  async function load() {
    if (!workspaceId) return;
    const scope = workspaceId;
    const before = selectedId.value;
    loading.value = true;
    try {
      if (!(await fetchTree())) return;
      loaded.value = true;
      if (before && selectedId.value === before) {
        if (sets.value.some((s) => s.id === before)) await readSet(before);
        else void select('');
      }
    } catch (reason) {
      if (scope === workspaceId) fail(reason);
    } finally {
      if (scope === workspaceId) loading.value = false;
    }
  }

  async function quietReload() {
    const scope = workspaceId;
    try {
      await fetchTree();
    } catch (reason) {
      if (scope === workspaceId) fail(reason);
    }
  }

  async function readSet(id: string) {
    const scope = workspaceId;
    try {
      const record = await client.get(id);
      if (scope === workspaceId && selectedId.value === id) set.value = record;
    } catch (reason) {
      if (scope === workspaceId && selectedId.value === id) fail(reason);
    }
  }

  async function readSnapshot(id: string) {
    const scope = workspaceId;
    try {
      const shot = await client.lastReport(id);
      if (scope === workspaceId && selectedId.value === id) snapshot.value = shot;
    } catch (reason) {
      if (scope === workspaceId && selectedId.value === id) fail(reason);
    } finally {
      if (scope === workspaceId && selectedId.value === id) snapshotLoaded.value = true;
    }
  }

  async function readProgress(id: string) {
    const scope = workspaceId;
    try {
      const record = await client.progress(id);
      if (scope === workspaceId && record?.running) {
        progress.value = { ...progress.value, [id]: record };
        running.value = { ...running.value, [id]: true };
      }
    } catch {
      // Without it the list's own running flag stands.
    }
  }

  async function select(id: string) {
    if (id === selectedId.value) return;
    selectedId.value = id;
    snapshotLoaded.value = false;
    set.value = null;
    snapshot.value = null;
    if (!id) return;
    await Promise.all([readSet(id), readSnapshot(id), readProgress(id)]);
  }

  async function followFiles(paths: string[]) {
    if (!loaded.value || !workspaceId) return;
    const scope = workspaceId;
    try {
      if (!(await fetchTree())) return;
    } catch (reason) {
      if (scope === workspaceId) fail(reason);
      return;
    }
    const id = selectedId.value;
    if (!id) return;
    if (!sets.value.some((s) => s.id === id)) {
      void select('');
      removedOnDisk.value = true;
      return;
    }
    const folder = set.value?.folder ?? '';
    if (!paths.some((p) => touchesFolder(p, folder))) return;
    try {
      const record = await client.get(id);
      if (scope === workspaceId && selectedId.value === id && record.revision !== set.value?.revision) set.value = record;
    } catch {
      // The next change or selection reads it again.
    }
  }

  async function refresh() {
    if (!loaded.value) return;
    await load();
    if (selectedId.value) await readSnapshot(selectedId.value);
  }

  async function check(id: string) {
    const scope = workspaceId;
    ownRuns.add(id);
    running.value = { ...running.value, [id]: true };
    const result = await act(() => client.run(id));
    if (scope !== workspaceId) return;
    if (result?.value && selectedId.value === id) {
      snapshot.value = result.value;
      snapshotLoaded.value = true;
    }
    ownRuns.delete(id);
    running.value = { ...running.value, [id]: false };
    // A run moves the set's next one: the detail's line follows.
    await Promise.all([quietReload(), selectedId.value === id ? readSet(id) : null]);
  }

  function applyProgress(data: unknown) {
    const record = normalizeProgress(data);
    if (!record) return;
    if (!record.setId) {
      if (refreshing.value && record.running) refreshing.value = record;
      return;
    }
    if (record.workspaceId !== workspaceId) return;
    const was = isRunning(record.setId);
    running.value = { ...running.value, [record.setId]: record.running };
    progress.value = { ...progress.value, [record.setId]: record };
    if (was && !record.running && !ownRuns.has(record.setId)) {
      void quietReload();
      if (selectedId.value !== record.setId) return;
      void readSet(record.setId);
      if (record.stage === 'done') void readSnapshot(record.setId);
      // A run the scheduler started ends as one by hand does: its failure is shown.
      if (record.stage === 'failed' && record.error) {
        error.value = record.error;
        errorTitle.value = t('shared.failure.title', { operation: t('shared.operation.running-certificate-check') });
        errorCode.value = '';
      }
    }
  }

  async function refreshStores(): Promise<CertStoresRefreshDTO | null> {
    refreshing.value = {
      workspaceId: '', setId: '', trigger: 'manual', stage: 'refreshing', running: true,
      hostsDone: 0, hostsTotal: 0, storesDone: 0, storesTotal: 0, fraction: 0, text: '', error: '',
    };
    const result = await act(() => client.refreshStores());
    refreshing.value = null;
    return result?.value ?? null;
  }
  const cancelRefresh = () => act(() => client.cancelRefresh());
  const cancel = (id: string) => act(() => client.cancel(id));

  function loadCatalog(): Promise<CertCatalogDTO | null> {
    if (catalog.value) return Promise.resolve(catalog.value);
    catalogLoad ??= client
      .catalog()
      .then((value) => (catalog.value = value))
      .catch(() => {
        catalogLoad = null;
        return null;
      });
    return catalogLoad;
  }

  const draft = async () => (await act(() => client.draft()))?.value ?? null;
  const get = async (id: string) => (await act(() => client.get(id)))?.value ?? null;

  async function save(folder: string, record: CertSetDTO, overwrite = false): Promise<CertSetDTO | null> {
    const result = await act(() => client.save(folder, record, overwrite));
    if (!result) return null;
    await quietReload();
    openPath(result.value.folder);
    if (selectedId.value !== result.value.id) await select(result.value.id);
    set.value = result.value;
    return result.value;
  }

  async function remove(id: string) {
    if (!(await act(() => client.remove(id)))) return false;
    if (selectedId.value === id) void select('');
    await quietReload();
    return true;
  }

  async function move(id: string, folder: string) {
    if (!(await act(() => client.move(id, folder)))) return;
    openPath(folder);
    await quietReload();
    if (selectedId.value === id) await readSet(id);
  }

  async function createFolder(parent: string, name: string): Promise<string | null> {
    const result = await act(() => client.createFolder(parent, name));
    if (!result) return null;
    openPath(result.value);
    await quietReload();
    return result.value;
  }

  async function renameFolder(path: string, name: string) {
    const result = await act(() => client.renameFolder(path, name));
    if (!result) return;
    if (expanded.value.delete(`folder:${path}`)) {
      expanded.value.add(`folder:${result.value}`);
      expanded.value = new Set(expanded.value);
    }
    await load();
  }

  async function moveFolder(path: string, parent: string) {
    if (!(await act(() => client.moveFolder(path, parent)))) return;
    openPath(parent);
    await load();
  }

  async function removeFolder(path: string) {
    if (!(await act(() => client.removeFolder(path)))) return;
    await load();
  }

  /** Shows a set a notification points at: the tree first when it was never loaded. */
  async function show(id: string) {
    if (!loaded.value) await load();
    await select(id);
  }

  const exportHtml = async (id: string) => (await act(() => client.exportHtml(id)))?.value ?? null;

  function attach(id: string) {
    if (id === workspaceId) return;
    workspaceId = id;
    tree.value = [];
    expanded.value = new Set();
    loading.value = loaded.value = false;
    dismissError();
    selectedId.value = '';
    set.value = null;
    running.value = {};
    progress.value = {};
    snapshot.value = null;
    snapshotLoaded.value = false;
    refreshing.value = null;
    removedOnDisk.value = false;
    ownRuns.clear();
  }

  function subscribe(): () => void {
    const stops = [on('certcheck:progress', applyProgress)];
    return () => stops.forEach((stop) => stop());
  }

  registerScopedStore({ attach });
  onFilesChanged('monitors', (paths) => void followFiles(paths));
  onLanguageChanged(() => void refresh());

  return {
    tree, expanded, loading, loaded, error, errorTitle, errorCode, selectedId, set, catalog, running, progress,
    snapshot, snapshotLoaded, refreshing, removedOnDisk, pendingShow, sets, selectedNode,
    isRunning, dismissError, toggleFolder, openPath, collapseBelow, load, quietReload, select, refresh, check, cancel,
    applyProgress, refreshStores, cancelRefresh, loadCatalog, draft, get, save, remove, move, createFolder,
    renameFolder, moveFolder, removeFolder, exportHtml, show, attach, subscribe,
  };
});
