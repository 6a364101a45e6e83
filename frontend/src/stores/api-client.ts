// The requests page's state for the open workspace: request tabs with their edits and responses,
// environments, the history of sent requests and run variables. Tabs are written to the web
// view's storage on every change (without secrets) and read back once per attached workspace.
// Every answer is checked against its attachment, so results that arrive after a workspace
// switch, or for a tab that was closed or shows another exchange by then, are dropped.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';

import {
  clientClient,
  type CaptureDTO,
  type CaptureHintsDTO,
  type CollectionNodeDTO,
  type BranchImportDTO,
  type BranchOptionsDTO,
  type EnvironmentDTO,
  type RequestDTO,
  type RunVariableDTO,
  type SendResultDTO,
} from '../bridge/clients/client';
import type { ChainTrafficResultDTO } from '../bridge/clients/chain-traffic';
import { importClient, type ImportOptionsDTO, type ImportResultDTO } from '../bridge/clients/client-import';
import { trafficClient, type ExchangeSummaryDTO } from '../bridge/clients/traffic';
import { failureOf, failureTitle } from '../bridge/errors';
import { on } from '../bridge/events';
import { onFilesChanged } from '../frame/reloads';
import { registerScopedStore } from '../frame/scoped';
import { readJson, writeJson } from '../frame/storage';
import { t } from '../l10n/catalog';
import { ruleForField } from '../requests/captures';
import { copyRequest, fromDTO } from '../requests/request-record';
import { chainTabKey, readSavedTabs, redact, type SavedChainTab, writeSavedTabs } from '../requests/saved-tabs';
import { useWorkspaceStore } from './workspace';
import { latest } from '../ruvel/latest';

export const HISTORY_LIMIT = 100;
export const PERSIST_DELAY = 150;

export interface RequestTab {
  key: string;
  definition: RequestDTO;
  snapshot: string;
  folderPath: string | null;
  response: SendResultDTO | null;
  sending: boolean;
  error: string | null;
  notices: string[];
  sentCaptures: (CaptureDTO | undefined)[];
  hints: { exchangeId: string; value: CaptureHintsDTO } | null;
  /** Secret fields were left out of the stored copy this tab was restored from. */
  redacted: boolean;
}

export interface StripItem {
  kind: 'request' | 'chain';
  key: string;
}

/** What the chain tabs' store gives the saved tab state and takes back from it. */
export interface ChainTabKeeper {
  save(secretValues: string[]): SavedChainTab[];
  restore(saved: SavedChainTab[]): void;
}

export const isDirty = (tab: RequestTab) => JSON.stringify(tab.definition) !== tab.snapshot;

const FOLDERS_KEY_PREFIX = 'varnholt.client.folders.';
const isKeyList = (value: unknown): value is string[] => Array.isArray(value) && value.every((k) => typeof k === 'string');

const within = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);

export const useApiClientStore = defineStore('api-client', () => {
  const workspace = useWorkspaceStore();

  // Replaced whole on every load and never edited in place: no deep proxies for the search to walk.
  const tree = shallowRef<readonly CollectionNodeDTO[]>([]);
  const treeLoading = ref(false);
  const expandedFolders = ref(new Set<string>());
  const revealedFolder = ref<string | null>(null);
  const tabs = ref<RequestTab[]>([]);
  // The strip's chain tabs; their content lives in the "chains" store.
  const chainTabs = ref<{ key: string }[]>([]);
  const order = ref<string[]>([]);
  const activeKey = ref<string | null>(null);
  const environments = ref<EnvironmentDTO[]>([]);
  const activeEnvironmentId = ref('');
  const history = ref<ExchangeSummaryDTO[]>([]);
  const historyLoading = ref(false);
  const runVariables = ref<RunVariableDTO[]>([]);
  const error = ref<string | null>(null);
  const errorTitle = ref('');
  const environmentRequest = ref<string | null>(null);
  /** The chain just made from recorded traffic and what making it wrote, for the page's notice. */
  const createdFromTraffic = ref<{ chainId: string; created: ChainTrafficResultDTO } | null>(null);
  /** A request just made by `newRequest`, whose URL the page focuses once it shows it. */
  const fresh = ref<string | null>(null);

  let workspaceId = '';
  // Answers of an earlier attachment are dropped.
  const attachments = latest();
  let restored = false;
  let chainKeeper: ChainTabKeeper | null = null;
  // Restored chain tabs wait here when the chains store does not exist yet.
  let pendingChains: SavedChainTab[] = [];
  const cancels = new Map<string, AbortController>();
  // Per exchange, the read under way or done, so two readers share one call.
  const hintCache = new Map<string, Promise<CaptureHintsDTO | null>>();

  const strip = computed<StripItem[]>(() => {
    const open = new Map<string, StripItem>();
    for (const tab of tabs.value) open.set(tab.key, { kind: 'request', key: tab.key });
    for (const tab of chainTabs.value) open.set(tab.key, { kind: 'chain', key: tab.key });
    const out: StripItem[] = [];
    for (const key of order.value) {
      const item = open.get(key);
      if (item) {
        out.push(item);
        open.delete(key);
      }
    }
    return [...out, ...open.values()];
  });
  const activeTab = computed(() => tabs.value.find((t) => t.key === activeKey.value) ?? null);
  const activeEnvironment = computed(() => environments.value.find((e) => e.id === activeEnvironmentId.value) ?? null);

  function fail(reason: unknown) {
    const failure = failureOf(reason);
    error.value = failure.message;
    errorTitle.value = failureTitle(failure);
  }
  function dismissError() {
    error.value = null;
    errorTitle.value = '';
  }

  /** Runs work for the attached workspace; its answer only counts while still attached. */
  async function scoped<T>(work: () => Promise<T>, onFail: (reason: unknown) => void = fail): Promise<{ ok: true; value: T } | { ok: false }> {
    const current = attachments.peek();
    try {
      const value = await work();
      return current() ? { ok: true, value } : { ok: false };
    } catch (reason) {
      if (current()) onFail(reason);
      return { ok: false };
    }
  }

  const tabOf = (key: string) => tabs.value.find((t) => t.key === key) ?? null;

  function secretValues(): string[] {
    const out = runVariables.value.filter((v) => v.secret).map((v) => v.value);
    for (const env of environments.value) for (const v of env.variables) if (v.secret) out.push(v.value);
    return out;
  }

  // Written at most every PERSIST_DELAY ms while edits go on, and at once when the page goes away
  // or the workspace changes, so a burst of typing costs one write.
  let persistTimer: ReturnType<typeof setTimeout> | undefined;
  function persist() {
    if (!workspaceId || persistTimer !== undefined) return;
    persistTimer = setTimeout(flushTabs, PERSIST_DELAY);
  }

  function flushTabs() {
    clearTimeout(persistTimer);
    persistTimer = undefined;
    // Until the kept tabs are back, the empty strip is not the user's: writing it would lose them.
    if (!workspaceId || !restored) return;
    const secrets = secretValues();
    writeSavedTabs(workspaceId, {
      tabs: tabs.value.map((tab) => {
        const definition = redact(tab.definition, secrets);
        const snapshot = tab.snapshot ? JSON.stringify(redact(JSON.parse(tab.snapshot) as RequestDTO, secrets).request) : '';
        return { definition: definition.request, snapshot, folderPath: tab.folderPath, redacted: definition.redacted || tab.redacted };
      }),
      chains: chainKeeper ? chainKeeper.save(secrets) : pendingChains,
      order: strip.value.map((s) => s.key),
      active: activeKey.value,
    });
  }
  const touch = persist;

  function restore() {
    if (restored || !workspaceId) return;
    restored = true;
    const saved = readSavedTabs(workspaceId);
    if (!saved) return;
    tabs.value = saved.tabs.map((s) => blankTab(s.definition, s.snapshot, s.folderPath, [], s.redacted === true));
    chainTabs.value = saved.chains.map((c) => ({ key: chainTabKey(c.chain.id) }));
    order.value = saved.order;
    activeKey.value = saved.active && strip.value.some((s) => s.key === saved.active) ? saved.active : (strip.value[0]?.key ?? null);
    if (chainKeeper) chainKeeper.restore(saved.chains);
    else pendingChains = saved.chains;
  }

  function keepChainTabs(keeper: ChainTabKeeper) {
    chainKeeper = keeper;
    const waiting = pendingChains;
    pendingChains = [];
    if (waiting.length) keeper.restore(waiting);
  }

  function blankTab(definition: RequestDTO, snapshot: string, folderPath: string | null, notices: string[] = [], redacted = false): RequestTab {
    return { key: definition.id, definition, snapshot, folderPath, response: null, sending: false, error: null, notices, sentCaptures: [], hints: null, redacted };
  }

  /** Opens a request as a tab (a snapshot only for one read from its file), or activates its tab. */
  function openTab(dto: RequestDTO, folderPath: string | null, notices: string[] = []) {
    restore();
    const definition = fromDTO(dto);
    if (!tabOf(definition.id)) {
      const snapshot = folderPath === null ? '' : JSON.stringify(definition);
      order.value = strip.value.map((s) => s.key);
      tabs.value.push(blankTab(definition, snapshot, folderPath, notices));
    }
    activeKey.value = definition.id;
    persist();
  }

  function attach(id: string) {
    if (id === workspaceId) return;
    if (persistTimer !== undefined) flushTabs();
    for (const controller of cancels.values()) controller.abort();
    cancels.clear();
    hintCache.clear();
    attachments.drop();
    workspaceId = id;
    restored = false;
    pendingChains = [];
    tree.value = [];
    treeLoading.value = false;
    expandedFolders.value = new Set(id ? readJson(FOLDERS_KEY_PREFIX + id, [], isKeyList) : []);
    revealedFolder.value = null;
    tabs.value = [];
    chainTabs.value = [];
    order.value = [];
    activeKey.value = null;
    environments.value = [];
    activeEnvironmentId.value = '';
    history.value = [];
    historyLoading.value = false;
    runVariables.value = [];
    createdFromTraffic.value = null;
    environmentRequest.value = null;
    dismissError();
  }

  async function initialize() {
    if (!workspaceId) return;
    restore();
    await Promise.all([loadTree(), loadEnvironments(), loadHistory(), loadRunVariables()]);
  }

  function subscribe(): () => void {
    const stops = [
      on('client:run-variables', (data) => {
        if (!data || data.workspaceId !== workspaceId || !workspaceId) return;
        runVariables.value = Array.isArray(data.variables) ? data.variables : [];
      }),
      on('client:history-masked', (data) => {
        if (!data || data.workspaceId !== workspaceId || !workspaceId) return;
        void historyMasked(Array.isArray(data.exchangeIds) ? data.exchangeIds : []);
      }),
      // A send's exchange is stored: also one whose call was cancelled and answered before that.
      on('client:history-stored', (data) => {
        if (!data || data.workspaceId !== workspaceId || !workspaceId) return;
        void loadHistory();
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }

  const treeLoads = latest();
  async function loadTree() {
    const started = treeLoads();
    treeLoading.value = true;
    const r = await scoped(() => clientClient.tree());
    if (r.ok && started()) tree.value = r.value;
    if (started()) treeLoading.value = false;
  }

  async function loadEnvironments() {
    const r = await scoped(() => Promise.all([clientClient.environments(), clientClient.activeEnvironment()]));
    if (!r.ok) return;
    const [list, active] = r.value;
    environments.value = list;
    if (list.some((e) => e.id === active)) activeEnvironmentId.value = active;
    else {
      activeEnvironmentId.value = '';
      // The active environment is gone (deleted outside): the workspace forgets it too.
      if (active) await scoped(() => clientClient.setActiveEnvironment(''));
    }
  }

  const historyLoads = latest();
  async function loadHistory() {
    const started = historyLoads();
    historyLoading.value = true;
    const r = await scoped(() => clientClient.history(0, HISTORY_LIMIT));
    if (r.ok && started()) history.value = r.value.slice(0, HISTORY_LIMIT);
    if (started()) historyLoading.value = false;
  }

  async function loadRunVariables() {
    const r = await scoped(() => clientClient.runVariables());
    if (r.ok) runVariables.value = r.value;
  }

  async function removeRunVariable(key: string) {
    const r = await scoped(() => clientClient.removeRunVariable(key));
    if (r.ok) runVariables.value = runVariables.value.filter((v) => v.key !== key);
  }

  async function clearRunVariables() {
    const r = await scoped(() => clientClient.clearRunVariables());
    if (r.ok) runVariables.value = [];
  }

  /** A new request without a file; a failure goes to the caller. */
  async function newRequest() {
    const current = attachments.peek();
    const dto = await clientClient.newRequest('');
    if (!current()) return;
    openTab(dto, null);
    fresh.value = dto.id;
  }

  async function openRequest(id: string) {
    restore();
    if (tabOf(id)) {
      activeKey.value = id;
      persist();
      return;
    }
    const r = await scoped(() => Promise.all([clientClient.getRequest(id), clientClient.locateRequest(id)]));
    if (r.ok) openTab(r.value[0], r.value[1]);
  }

  /** Opens a recorded exchange's request as a tab without a file; a failure goes to `onFail` when
   *  the caller shows it itself. */
  async function openFromExchange(id: string, onFail?: (reason: unknown) => void): Promise<boolean> {
    const r = await scoped(() => clientClient.fromExchange(id), onFail);
    if (!r.ok) return false;
    openTab(r.value, null);
    fresh.value = r.value.id;
    return true;
  }
  const openFromHistory = (summary: ExchangeSummaryDTO) => openFromExchange(summary.id);

  function openImportedCurl(imported: { request: RequestDTO; warnings: string[] }) {
    openTab(imported.request, null, imported.warnings);
  }

  function tabError(key: string) {
    return (reason: unknown) => {
      const tab = tabOf(key);
      if (tab) tab.error = failureOf(reason).message;
    };
  }

  async function applyCurl(key: string, command: string) {
    const r = await scoped(() => clientClient.importCurl(command), tabError(key));
    const tab = tabOf(key);
    if (!r.ok || !tab) return;
    const parsed = fromDTO(r.value.request);
    parsed.id = tab.definition.id;
    if (tab.folderPath !== null) parsed.name = tab.definition.name;
    tab.definition = parsed;
    tab.notices = r.value.warnings;
    persist();
  }

  async function curlOf(key: string): Promise<{ command: string; warnings: string[] } | null> {
    const tab = tabOf(key);
    if (!tab) return null;
    const r = await scoped(() => clientClient.curlFromRequest(copyRequest(tab.definition), activeEnvironmentId.value), tabError(key));
    const now = tabOf(key);
    if (!r.ok || !now) return null;
    now.notices = r.value.warnings;
    return r.value;
  }

  function dismissNotices(key: string) {
    const tab = tabOf(key);
    if (tab) tab.notices = [];
  }

  function activate(key: string) {
    activeKey.value = key;
    persist();
  }

  function closeTab(key: string) {
    cancels.get(key)?.abort();
    cancels.delete(key);
    const items = strip.value;
    const at = items.findIndex((s) => s.key === key);
    tabs.value = tabs.value.filter((t) => t.key !== key);
    chainTabs.value = chainTabs.value.filter((t) => t.key !== key);
    order.value = order.value.filter((k) => k !== key);
    if (activeKey.value === key) {
      const rest = strip.value;
      activeKey.value = rest.length === 0 ? null : (rest[Math.min(at, rest.length - 1)]?.key ?? null);
    }
    persist();
  }

  async function save(key: string, folder?: string): Promise<boolean> {
    const tab = tabOf(key);
    if (!tab) return false;
    tab.error = null;
    const target = folder ?? tab.folderPath ?? '';
    const r = await scoped(async () => {
      const saved = await clientClient.saveRequest(target, copyRequest(tab.definition));
      return { saved, located: await clientClient.locateRequest(saved.id) };
    }, tabError(key));
    const now = tabOf(key);
    if (!r.ok || !now) return false;
    const definition = fromDTO(r.value.saved);
    now.definition = definition;
    now.snapshot = JSON.stringify(definition);
    now.folderPath = r.value.located;
    now.redacted = false;
    persist();
    void loadTree();
    return true;
  }

  async function send(key: string) {
    const tab = tabOf(key);
    if (!tab || tab.sending) return;
    tab.sending = true;
    tab.error = null;
    const rules = JSON.parse(JSON.stringify(tab.definition.captures)) as CaptureDTO[];
    const controller = new AbortController();
    cancels.set(key, controller);
    const current = attachments.peek();
    let canceled = false;
    try {
      const result = await clientClient.send(copyRequest(tab.definition), activeEnvironmentId.value, controller.signal);
      const now = tabOf(key);
      if (current() && now) {
        now.response = result;
        now.sentCaptures = rules;
        now.hints = null;
        if (result.environment) void loadEnvironments();
        if (result.exchange.summary.state === 'completed') void loadHints(key);
      }
    } catch (reason) {
      const failure = failureOf(reason);
      canceled = failure.code === 'call-canceled';
      const now = tabOf(key);
      if (current() && now) now.error = canceled ? t('client.request.canceled') : failure.message;
    } finally {
      if (cancels.get(key) === controller) cancels.delete(key);
      if (current()) {
        const now = tabOf(key);
        if (now) now.sending = false;
      }
    }
  }

  function cancelSend(key: string) {
    cancels.get(key)?.abort();
  }

  function hintsFor(exchangeId: string): Promise<CaptureHintsDTO | null> {
    const cached = hintCache.get(exchangeId);
    if (cached) return cached;
    const reading = scoped(() => clientClient.captureHints(exchangeId), () => {}).then((r) => {
      if (r.ok) return r.value;
      // A failed read leaves no hints and may be tried again.
      if (hintCache.get(exchangeId) === reading) hintCache.delete(exchangeId);
      return null;
    });
    hintCache.set(exchangeId, reading);
    return reading;
  }

  async function loadHints(key: string) {
    const exchange = tabOf(key)?.response?.exchange;
    if (!exchange || exchange.summary.state !== 'completed') return;
    const id = exchange.summary.id;
    const hints = await hintsFor(id);
    const now = tabOf(key);
    if (hints && now?.response?.exchange.summary.id === id) now.hints = { exchangeId: id, value: hints };
  }

  /** "Save to variable": a body rule for a response field, its value taken at once; gives its index. */
  async function captureField(key: string, field: string): Promise<number | null> {
    const tab = tabOf(key);
    const response = tab?.response;
    if (!tab || !response) return null;
    const exchangeId = response.exchange.summary.id;
    const hints = response.exchange.summary.state === 'completed' ? await hintsFor(exchangeId) : null;
    const now = tabOf(key);
    if (!now) return null;
    const rule = ruleForField(field, hints, now.definition.captures.map((c) => c.variable.trim()));
    now.definition.captures.push(rule);
    const index = now.definition.captures.length - 1;
    persist();
    const r = await scoped(() => clientClient.captureNow(exchangeId, copyRequest(now.definition), index, activeEnvironmentId.value));
    const shown = tabOf(key);
    if (r.ok && shown?.response?.exchange.summary.id === exchangeId && r.value.capture.status !== 'masked') {
      shown.response.captures = [...shown.response.captures.filter((c) => c.index !== index), { ...r.value.capture, index }];
      shown.sentCaptures[index] = { ...rule };
      if (r.value.environment) void loadEnvironments();
    }
    return index;
  }

  async function removeRequest(id: string) {
    const r = await scoped(() => clientClient.deleteRequest(id));
    if (!r.ok) return;
    const tab = tabOf(id);
    if (tab) {
      tab.folderPath = null;
      tab.snapshot = '';
    }
    persist();
    void loadTree();
  }

  async function renameFolder(from: string, name: string) {
    const r = await scoped(() => clientClient.renameFolder(from, name));
    if (!r.ok) return;
    const to = r.value;
    for (const tab of tabs.value) {
      if (tab.folderPath !== null && within(tab.folderPath, from)) tab.folderPath = to + tab.folderPath.slice(from.length);
    }
    persist();
    void loadTree();
  }

  async function removeFolder(path: string) {
    const r = await scoped(() => clientClient.deleteFolder(path));
    if (!r.ok) return;
    for (const tab of tabs.value) {
      if (tab.folderPath !== null && within(tab.folderPath, path)) {
        tab.folderPath = null;
        tab.snapshot = '';
      }
    }
    persist();
    void loadTree();
  }

  /** Renames the saved copy; an open tab takes the name, and a new snapshot only when it was clean. */
  async function renameRequest(id: string, name: string) {
    const r = await scoped(async () => {
      const stored = await clientClient.getRequest(id);
      const folder = tabOf(id)?.folderPath ?? (await clientClient.locateRequest(id));
      return clientClient.saveRequest(folder, { ...stored, name });
    });
    if (!r.ok) return;
    const tab = tabOf(id);
    if (tab) {
      const clean = !isDirty(tab);
      tab.definition.name = r.value.name;
      if (clean) tab.snapshot = JSON.stringify(fromDTO(r.value));
    }
    persist();
    void loadTree();
  }

  // The open folders come back as they were left in the workspace.
  watch(expandedFolders, (open) => {
    if (workspaceId) writeJson(FOLDERS_KEY_PREFIX + workspaceId, [...open]);
  });

  const folderId = (path: string) => `folder:${path}`;
  function openFolder(path: string) {
    const next = new Set(expandedFolders.value);
    next.add(folderId(path));
    expandedFolders.value = next;
  }

  function toggleFolder(id: string) {
    const next = new Set(expandedFolders.value);
    if (!next.delete(id)) next.add(id);
    expandedFolders.value = next;
  }

  function collapseNested(ids: string[]) {
    const next = new Set(expandedFolders.value);
    for (const id of ids) next.delete(id);
    expandedFolders.value = next;
  }

  function revealFolder(path: string) {
    openFolder(path);
    revealedFolder.value = folderId(path);
  }

  function forgetRevealed(id: string) {
    if (revealedFolder.value === id) revealedFolder.value = null;
  }

  async function createFolder(parent: string, name: string) {
    const r = await scoped(() => clientClient.createFolder(parent, name));
    if (!r.ok) return;
    if (parent) openFolder(parent);
    openFolder(r.value);
    void loadTree();
  }

  async function newRequestIn(folder: string) {
    const r = await scoped(async () => {
      const saved = await clientClient.saveRequest(folder, await clientClient.newRequest(''));
      return { saved, located: await clientClient.locateRequest(saved.id) };
    });
    if (!r.ok) return;
    openTab(r.value.saved, r.value.located);
    if (folder) openFolder(folder);
    void loadTree();
  }

  async function duplicate(id: string) {
    const r = await scoped(async () => {
      const copy = await clientClient.duplicateRequest(id);
      return { copy, located: await clientClient.locateRequest(copy.id) };
    });
    if (!r.ok) return;
    openTab(r.value.copy, r.value.located);
    void loadTree();
  }

  async function moveRequest(id: string, folder: string) {
    const r = await scoped(() => clientClient.moveRequest(id, folder));
    if (!r.ok) return;
    const tab = tabOf(id);
    if (tab) tab.folderPath = folder;
    persist();
    void loadTree();
  }

  /** What saving a recorded branch as a collection would make; a failure goes to the caller. */
  const planBranch = (host: string, path: string) => clientClient.planBranch(host, path);

  async function saveBranch(host: string, path: string, options: BranchOptionsDTO): Promise<BranchImportDTO> {
    const current = attachments.peek();
    const result = await clientClient.saveBranch(host, path, options);
    if (!current()) return result;
    openFolder(result.folderPath);
    void loadTree();
    if (result.environment) void loadEnvironments();
    return result;
  }

  async function saveEnvironment(environment: EnvironmentDTO): Promise<EnvironmentDTO | null> {
    const r = await scoped(() => clientClient.saveEnvironment(JSON.parse(JSON.stringify(environment)) as EnvironmentDTO));
    if (!r.ok) return null;
    await loadEnvironments();
    persist();
    return r.value;
  }

  async function removeEnvironment(id: string) {
    const r = await scoped(() => clientClient.deleteEnvironment(id));
    if (r.ok) await loadEnvironments();
  }

  async function selectEnvironment(id: string) {
    activeEnvironmentId.value = id;
    await scoped(() => clientClient.setActiveEnvironment(id));
  }

  function requestEnvironment(id: string | null) {
    environmentRequest.value = id;
  }

  /** Masked history: reload it, and put the masked copy into every response still showing one. */
  async function historyMasked(ids: string[]) {
    const masked = new Set(ids);
    const reads = tabs.value
      .filter((tab) => tab.response && masked.has(tab.response.exchange.summary.id))
      .map(async (tab) => {
        const key = tab.key;
        const id = tab.response!.exchange.summary.id;
        const r = await scoped(() => trafficClient.get(id));
        const now = tabOf(key);
        if (r.ok && now?.response?.exchange.summary.id === id) now.response = { ...now.response, exchange: r.value };
      });
    for (const id of masked) hintCache.delete(id);
    await Promise.all([loadHistory(), ...reads]);
  }

  // The collections tree's search and the import dialog.
  function revealForSearch(open: Set<string>) {
    expandedFolders.value = open;
  }

  function endSearch(open: Set<string>) {
    expandedFolders.value = open;
  }

  /** Saves a planned import; a failure goes to the caller, a problem comes back in the result. */
  async function saveImport(planId: string, options: ImportOptionsDTO): Promise<ImportResultDTO> {
    const current = attachments.peek();
    const result = await importClient.save(planId, options);
    if (!current() || result.problem) return result;
    revealFolder(result.folderPath);
    void loadTree();
    if (result.environment) void loadEnvironments();
    return result;
  }

  attach(workspace.current?.id ?? '');
  registerScopedStore({ attach });
  if (typeof window !== 'undefined') window.addEventListener('pagehide', () => flushTabs());
  onFilesChanged('collections', () => {
    if (workspaceId) void loadTree();
  });
  onFilesChanged('environments', () => {
    if (workspaceId) void loadEnvironments();
  });

  return {
    tree, treeLoading, expandedFolders, revealedFolder, tabs, chainTabs, order, activeKey, environments,
    activeEnvironmentId, history, historyLoading, runVariables, error, errorTitle, environmentRequest,
    createdFromTraffic, fresh, strip, activeTab, activeEnvironment,
    attach, initialize, subscribe, loadTree, loadEnvironments, loadHistory, loadRunVariables, removeRunVariable,
    clearRunVariables, newRequest, openRequest, openFromExchange, openFromHistory, openImportedCurl, applyCurl,
    curlOf, dismissNotices, activate, closeTab, touch, flushTabs, restore, keepChainTabs, save, send, cancelSend, loadHints, captureField,
    removeRequest, renameFolder, removeFolder, renameRequest, saveEnvironment, removeEnvironment,
    selectEnvironment, requestEnvironment, toggleFolder, collapseNested, revealFolder, forgetRevealed, createFolder,
    newRequestIn, duplicate, moveRequest, planBranch, saveBranch, dismissError, fail, tabOf,
    revealForSearch, endSearch, saveImport,
  };
});
