// The saved requests of the collections tree, in tree order, as the chain editor looks them up.

import type { CollectionNodeDTO } from '../../../../bridge/clients/client';
import { searchTree } from '../../collections/tree-search';

export interface TreeRequest {
  id: string;
  name: string;
  method: string;
  url: string;
  /** Folder names joined by " › ". */
  folder: string;
}

export function treeRequests(tree: readonly CollectionNodeDTO[]): TreeRequest[] {
  const out: TreeRequest[] = [];
  const walk = (nodes: readonly CollectionNodeDTO[], folders: string[]) => {
    for (const node of nodes) {
      if (node.kind === 'folder') walk(node.children, [...folders, node.name]);
      else if (node.kind === 'request') out.push({ id: node.id, name: node.name, method: node.method, url: node.url, folder: folders.join(' › ') });
    }
  };
  walk(tree, []);
  return out;
}

export const PICKER_LIMIT = 200;

export interface PickerEntry extends TreeRequest {
  /** The marked part: field and range, for a query. */
  mark: { field: 'name' | 'method' | 'url'; start: number; end: number } | null;
}

/** Without a query the first requests; with one the tree search's request matches and the best one. */
export function pickerEntries(tree: readonly CollectionNodeDTO[], query: string): { entries: PickerEntry[]; best: number } {
  const all = treeRequests(tree);
  if (!query.trim()) return { entries: all.slice(0, PICKER_LIMIT).map((r) => ({ ...r, mark: null })), best: 0 };
  const byId = new Map(all.map((r) => [r.id, r]));
  const result = searchTree(tree, query);
  const entries: PickerEntry[] = [];
  let best = 0;
  let bestRank = Infinity;
  for (const m of result.candidates) {
    const request = byId.get(m.id);
    if (!request || entries.length >= PICKER_LIMIT) continue;
    if (m.rank < bestRank) {
      bestRank = m.rank;
      best = entries.length;
    }
    entries.push({ ...request, mark: { field: m.field, start: m.start, end: m.end } });
  }
  return { entries, best };
}
