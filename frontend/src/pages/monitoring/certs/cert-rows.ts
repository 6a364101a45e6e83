// The tree of certificate sets as the flat rows of the list: every node at its depth, a folder's
// children only while it is open, and the folder composer where it was asked for.

import type { CertSetNodeDTO } from '../../../bridge/clients/cert-checks';
import type { TreeListRow } from '../../../ruvel/tree-list';

export const COMPOSER_ID = 'composer';

export interface CertRow extends TreeListRow {
  node: CertSetNodeDTO | null;
}

export const keyOf = (node: CertSetNodeDTO) => (node.kind === 'folder' ? `folder:${node.path}` : `set:${node.id}`);

/** The rows in tree order; with a composer path ('' for the root) its input row opens that folder's list. */
export function certRows(nodes: CertSetNodeDTO[], expanded: ReadonlySet<string>, composer: string | null): CertRow[] {
  const rows: CertRow[] = [];
  const composerRow = (depth: number, parent: string): CertRow => ({ id: COMPOSER_ID, depth, parent, expandable: false, expanded: false, node: null });
  if (composer === '') rows.push(composerRow(0, ''));
  const walk = (list: CertSetNodeDTO[], depth: number, parent: string) => {
    for (const node of list) {
      const id = keyOf(node);
      const open = node.kind === 'folder' && expanded.has(id);
      rows.push({ id, depth, parent, expandable: node.kind === 'folder', expanded: open, node });
      if (node.kind !== 'folder') continue;
      if (composer === node.path) rows.push(composerRow(depth + 1, id));
      if (open) walk(node.children, depth + 1, id);
    }
  };
  walk(nodes, 0, '');
  return rows;
}

/** Sets at any depth below a folder. */
export function setsBelow(node: CertSetNodeDTO): CertSetNodeDTO[] {
  return node.children.flatMap((child) => (child.kind === 'set' ? [child] : setsBelow(child)));
}

export const foldersBelow = (node: CertSetNodeDTO): CertSetNodeDTO[] =>
  node.children.filter((c) => c.kind === 'folder').flatMap((c) => [c, ...foldersBelow(c)]);

export const DRAG_TYPE = 'application/x-varnholt-cert-set';

/** Whether a dragged item may go into the target folder: never a folder into itself or below it. */
export function canDrop(payload: string, targetPath: string): boolean {
  if (!payload.startsWith('folder:')) return payload.startsWith('set:');
  const path = payload.slice('folder:'.length);
  return targetPath !== path && !targetPath.startsWith(`${path}/`);
}
