// Monitors made from other pages: a collection request, a request as edited, a chain, a collection
// folder and recorded traffic. Each reloads the monitors, opens the folder of what it made and
// selects it; a failure stays in the monitors store's error for the calling page to show.

import { computed, ref, type Ref } from 'vue';

import {
  monitoringClient,
  type MonitorDTO,
  type MonitorNodeDTO,
  type TrafficMonitorImportDTO,
  type TrafficMonitorPlanDTO,
  type TrafficNodeDTO,
} from '../bridge/clients/monitoring';
import type { RequestDTO } from '../bridge/clients/client';
import { folderKeys } from './folder-keys';

/** What the making needs of the monitors store. */
export interface CreateHost {
  tree: Ref<MonitorNodeDTO[]>;
  expanded: Ref<Set<string>>;
  /** Runs a call for the attached workspace: null when it failed (the error is kept) or went stale. */
  attempt<T>(work: () => Promise<T>): Promise<T | null>;
  /** Reads the tree again, with the figures of monitors new to the page to follow. */
  reload(): Promise<void>;
  select(id: string): Promise<void>;
  showUptime(): void;
  /** The open workspace, read reactively. */
  scope(): string;
}

/** The tree ids of the folders holding a monitor, outermost first; null when the tree lacks it. */
export function foldersAbove(nodes: MonitorNodeDTO[], id: string, above: string[] = []): string[] | null {
  for (const node of nodes) {
    if (node.kind === 'monitor') {
      if (node.id === id) return above;
    } else {
      const found = foldersAbove(node.children, id, [...above, `folder:${node.path}`]);
      if (found) return found;
    }
  }
  return null;
}

/** The tree ids of a folder's folders at every depth below it. */
export function foldersBelow(nodes: MonitorNodeDTO[], folder: string): string[] {
  const all = (list: MonitorNodeDTO[]): string[] =>
    list.filter((n) => n.kind === 'folder').flatMap((n) => [`folder:${n.path}`, ...all(n.children)]);
  for (const node of nodes) {
    if (node.kind !== 'folder') continue;
    if (node.path === folder) return all(node.children);
    if (folder.startsWith(`${node.path}/`)) return foldersBelow(node.children, folder);
  }
  return [];
}

/** Without a choice of its own, creating from traffic takes what is safe to check again and again. */
export function defaultKeys(plan: TrafficMonitorPlanDTO): string[] {
  // Existing ones make nothing; naming them lets a method node answer its monitor to open.
  return plan.candidates.filter((c) => c.state === 'safe' || c.state === 'existing').map((c) => c.key);
}

const NOTHING_MADE: TrafficMonitorImportDTO = { folder: '', monitorId: '', created: 0, existing: 0, skipped: 0, withheld: [] };

export function monitoringCreate(host: CreateHost) {
  /** Credential headers of the recordings that the last monitors from traffic were made without. */
  const left = ref<{ scope: string; headers: string[] }>({ scope: '', headers: [] });
  const withheld = computed(() => (left.value.scope === host.scope() ? left.value.headers : []));
  const keep = (headers: string[]) => (left.value = { scope: host.scope(), headers });

  function expand(folder: string) {
    open(folderKeys(folder));
  }
  function open(chain: string[]) {
    if (!chain.length) return;
    host.expanded.value = new Set([...host.expanded.value, ...chain]);
  }

  async function settle(made: MonitorDTO | null) {
    if (!made) return null;
    keep([]);
    await host.reload();
    expand(made.folder);
    host.showUptime();
    await host.select(made.id);
    return made;
  }

  const fromCollection = async (requestId: string) => settle(await host.attempt(() => monitoringClient.fromCollection(requestId)));
  /** The request as it stands in its tab, saved or not, checked without an environment. */
  const fromRequest = async (request: RequestDTO) => settle(await host.attempt(() => monitoringClient.fromRequest(request)));
  const fromChain = async (chainId: string) => settle(await host.attempt(() => monitoringClient.fromChain(chainId)));

  /** The number of monitors made, or null on failure. */
  async function fromCollectionFolder(path: string) {
    const made = await host.attempt(() => monitoringClient.fromCollectionFolder(path));
    if (!made) return null;
    keep([]);
    await host.reload();
    expand(made.folder);
    return made.created;
  }

  const planFromTraffic = (node: TrafficNodeDTO) => host.attempt(() => monitoringClient.planFromTraffic(node));

  /**
   * Without `keys` the node is planned first and its safe candidates made. Chosen "unsafe" ones need
   * `confirmUnsafe`: every check sends that request again.
   */
  async function fromTraffic(node: TrafficNodeDTO, keys?: string[], confirmUnsafe = false) {
    let chosen = keys;
    if (!chosen) {
      const plan = await planFromTraffic(node);
      if (!plan) return null;
      chosen = defaultKeys(plan);
      // Only unanswered endpoints: the core has nothing to make, and says so as "nothing selected".
      if (!chosen.length) return { ...NOTHING_MADE, skipped: plan.unanswered };
    }
    const picked = chosen;
    const made = await host.attempt(() => monitoringClient.fromTraffic(node, picked, confirmUnsafe));
    if (!made) return null;
    keep(made.created > 0 ? made.withheld : []);
    if (made.created > 0) {
      await host.reload();
      // The monitors sit in folders mirroring their paths below the node's: those open too.
      open([...folderKeys(made.folder), ...foldersBelow(host.tree.value, made.folder)]);
    }
    if (made.monitorId) await openMonitor(made.monitorId);
    else await host.select('');
    return made;
  }

  /** Shows a monitor known elsewhere (a traffic link, an existing candidate) with its folders open. */
  async function openMonitor(id: string) {
    if (!foldersAbove(host.tree.value, id)) await host.reload();
    open(foldersAbove(host.tree.value, id) ?? []);
    host.showUptime();
    await host.select(id);
  }

  const dismissWithheld = () => keep([]);

  return { withheld, dismissWithheld, fromCollection, fromRequest, fromChain, fromCollectionFolder, planFromTraffic, fromTraffic, openMonitor };
}
