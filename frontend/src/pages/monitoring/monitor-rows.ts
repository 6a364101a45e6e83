// The tree's rows: open folders' children after their folder, or, while searching, the matching
// monitors ranked by where they match; and the names that repeat in a flat list, whose rows then
// name their folder.

import type { MonitorNodeDTO } from '../../bridge/clients/monitoring';
import { t } from '../../l10n/catalog';
import type { TreeListRow } from '../../ruvel/tree-list';
import { monitorsIn } from '../../stores/monitoring-model';
import { matchRank } from './checks/model';

export interface MonitorRow extends TreeListRow {
  node: MonitorNodeDTO;
}

export const folderId = (node: MonitorNodeDTO) => `folder:${node.path}`;
export const rowId = (node: MonitorNodeDTO) => (node.kind === 'folder' ? folderId(node) : node.id);

export function treeRows(nodes: MonitorNodeDTO[], expanded: Set<string>, depth = 0, parent = ''): MonitorRow[] {
  const rows: MonitorRow[] = [];
  for (const node of nodes) {
    const id = rowId(node);
    const open = node.kind === 'folder' && expanded.has(id);
    rows.push({ id, depth, parent, expandable: node.kind === 'folder', expanded: open, node });
    if (open) rows.push(...treeRows(node.children, expanded, depth + 1, id));
  }
  return rows;
}

export function searchRows(nodes: MonitorNodeDTO[], query: string, standNames: (node: MonitorNodeDTO) => string[]): MonitorRow[] {
  return monitorsIn(nodes)
    .map((node, order) => ({ node, order, rank: matchRank(node, query, standNames(node)) }))
    .filter((m): m is { node: MonitorNodeDTO; order: number; rank: number } => m.rank !== null)
    .sort((a, b) => a.rank - b.rank || a.order - b.order)
    .map(({ node }) => ({ id: node.id, depth: 0, parent: '', expandable: false, expanded: false, node }));
}

/** How names are compared for telling rows apart: what reads the same is the same. */
export const nameKey = (name: string) => name.trim().toLowerCase();

/** The keys (see nameKey) of the names that occur more than once. */
export function repeatedNames(names: Iterable<string>): Set<string> {
  const seen = new Set<string>();
  const repeated = new Set<string>();
  for (const name of names) {
    const key = nameKey(name);
    if (seen.has(key)) repeated.add(key);
    else seen.add(key);
  }
  return repeated;
}

/** A monitor's folder as a row names it: its path, or the top level. */
export const folderLabel = (path: string) => path || t('monitoring.tree.top-folder');
