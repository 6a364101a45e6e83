// The mock servers of the attached workspace, their running states, the newest hits of all of
// them, the endpoint being edited and the question asked before unsaved changes are left. It
// follows the core's events while the page is closed; a workspace change clears it and drops the
// answers of the old workspace.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';

import { shownFailure } from '../bridge/errors';
import { on } from '../bridge/events';
import {
  mockServersClient as client,
  toHits,
  toNotKept,
  type MockHitDTO,
  type MockServerDraftDTO,
  type MockServerDTO,
  type MockServerState,
  type MockTemplateCategoryDTO,
  type NetworkAddressDTO,
} from '../bridge/clients/mock-servers';
import type { EndpointRefDTO, FileProblemDTO, MockDTO } from '../bridge/clients/mocks';
import { onLanguageChanged } from '../frame/reloads';
import { registerScopedStore } from '../frame/scoped';
import { t } from '../l10n/catalog';
import { clone, forEditor, isDirty, keptHeaders } from '../mocks/draft';
import { byServerName, endpointName, headerCommit, mergeHits, windowOf } from '../mocks/servers';
import { isBlank } from '../mocks/tree';
import { latest, type Latest } from '../ruvel/latest';
import { useWorkspaceStore } from './workspace';

export type ServerAction =
  | { kind: 'server'; id: string }
  | { kind: 'launchpad' }
  | { kind: 'endpoint'; id: string }
  // `cut`: made from a request the log kept only the start of; its path is left to the user.
  | { kind: 'new-endpoint'; method?: string; path?: string; folder?: string; cut?: boolean }
  | { kind: 'duplicate'; id: string }
  | { kind: 'close' }
  | { kind: 'then'; run: () => void | Promise<void> };

export type PendingChoice = 'save' | 'discard' | 'cancel';

export interface StoreError {
  title: string;
  message: string;
}

export interface HeaderGuard {
  dirty: boolean;
  save: () => Promise<boolean>;
  discard: () => void;
}

/** Actions that leave the server ask about its header too, not only about the endpoint. */
const leavesServer = (a: ServerAction) => a.kind === 'server' || a.kind === 'launchpad' || a.kind === 'then';

export const useMockServersStore = defineStore('mock-servers', () => {
  const workspace = useWorkspaceStore();
  const servers = shallowRef<MockServerDTO[]>([]);
  const states = shallowRef<Record<string, MockServerState>>({});
  const hits = shallowRef<MockHitDTO[]>([]);
  /** Requests answered but not logged, by server ID. */
  const notKept = shallowRef<Record<string, number>>({});
  const addresses = shallowRef<NetworkAddressDTO[]>([]);
  const selected = ref('');
  const draft = ref<MockDTO | null>(null);
  const saved = ref<MockDTO | null>(null);
  const isNew = ref(false);
  const preview = ref('');
  // The new draft came from a request whose path the log cut: the page says so.
  const pathCut = ref(false);
  const header = shallowRef<HeaderGuard | null>(null);
  const report = shallowRef<MockServerDraftDTO | null>(null);
  const busy = ref(new Set<string>());
  const saving = ref(false);
  const loading = ref(false);
  const loaded = ref(false);
  const error = ref<StoreError | null>(null);
  const problems = ref<FileProblemDTO[]>([]);
  const pending = ref<ServerAction | null>(null);
  const templates = shallowRef<MockTemplateCategoryDTO[] | null>(null);
  const templatesError = ref('');
  // Bumped by every workspace change: an answer started under an older one is dropped.
  // Answers of an earlier attachment are dropped.
  const attachments = latest();

  let workspaceId = '';
  const loads = latest();
  const problemLoads = latest();
  const previews = latest();

  const server = computed(() => servers.value.find((s) => s.id === selected.value) ?? null);
  const dirty = computed(() => isDirty(draft.value, saved.value, isNew.value));
  const warnings = computed(() => report.value?.warnings ?? []);
  // What the shared editor reads: a made-from-traffic box is this page's banner instead.
  const fromExchangeShown = false;

  function fail(reason: unknown) {
    error.value = shownFailure(reason);
  }

  /** Runs a call and keeps its answer only while the workspace is the same. */
  async function scoped<T>(work: () => Promise<T>): Promise<{ ok: true; value: T } | { ok: false }> {
    const attached = attachments.peek();
    try {
      const value = await work();
      return attached() ? { ok: true, value } : { ok: false };
    } catch (reason) {
      if (attached()) fail(reason);
      return { ok: false };
    }
  }

  function attach(id: string) {
    if (id === workspaceId) return;
    workspaceId = id;
    attachments.drop();
    servers.value = [];
    states.value = {};
    hits.value = [];
    notKept.value = {};
    addresses.value = [];
    selected.value = '';
    closeEndpoint();
    header.value = null;
    report.value = null;
    busy.value = new Set();
    loaded.value = false;
    loading.value = false;
    error.value = null;
    problems.value = [];
    pending.value = null;
  }

  function putStates(list: MockServerState[]) {
    states.value = Object.fromEntries(list.map((s) => [s.id, s]));
  }

  function putState(state: MockServerState | null | undefined) {
    if (state?.id) states.value = { ...states.value, [state.id]: state };
  }

  function forgetNotKept(id: string) {
    const { [id]: _gone, ...rest } = notKept.value;
    notKept.value = rest;
  }

  function addHits(batch: MockHitDTO[]) {
    hits.value = mergeHits(hits.value, batch);
  }

  async function loadProblems() {
    const started = problemLoads();
    const answer = await scoped(() => client.problems());
    if (answer.ok && started()) problems.value = answer.value;
  }

  /** Only the running states, for the sidebar before the page is ever shown. */
  async function loadStates() {
    const started = loads.peek();
    const attached = attachments.peek();
    try {
      const list = await client.states();
      if (started() && attached()) putStates(list);
    } catch {
      // A background read: the states stay as they were, and the events keep them current.
    }
  }

  async function load() {
    const started = loads();
    const attached = attachments.peek();
    loading.value = true;
    void loadProblems();
    try {
      const [list, stateList, hitList, notKeptList] = await Promise.all([client.list(), client.states(), client.hits(), client.hitsNotKept()]);
      if (!started() || !attached()) return;
      notKept.value = notKeptList;
      servers.value = [...list].sort(byServerName);
      putStates(stateList);
      // Hits announced while the list was on its way are newer than it: they stay.
      hits.value = mergeHits(windowOf(hitList), hits.value);
      loaded.value = true;
      const open = server.value;
      if (selected.value && !open) {
        selected.value = '';
        closeEndpoint();
      } else if (open && draft.value && !isNew.value && !dirty.value) {
        const fresh = open.endpoints.find((e) => e.id === draft.value!.id);
        if (fresh) putEndpoint(fresh, false);
        else closeEndpoint();
      }
    } catch (reason) {
      if (started() && attached()) fail(reason);
    } finally {
      if (started()) loading.value = false;
    }
  }

  function replace(next: MockServerDTO) {
    const list = servers.value.filter((s) => s.id !== next.id);
    list.push(next);
    servers.value = list.sort(byServerName);
  }

  // ---- Servers ----

  async function create(): Promise<void> {
    const answer = await scoped(() => client.create(t('mockServers.list.new')));
    if (!answer.ok) return;
    replace(answer.value);
    selectNow(answer.value.id);
  }

  function selectNow(id: string) {
    if (selected.value !== id) {
      selected.value = id;
      closeEndpoint();
      header.value = null;
    }
  }

  async function toggle(id: string) {
    if (busy.value.has(id)) return;
    busy.value = new Set([...busy.value, id]);
    const attached = attachments.peek();
    const before = states.value[id]?.failure ?? '';
    try {
      const state = states.value[id]?.running ? await client.stop(id) : await client.start(id);
      if (attached()) putState(state);
    } catch (reason) {
      if (!attached()) return;
      try {
        putStates(await client.states());
      } catch {
        // The event brings the states too.
      }
      // A failed start shows in the header's banner; only a failure that left no trace is told.
      if ((states.value[id]?.failure ?? '') === before) fail(reason);
    } finally {
      const next = new Set(busy.value);
      next.delete(id);
      busy.value = next;
    }
  }

  async function setNetworkAccess(id: string) {
    if (busy.value.has(id)) return;
    const on = !states.value[id]?.network;
    busy.value = new Set([...busy.value, id]);
    const attached = attachments.peek();
    try {
      const state = await client.setNetworkAccess(id, on);
      if (attached()) putState(state);
      if (on) void loadAddresses();
    } catch (reason) {
      if (attached()) fail(reason);
    } finally {
      const next = new Set(busy.value);
      next.delete(id);
      busy.value = next;
    }
  }

  // Chaos of a server: changes show at once and only the answer to a server's newest change is
  // taken; a refusal brings the server's chaos choice back.
  const chaosChanges = new Map<string, Latest>();

  async function chaosChange(id: string, shown: Partial<MockServerState> | null, work: () => Promise<MockServerState>): Promise<boolean> {
    const before = states.value[id];
    if (!before) return false;
    let changes = chaosChanges.get(id);
    if (!changes) chaosChanges.set(id, (changes = latest()));
    const change = changes();
    const attached = attachments.peek();
    if (shown) putState({ ...before, ...shown });
    const newest = () => attached() && change();
    try {
      const state = await work();
      if (newest()) putState(state);
      return true;
    } catch (reason) {
      if (!newest()) return false;
      const now = states.value[id];
      if (now) {
        putState({ ...now, chaosProfileId: before.chaosProfileId, chaosProfileName: before.chaosProfileName, chaosEnabled: before.chaosEnabled });
      }
      fail(reason);
      return false;
    }
  }

  const setChaosProfile = (id: string, profile: string, name: string) =>
    chaosChange(id, { chaosProfileId: profile, chaosProfileName: name, ...(profile ? {} : { chaosEnabled: false }) }, () =>
      client.setChaosProfile(id, profile),
    );
  const setChaosEnabled = (id: string, on: boolean) => chaosChange(id, { chaosEnabled: on }, () => client.setChaosEnabled(id, on));
  const restartChaosRun = (id: string) => chaosChange(id, null, () => client.restartChaosRun(id));

  /** Re-reads the states and takes only this server's run counters. */
  async function refreshChaosRun(id: string) {
    const answer = await scoped(() => client.states());
    if (!answer.ok) return;
    const fresh = answer.value.find((s) => s.id === id);
    const now = states.value[id];
    if (fresh && now) putState({ ...now, chaosRun: fresh.chaosRun });
  }

  async function loadAddresses() {
    const answer = await scoped(() => client.addresses());
    if (answer.ok) addresses.value = answer.value;
  }

  /**
   * Saves name, port and description; false when nothing valid was sent or a call failed (the
   * header then shows the server's values again).
   */
  async function saveHeader(id: string, name: string, port: string, description: string): Promise<boolean> {
    const current = servers.value.find((s) => s.id === id);
    if (!current) return false;
    const commit = headerCommit(current, name, port, description);
    if (commit.kind === 'none') return true;
    if (commit.kind === 'invalid') return false;
    saving.value = true;
    try {
      if (commit.update) {
        const { name: n, port: p } = commit.update;
        const answer = await scoped(() => client.update(id, n, p));
        if (!answer.ok) return false;
        replace(answer.value);
      }
      if (commit.description !== null) {
        const text = commit.description;
        const answer = await scoped(() => client.describe(id, text));
        if (!answer.ok) return false;
        replace(answer.value);
      }
      void loadProblems();
      return true;
    } finally {
      saving.value = false;
    }
  }

  async function duplicate(id: string) {
    const answer = await scoped(() => client.duplicate(id));
    if (!answer.ok) return;
    replace(answer.value);
    selectNow(answer.value.id);
  }

  async function removeServer(id: string) {
    const answer = await scoped(() => client.remove(id));
    if (!answer.ok) return;
    servers.value = servers.value.filter((s) => s.id !== id);
    hits.value = hits.value.filter((h) => h.serverId !== id);
    forgetNotKept(id);
    const { [id]: _gone, ...rest } = states.value;
    states.value = rest;
    if (selected.value === id) selectNow('');
    void loadProblems();
  }

  async function loadTemplates() {
    templatesError.value = '';
    const answer = await scoped(() => client.templates());
    if (answer.ok) templates.value = answer.value;
    else if (error.value) {
      templatesError.value = error.value.message;
      error.value = null;
    }
  }

  /** Adds a server made from a template; errors are the caller's (the dialog shows them). */
  async function fromTemplate(templateId: string, name: string): Promise<void> {
    const made = await client.fromTemplate(templateId, name);
    replace(made);
    selectNow(made.id);
  }

  /** A server built from recorded traffic: selected, with its report shown. False when it failed
   *  (the error is the store's) or the workspace changed meanwhile. */
  async function fromTraffic(made: () => Promise<MockServerDraftDTO>): Promise<boolean> {
    const answer = await scoped(made);
    if (!answer.ok) return false;
    replace(answer.value.server);
    await request({
      kind: 'then',
      run: () => {
        selectNow(answer.value.server.id);
        report.value = answer.value;
      },
    });
    return true;
  }

  const fromBranch = (host: string, path: string) => fromTraffic(() => client.fromBranch(host, path));
  const fromSelection = (refs: EndpointRefDTO[]) => fromTraffic(() => client.fromSelection(refs));

  async function clearHits(id: string) {
    const answer = await scoped(() => client.clearHits(id));
    if (answer.ok) {
      hits.value = hits.value.filter((h) => h.serverId !== id);
      forgetNotKept(id);
    }
  }

  // ---- The endpoint ----

  function putEndpoint(endpoint: MockDTO, fresh: boolean) {
    pathCut.value = false;
    const shown = forEditor(endpoint);
    draft.value = shown;
    saved.value = fresh ? null : clone(shown);
    isNew.value = fresh;
    void loadPreview();
  }

  function closeEndpoint() {
    pathCut.value = false;
    draft.value = null;
    saved.value = null;
    isNew.value = false;
    preview.value = '';
  }

  async function loadPreview() {
    const started = previews();
    preview.value = '';
    const d = draft.value;
    const id = selected.value;
    if (!d || isNew.value || d.body.mode !== 'file' || d.body.missing || !d.body.contentType.startsWith('image/')) return;
    try {
      const url = await client.bodyPreview(id, d.id);
      if (started() && url.startsWith('data:image/')) preview.value = url;
    } catch {
      // A preview that fails is simply not shown.
    }
  }

  async function run(action: ServerAction) {
    switch (action.kind) {
      case 'server':
        selectNow(action.id);
        break;
      case 'launchpad':
        selectNow('');
        break;
      case 'endpoint': {
        const found = server.value?.endpoints.find((e) => e.id === action.id);
        if (found) putEndpoint(found, false);
        break;
      }
      case 'new-endpoint':
      case 'duplicate': {
        const answer = await scoped(() => client.newEndpoint());
        if (!answer.ok) return;
        let made = answer.value;
        if (action.kind === 'duplicate') {
          const source = draft.value?.id === action.id ? draft.value : server.value?.endpoints.find((e) => e.id === action.id);
          if (!source) return;
          made = { ...clone(source), id: made.id, name: t('shared.copy-name', { name: source.name || source.path }) };
        } else {
          if (action.cut) {
            made = { ...made, method: action.method ?? '', path: '', host: '' };
          } else if (action.method !== undefined || action.path !== undefined) {
            made = { ...made, method: action.method ?? '', path: action.path ?? '/', host: '', name: endpointName(action.path ?? '/') };
          }
          made = { ...made, folder: action.folder ?? made.folder };
        }
        putEndpoint(made, true);
        pathCut.value = action.kind === 'new-endpoint' && !!action.cut;
        break;
      }
      case 'close':
        closeEndpoint();
        break;
      case 'then':
        await action.run();
        break;
    }
  }

  function same(action: ServerAction): boolean {
    if (action.kind === 'server') return action.id === selected.value;
    if (action.kind === 'launchpad') return !selected.value;
    if (action.kind === 'endpoint') return draft.value?.id === action.id && !isNew.value;
    return false;
  }

  /** Runs the action now, or holds it for the question when something unsaved would be left. */
  async function request(action: ServerAction): Promise<boolean> {
    if (same(action)) return true;
    if (dirty.value || (leavesServer(action) && header.value?.dirty)) {
      pending.value = action;
      return false;
    }
    await run(action);
    return true;
  }

  const pendingAsks = computed(() => {
    const action = pending.value;
    if (!action) return { endpoint: false, server: false };
    return { endpoint: dirty.value, server: leavesServer(action) && !!header.value?.dirty };
  });

  async function resolve(choice: PendingChoice) {
    const action = pending.value;
    const asks = pendingAsks.value;
    pending.value = null;
    if (!action || choice === 'cancel') return;
    if (choice === 'save') {
      if (asks.endpoint && !(await save())) return;
      if (asks.server && !(await header.value!.save())) return;
    } else {
      if (asks.endpoint) revert();
      if (asks.server) header.value?.discard();
    }
    await run(action);
  }

  /** Saves the endpoint draft; false when it failed. */
  async function save(): Promise<boolean> {
    const d = draft.value;
    const id = selected.value;
    if (!d || !id || saving.value) return false;
    const outgoing = clone(d);
    outgoing.conditions = outgoing.conditions.filter((c) => !isBlank(c));
    outgoing.headers = keptHeaders(outgoing.headers);
    saving.value = true;
    try {
      const answer = await scoped(() => client.saveEndpoint(id, outgoing));
      if (!answer.ok) return false;
      replace(answer.value);
      const stored = answer.value.endpoints.find((e) => e.id === d.id);
      if (stored && draft.value === d) {
        // Re-based on what was stored; a body text typed meanwhile stays.
        const typed = d.body.text;
        putEndpoint(stored, false);
        if (draft.value && stored.body.mode === 'text' && typed !== outgoing.body.text) draft.value.body.text = typed;
      }
      void loadProblems();
      return true;
    } finally {
      saving.value = false;
    }
  }

  function revert() {
    if (isNew.value) closeEndpoint();
    else if (saved.value) draft.value = clone(saved.value);
  }

  async function setEnabled(endpointId: string, on: boolean) {
    const id = selected.value;
    if (isNew.value && draft.value?.id === endpointId) {
      draft.value.enabled = on;
      return;
    }
    const answer = await scoped(() => client.setEndpointEnabled(id, endpointId, on));
    if (!answer.ok) return;
    replace(answer.value);
    if (draft.value?.id === endpointId && !isNew.value) {
      draft.value.enabled = on;
      if (saved.value) saved.value.enabled = on;
    }
  }

  async function removeEndpoint() {
    const d = draft.value;
    const id = selected.value;
    if (!d) return;
    if (isNew.value) return closeEndpoint();
    const answer = await scoped(() => client.deleteEndpoint(id, d.id));
    if (!answer.ok) return;
    replace(answer.value);
    if (draft.value?.id === d.id) closeEndpoint();
    void loadProblems();
  }

  async function openBody(endpointId: string) {
    await scoped(() => client.openBody(selected.value, endpointId));
  }

  /** A change of the selected server's tree; the saved copy of the open endpoint follows it. */
  async function change(work: (id: string) => Promise<MockServerDTO>, files = false): Promise<boolean> {
    const id = selected.value;
    const answer = await scoped(() => work(id));
    if (!answer.ok) return false;
    replace(answer.value);
    const open = draft.value;
    if (open && !isNew.value) {
      const fresh = answer.value.endpoints.find((e) => e.id === open.id);
      if (!fresh) closeEndpoint();
      else {
        if (saved.value) saved.value.folder = fresh.folder;
        open.folder = fresh.folder;
        if (saved.value) saved.value.enabled = fresh.enabled;
        open.enabled = fresh.enabled;
      }
    }
    if (files) void loadProblems();
    return true;
  }

  const moveEndpoint = (endpoint: string, folder: string) => change((id) => client.moveEndpoint(id, endpoint, folder));
  const moveFolder = (folder: string, parent: string) => change((id) => client.moveFolder(id, folder, parent));
  const setFolderEnabled = (folder: string, on: boolean) => change((id) => client.setFolderEnabled(id, folder, on));
  const deleteFolder = (folder: string) => change((id) => client.deleteFolder(id, folder), true);

  // Dialog calls: their errors stay in the dialog, so they are thrown rather than shown here.
  async function createFolder(parent: string, name: string) {
    replace(await client.createFolder(selected.value, parent, name));
  }
  async function renameFolder(folder: string, name: string) {
    replace(await client.renameFolder(selected.value, folder, name));
  }

  attach(workspace.current?.id ?? '');
  registerScopedStore({ attach, load: () => void (loaded.value ? load() : loadStates()) });
  on('mock-server:state-changed', (data) => {
    if (Array.isArray(data)) putStates(data);
  });
  on('mock-server:hits', (data) => {
    if (Array.isArray(data)) addHits(toHits(data));
  });
  on('mock-server:hits-not-kept', (data) => {
    if (Array.isArray(data)) notKept.value = toNotKept(data);
  });
  // The core gives the templates in the language of the moment.
  onLanguageChanged(() => {
    if (templates.value) void loadTemplates();
  });

  return {
    servers, states, hits, notKept, addresses, selected, draft, saved, isNew, preview, header, report, busy, saving, loading, loaded, error, pathCut,
    problems, pending, pendingAsks, templates, templatesError, server, dirty, warnings, fromExchangeShown,
    setChaosProfile, setChaosEnabled, restartChaosRun, refreshChaosRun,
    attach, load, loadStates, loadProblems, loadAddresses, create, toggle, setNetworkAccess, saveHeader, duplicate, loadTemplates,
    fromTemplate, fromBranch, fromSelection, clearHits, request, resolve, save, revert, setEnabled, removeEndpoint, openBody,
    moveEndpoint, moveFolder, setFolderEnabled, deleteFolder, createFolder, renameFolder, addHits, closeEndpoint,
    // The shared editor's names for the same acts.
    remove: removeEndpoint,
    removeServer,
    dismissError: () => (error.value = null),
    dismissReport: () => (report.value = null),
    dismissPathCut: () => (pathCut.value = false),
    dismissWarnings: () => (report.value = null),
  };
});
