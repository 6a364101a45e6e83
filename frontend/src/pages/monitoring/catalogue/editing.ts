// Changing the monitor catalogue from the page: the editor's copy, saving (with the revision
// conflict told apart), deleting and moving. Every change reloads the tree, opens the folders down
// to the result and, when it made a monitor, selects it.

import { ref, watch, type Ref } from 'vue';

import { failureOf } from '../../../bridge/errors';
import { monitoringClient, type BeatDTO, type MonitorDTO, type MonitorStateDTO } from '../../../bridge/clients/monitoring';
import { useWorkspaceStore } from '../../../stores/workspace';

export interface EditingHost {
  /** The attached workspace, to drop answers that arrive after it changed. */
  scope: () => string;
  states: Ref<Record<string, MonitorStateDTO>>;
  recent: Ref<Record<string, BeatDTO[]>>;
  selectedMonitor: Ref<string>;
  loadTree: () => Promise<boolean>;
  select: (id: string) => Promise<void>;
  /** Opens the folders down to a monitor folder. */
  expandTo: (folder: string) => void;
  fail: (reason: unknown) => void;
}

/** The open editor: the monitor as read (or drafted) and the folder a new one goes to. */
export interface EditorSession {
  folder: string;
  monitor: MonitorDTO;
  isNew: boolean;
}

export type SaveOutcome =
  | { ok: true; monitor: MonitorDTO }
  | { ok: false; conflict: boolean; message: string; created?: MonitorDTO };

export const REVISION_CONFLICT = 'revision-conflict';

const targetOf = (monitorId: string, key: string) => key === monitorId || key.startsWith(`${monitorId}~`);

export function useMonitorEditing(host: EditingHost) {
  const editor = ref<EditorSession | null>(null);
  const editorLoading = ref(false);
  // A copy of one workspace's monitor must not be saved into the next one.
  watch(
    () => useWorkspaceStore().current?.id,
    () => (editor.value = null),
  );

  async function showResult(monitor: MonitorDTO) {
    const scope = host.scope();
    await host.loadTree().catch(host.fail);
    if (scope !== host.scope()) return;
    host.expandTo(monitor.folder);
    await host.select(monitor.id);
  }

  /** A new monitor in `folder`, drafted by the core. */
  async function openEditor(folder = '') {
    if (editorLoading.value) return;
    editorLoading.value = true;
    const scope = host.scope();
    try {
      const monitor = await monitoringClient.draft();
      if (scope === host.scope()) editor.value = { folder, monitor: { ...monitor, revision: '' }, isNew: true };
    } catch (reason) {
      if (scope === host.scope()) host.fail(reason);
    } finally {
      editorLoading.value = false;
    }
  }

  /** The monitor as its file holds it now, not the copy the detail shows. */
  async function editMonitor(id: string) {
    if (editorLoading.value || !id) return;
    editorLoading.value = true;
    const scope = host.scope();
    try {
      const monitor = await monitoringClient.get(id);
      if (scope === host.scope()) editor.value = { folder: monitor.folder, monitor, isNew: false };
    } catch (reason) {
      if (scope === host.scope()) host.fail(reason);
    } finally {
      editorLoading.value = false;
    }
  }

  function closeEditor() {
    editor.value = null;
  }

  function outcomeOf(reason: unknown, created?: MonitorDTO): SaveOutcome {
    const failure = failureOf(reason);
    return { ok: false, conflict: failure.code === REVISION_CONFLICT, message: failure.message, created };
  }

  async function save(folder: string, monitor: MonitorDTO, overwrite = false): Promise<SaveOutcome> {
    const scope = host.scope();
    let saved: MonitorDTO;
    try {
      saved = await monitoringClient.save(folder, monitor, overwrite);
    } catch (reason) {
      return outcomeOf(reason);
    }
    if (scope === host.scope()) await showResult(saved);
    return { ok: true, monitor: saved };
  }

  /**
   * A new chain monitor: the core makes it from the chain, then it is saved with what the editor
   * set. Should the second step fail, the outcome carries the made monitor so a retry updates it.
   */
  async function saveFromChain(folder: string, edited: MonitorDTO): Promise<SaveOutcome> {
    let made: MonitorDTO;
    try {
      made = await monitoringClient.fromChain(edited.chain, folder);
    } catch (reason) {
      return outcomeOf(reason);
    }
    const timeoutMs = edited.request?.settings?.timeoutMs;
    const next: MonitorDTO = {
      ...made,
      name: edited.name,
      environmentId: edited.environmentId,
      intervalSeconds: edited.intervalSeconds,
      retries: edited.retries,
      retryIntervalSeconds: edited.retryIntervalSeconds,
      request: made.request && timeoutMs ? { ...made.request, settings: { ...made.request.settings, timeoutMs } } : made.request,
    };
    const outcome = await save(made.folder || folder, next);
    if (!outcome.ok) return { ...outcome, created: made };
    return outcome;
  }

  async function remove(id: string): Promise<boolean> {
    const scope = host.scope();
    try {
      await monitoringClient.remove(id);
    } catch (reason) {
      if (scope === host.scope()) host.fail(reason);
      return false;
    }
    if (scope !== host.scope()) return true;
    host.states.value = Object.fromEntries(Object.entries(host.states.value).filter(([, s]) => s.monitorId !== id));
    host.recent.value = Object.fromEntries(Object.entries(host.recent.value).filter(([key]) => !targetOf(id, key)));
    if (host.selectedMonitor.value === id) await host.select('');
    await host.loadTree().catch(host.fail);
    return true;
  }

  async function move(id: string, folder: string): Promise<boolean> {
    const scope = host.scope();
    try {
      await monitoringClient.move(id, folder);
    } catch (reason) {
      if (scope === host.scope()) host.fail(reason);
      return false;
    }
    if (scope !== host.scope()) return true;
    await host.loadTree().catch(host.fail);
    host.expandTo(folder);
    return true;
  }

  const draft = () => monitoringClient.draft();

  return { editor, editorLoading, draft, openEditor, editMonitor, closeEditor, save, saveFromChain, remove, move };
}
