// Chain tabs of the requests page: each open chain as it is edited, with what the core resolved of
// it. The tab strip of the "api-client" store orders them; this store holds their content.

import { defineStore } from 'pinia';
import { computed, ref, watch } from 'vue';

import type { ChainTrafficResultDTO } from '../bridge/clients/chain-traffic';
import { chainsClient, type ChainDTO, type ChainProblemDTO, type ChainViewDTO } from '../bridge/clients/chains';
import type { CollectionNodeDTO } from '../bridge/clients/client';
import { failureOf, failureTitle, unanswered } from '../bridge/errors';
import { registerScopedStore } from '../frame/scoped';
import { t } from '../l10n/catalog';
import { latest } from '../ruvel/latest';
import { type AuthRole, chooseAuthRequest } from '../requests/chain-auth';
import * as edits from '../requests/chain-steps';
import { chainTabKey, redactChain, type SavedChainTab } from '../requests/saved-tabs';
import { useApiClientStore } from './api-client';
import { folderKeys } from './folder-keys';

export interface ChainTab {
  key: string;
  id: string;
  name: string;
  /** The last answer of Get or Describe: the folder and the request descriptions. */
  view: ChainViewDTO | null;
  /** The chain being edited; null until it has been read. */
  chain: ChainDTO | null;
  /** JSON of the chain as last read or saved; empty until then. */
  snapshot: string;
  loading: boolean;
  error: string;
  /** The read failed without the core's answer: the tab is kept and read again at the next start. */
  away: boolean;
  /** The chain's file is gone while the tab holds edits: saved again, as a new chain, or discarded. */
  gone: boolean;
  errorTitle: string;
  saveError: string;
  problem: ChainProblemDTO | null;
  /** The selected step's id, "auth", or null for the chain itself. */
  selected: string | null;
  removed: edits.RemovedStep[];
  removedNotice: edits.RemovedStep | null;
}

export { chainTabKey };
/** A tab is dirty while its chain differs from what was last read or saved. */
export const isChainDirty = (tab: ChainTab) => !!tab.chain && JSON.stringify(tab.chain) !== tab.snapshot;
const clone = (chain: ChainDTO): ChainDTO => JSON.parse(JSON.stringify(chain));

export const useChainsStore = defineStore('chains', () => {
  const client = useApiClientStore();
  const tabs = ref<Record<string, ChainTab>>({});
  /** Names of the clean tabs closed as they came back, their chains being gone, to tell the user. */
  const closedMissing = ref<string[]>([]);
  // Answers of an earlier attachment are dropped.
  const attachments = latest();
  let workspaceId = '';

  function attach(id: string) {
    if (id === workspaceId) return;
    workspaceId = id;
    attachments.drop();
    tabs.value = {};
    closedMissing.value = [];
  }

  /** The tab of a strip key, while the strip still holds it. */
  function tabOf(key: string | null): ChainTab | null {
    if (!key || !client.chainTabs.some((t) => t.key === key)) return null;
    return tabs.value[key] ?? null;
  }

  const tabById = (id: string) => tabs.value[chainTabKey(id)] ?? null;
  const activeChainTab = computed(() => tabOf(client.activeKey));
  const editable = (tab: ChainTab | null): tab is ChainTab & { chain: ChainDTO } => !!tab?.chain && !tab.loading && !tab.error;

  // Failures and refusals show as the requests page's error.
  function fail(reason: unknown) {
    const failure = failureOf(reason);
    showError(failure.message, failureTitle(failure));
  }
  function showError(message: string, title: string) {
    client.error = message;
    client.errorTitle = title;
  }

  function blank(id: string, name: string): ChainTab {
    return { key: chainTabKey(id), id, name, view: null, chain: null, snapshot: '', loading: false, error: '', away: false, gone: false, errorTitle: '', saveError: '', problem: null, selected: null, removed: [], removedNotice: null };
  }

  function take(tab: ChainTab, view: ChainViewDTO) {
    tab.view = view;
    tab.chain = clone(view.chain);
    tab.snapshot = JSON.stringify(view.chain);
    tab.name = view.chain.name;
    tab.removed = [];
    tab.removedNotice = null;
    client.touch();
  }

  const notFound = (reason: unknown) => failureOf(reason).code === 'chain-not-found';

  /** Closes a clean tab whose chain is gone, and says so: there was nothing in it to keep. */
  function dropMissing(key: string) {
    const tab = tabs.value[key];
    if (client.chainTabs.some((t) => t.key === key)) client.closeTab(key);
    delete tabs.value[key];
    if (tab) closedMissing.value = [...closedMissing.value, tab.name || t('chains.title')];
  }

  async function load(key: string, restoring = false) {
    const tab = tabs.value[key];
    if (!tab) return;
    const current = attachments.peek();
    tab.loading = true;
    tab.error = '';
    tab.away = false;
    try {
      const view = await chainsClient.get(tab.id);
      const now = tabs.value[key];
      if (!current() || !now) return;
      take(now, view);
      now.loading = false;
    } catch (reason) {
      const now = tabs.value[key];
      if (!current() || !now) return;
      // Only a tab without edits comes here: one whose chain is gone has nothing worth keeping.
      if (restoring && notFound(reason)) return dropMissing(key);
      const failure = failureOf(reason);
      Object.assign(now, { loading: false, error: failure.message, errorTitle: failureTitle(failure), away: unanswered(reason) });
    }
  }

  /** Reads the request descriptions of the edited chain again; failures keep the earlier ones. */
  async function describe(id: string) {
    const tab = tabById(id);
    if (!editable(tab)) return;
    const current = attachments.peek();
    try {
      const view = await chainsClient.describe(tab.chain);
      const now = tabById(id);
      if (current() && now) now.view = { ...view, folder: now.view?.folder ?? view.folder };
    } catch {
      /* the earlier descriptions stay */
    }
  }

  /** The tabs kept for the next start: all but broken ones (a read the core never answered breaks
   *  nothing), an unread one as its placeholder. */
  function savedTabs(secretValues: string[]): SavedChainTab[] {
    const out: SavedChainTab[] = [];
    for (const { key } of client.chainTabs) {
      const tab = tabs.value[key];
      if (!tab || (tab.error && !tab.away)) continue;
      const chain = tab.chain ?? { id: tab.id, name: tab.name, saveTo: 'run', auth: null, steps: [] };
      const snapshot = tab.chain && tab.snapshot ? JSON.stringify(redactChain(JSON.parse(tab.snapshot) as ChainDTO, secretValues)) : '';
      out.push({ chain: redactChain(chain, secretValues), snapshot, folderPath: tab.chain ? (tab.view?.folder ?? null) : null });
    }
    return out;
  }

  /** Brings back the kept tabs: a clean or unread one is read from its file, an edited one keeps its edits. */
  function restoreTabs(saved: SavedChainTab[]) {
    for (const s of saved) {
      const key = chainTabKey(s.chain.id);
      if (!client.chainTabs.some((t) => t.key === key) || tabs.value[key]) continue;
      const file = s.snapshot ? (JSON.parse(s.snapshot) as ChainDTO) : null;
      // The strip names a tab after its file until it is saved, as before the restart.
      const tab = blank(s.chain.id, file?.name ?? s.chain.name);
      if (file) {
        tab.chain = s.chain;
        tab.snapshot = s.snapshot;
        tab.view = { chain: file, folder: s.folderPath ?? '', requests: [], auth: null };
      }
      tabs.value[key] = tab;
      if (!tab.chain || !isChainDirty(tab)) void load(key, true);
      else void confirmExists(key);
    }
  }

  /** Asks where an edited tab's chain is: a chain that is gone keeps the tab with its edits. */
  async function confirmExists(key: string) {
    const tab = tabs.value[key];
    if (!tab) return;
    const current = attachments.peek();
    try {
      const folder = await chainsClient.locate(tab.id);
      const now = tabs.value[key];
      if (!current() || !now) return;
      now.gone = false;
      if (now.view) now.view = { ...now.view, folder };
    } catch (reason) {
      const now = tabs.value[key];
      if (current() && now && notFound(reason)) now.gone = true;
    }
  }

  // A branch checked out or a file put back shows in the tree: an edited tab whose chain left it,
  // or a gone one whose chain is back, asks again where its chain is.
  function chainIds(nodes: readonly CollectionNodeDTO[], into = new Set<string>()): Set<string> {
    for (const node of nodes) {
      if (node.kind === 'chain') into.add(node.id);
      else if (node.children?.length) chainIds(node.children, into);
    }
    return into;
  }
  watch(
    () => client.tree,
    (tree) => {
      const edited = Object.values(tabs.value).filter((tab) => tab.gone || (isChainDirty(tab) && !tab.loading));
      if (!edited.length) return;
      const present = chainIds(tree);
      for (const tab of edited) if (present.has(tab.id) === tab.gone) void confirmExists(tab.key);
    },
  );

  /** Opens a chain in its tab (one per chain), making it the active tab. */
  function openChain(id: string, name: string) {
    client.restore();
    const key = chainTabKey(id);
    // A tab closed before is read afresh: its chain may have changed meanwhile.
    if (!client.chainTabs.some((t) => t.key === key)) {
      client.chainTabs.push({ key });
      client.order.push(key);
      tabs.value[key] = blank(id, name);
      void load(key);
    }
    client.activate(key);
  }

  /** Opens every folder on a path in the tree. */
  function openFolders(folder: string) {
    for (const key of folderKeys(folder)) client.expandedFolders.add(key);
  }

  /** Opens the chain just made from recorded traffic as a read tab, for the page to announce it. */
  async function openCreatedChain(created: ChainTrafficResultDTO) {
    const chain = created.chain;
    if (!chain) return;
    const current = attachments.peek();
    const folder = await chainsClient.locate(chain.id).catch(() => created.folder);
    if (!current()) return;
    client.restore();
    const key = chainTabKey(chain.id);
    if (!client.chainTabs.some((t) => t.key === key)) {
      client.chainTabs.push({ key });
      client.order.push(key);
    }
    const tab = blank(chain.id, chain.name);
    tabs.value[key] = tab;
    take(tab, { chain, folder, requests: [], auth: null });
    client.activate(key);
    client.createdFromTraffic = { chainId: chain.id, created };
    openFolders(folder);
    await Promise.all([client.loadTree(), created.variables.length ? client.loadEnvironments() : undefined]);
  }

  /** Creates a chain in a folder and opens it; gives the problem's message when it is refused. */
  async function create(folder: string, name: string): Promise<string> {
    const current = attachments.peek();
    const answer = await chainsClient.create(folder, name);
    if (!current()) return '';
    if (answer.problem) return answer.problem.message;
    if (answer.chain) openChain(answer.chain.id, answer.chain.name);
    return '';
  }

  /** Creates "New chain" in a folder, opens it and shows the folder; gives its id or null. */
  async function newChain(folder: string): Promise<string | null> {
    try {
      const answer = await chainsClient.create(folder, t('chains.new'));
      if (answer.problem || !answer.chain) {
        showError(answer.problem?.message ?? '', t('shared.failure.title', { operation: t('shared.operation.creating-chain') }));
        return null;
      }
      const id = answer.chain.id;
      openChain(id, answer.chain.name);
      openFolders(folder);
      await client.loadTree();
      return id;
    } catch (reason) {
      fail(reason);
      return null;
    }
  }

  /** Saves the edited chain into its folder; gives whether it was saved. */
  const saveChain = (id: string) => saveTab(id, false);
  /** Saves a gone chain's edits as a new chain in its folder; the tab becomes that chain's. */
  const saveAsNew = (id: string) => saveTab(id, true);

  async function saveTab(id: string, asNew: boolean): Promise<boolean> {
    const tab = tabById(id);
    if (!editable(tab)) return false;
    tab.saveError = '';
    tab.problem = null;
    const sent = clone(tab.chain);
    try {
      const answer = await chainsClient.save(tab.view?.folder ?? '', asNew ? { ...sent, id: '' } : sent);
      const now = tabById(id);
      if (!now?.chain) return false;
      if (answer.problem || !answer.chain) {
        now.problem = answer.problem;
        return false;
      }
      const saved = { ...answer.chain, steps: answer.chain.steps ?? [] };
      const folder = await chainsClient.locate(saved.id).catch(() => now.view?.folder ?? '');
      if (tabById(id) !== now) return false;
      if (asNew) rekey(now, saved.id);
      // Edits made while the save was under way stay on top of what was saved.
      if (JSON.stringify(now.chain) === JSON.stringify(sent)) now.chain = clone(saved);
      else now.chain.id = saved.id;
      now.snapshot = JSON.stringify(saved);
      now.name = saved.name;
      now.gone = false;
      now.removed = [];
      now.removedNotice = null;
      if (now.view) now.view = { ...now.view, folder };
      client.touch();
      await client.loadTree();
      return true;
    } catch (reason) {
      const now = tabById(id);
      if (now) now.saveError = failureOf(reason).message;
      return false;
    }
  }

  /** Gives a tab another chain's id, in its place in the strip. */
  function rekey(tab: ChainTab, id: string) {
    const from = tab.key;
    const to = chainTabKey(id);
    tab.id = id;
    tab.key = to;
    tabs.value[to] = tab;
    delete tabs.value[from];
    client.chainTabs = client.chainTabs.map((c) => (c.key === from ? { key: to } : c));
    client.order = client.order.map((k) => (k === from ? to : k));
    if (client.activeKey === from) client.activeKey = to;
  }

  /** Closes a tab and forgets its edits, without asking: the user chose to discard them. */
  function discard(id: string) {
    const key = chainTabKey(id);
    if (client.chainTabs.some((c) => c.key === key)) client.closeTab(key);
    delete tabs.value[key];
  }

  async function renameChain(id: string, name: string) {
    try {
      const answer = await chainsClient.rename(id, name);
      if (answer.problem) {
        showError(answer.problem.message, t('shared.failure.title', { operation: t('shared.operation.renaming-chain') }));
        return;
      }
      const tab = tabById(id);
      if (tab) {
        tab.name = name;
        if (tab.chain) tab.chain.name = name;
        if (tab.snapshot) tab.snapshot = JSON.stringify({ ...JSON.parse(tab.snapshot), name });
        if (tab.view) tab.view = { ...tab.view, chain: { ...tab.view.chain, name } };
        client.touch();
      }
      await client.loadTree();
    } catch (reason) {
      fail(reason);
    }
  }

  async function removeChain(id: string) {
    try {
      await chainsClient.remove(id);
      const key = chainTabKey(id);
      if (client.chainTabs.some((t) => t.key === key)) client.closeTab(key);
      delete tabs.value[key];
      await client.loadTree();
    } catch (reason) {
      fail(reason);
    }
  }

  async function moveChain(id: string, folder: string) {
    try {
      await chainsClient.move(id, folder);
      const tab = tabById(id);
      if (tab?.view) tab.view = { ...tab.view, folder };
      client.touch();
      await client.loadTree();
    } catch (reason) {
      fail(reason);
    }
  }

  function edited(tab: ChainTab) {
    tab.problem = null;
    client.touch();
  }

  function insertStep(id: string, requestId: string, index?: number): string | null {
    const tab = tabById(id);
    if (!editable(tab)) return null;
    const step = edits.insertStep(tab.chain, requestId, index);
    tab.selected = step.id;
    forgetRemovedSteps(id);
    edited(tab);
    void describe(id);
    return step.id;
  }

  function replaceStepRequest(id: string, stepId: string, requestId: string) {
    const tab = tabById(id);
    const step = editable(tab) ? tab.chain.steps.find((s) => s.id === stepId) : undefined;
    if (!tab || !step || step.requestId === requestId) return;
    step.requestId = requestId;
    forgetRemovedSteps(id);
    edited(tab);
    void describe(id);
  }

  function removeStep(id: string, stepId: string, name: string) {
    const tab = tabById(id);
    if (!editable(tab)) return;
    const removed = edits.removeStep(tab.chain, stepId, name);
    if (!removed) return;
    tab.removed.push(removed);
    tab.removedNotice = removed;
    if (tab.selected === stepId) tab.selected = null;
    edited(tab);
  }

  function restoreStep(id: string): string | null {
    const tab = tabById(id);
    if (!editable(tab)) return null;
    const removed = tab.removed.pop();
    if (!removed) return null;
    edits.restoreStep(tab.chain, removed);
    tab.selected = removed.step.id;
    tab.removedNotice = null;
    edited(tab);
    return removed.step.id;
  }

  function forgetRemovedSteps(id: string) {
    const tab = tabById(id);
    if (!tab) return;
    tab.removed = [];
    tab.removedNotice = null;
  }

  function moveStep(id: string, from: number, target: number): boolean {
    const tab = tabById(id);
    if (!editable(tab) || !edits.moveStep(tab.chain, from, target)) return false;
    forgetRemovedSteps(id);
    edited(tab);
    return true;
  }

  /** Gives a role in the sign-in to a request; steps sending it go onto the removal stack. */
  function chooseAuth(id: string, role: AuthRole, requestId: string, nameOf: (requestId: string) => string) {
    const tab = tabById(id);
    if (!editable(tab)) return;
    const removed = chooseAuthRequest(tab.chain, role, requestId, nameOf);
    if (removed.length) {
      tab.removed.push(...removed);
      tab.removedNotice = removed[removed.length - 1]!;
    }
    tab.selected = 'auth';
    edited(tab);
    void describe(id);
  }

  registerScopedStore({ attach });
  client.keepChainTabs({ save: savedTabs, restore: restoreTabs });

  return {
    tabs, closedMissing, tabOf, tabById, activeChainTab, isDirty: isChainDirty, isChainDirty, attach, load, describe, openChain, openCreatedChain, create, newChain, saveChain, renameChain,
    removeChain, moveChain, saveAsNew, discard, insertStep, replaceStepRequest, removeStep, restoreStep, forgetRemovedSteps, moveStep, chooseAuth,
    edited,
  };
});
