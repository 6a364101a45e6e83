// The endpoint tree: recorded endpoints grouped by host, path segment and method, built from the
// core's endpoint rows, flattened for the tree list, and turned into the table's filters.

import type { EndpointDTO } from '../../bridge/clients/traffic';
import type { TreeListRow } from '../../ruvel/tree-list';
import type { Filters } from './filters';

export type NodeKind = 'host' | 'segment' | 'method';

export interface EndpointNode {
  id: string;
  label: string;
  kind: NodeKind;
  host: string;
  /** The template prefix up to this node, empty for a host. */
  path: string;
  method: string;
  count: number;
  failures: number;
  changes: number;
  /** Other hosts on which a method node's contract differs, sorted. */
  hostDiffs: string[];
  /** Method nodes at or below this one with host differences. */
  differing: number;
  lastAt: string;
  /** A method node's watching monitor, from its first row that has one. */
  monitor: { id: string; status: string } | null;
  children: EndpointNode[];
}

export interface EndpointRow extends TreeListRow {
  node: EndpointNode;
}

/** What a reveal asks for: the method node of one endpoint. */
export interface RevealRequest {
  host: string;
  method: string;
  template: string;
}

export const methodId = (host: string, path: string, method: string) => `${host}${path === '/' ? '' : path}#${method}`;

const collator = new Intl.Collator('ru', { sensitivity: 'base', numeric: true });
const newer = (a: string, b: string) => (b > a ? b : a);

function segmentsOf(row: EndpointDTO): string[] {
  const template = (row.template || row.path).split('?', 1)[0] ?? '';
  return template.split('/').filter((s) => s !== '');
}

function node(kind: NodeKind, id: string, label: string, host: string, path: string, method = ''): EndpointNode {
  return { id, label, kind, host, path, method, count: 0, failures: 0, changes: 0, hostDiffs: [], differing: 0, lastAt: '', monitor: null, children: [] };
}

function sortLevel(nodes: EndpointNode[]) {
  nodes.sort((a, b) => {
    const ka = a.kind === 'method' ? 1 : 0;
    const kb = b.kind === 'method' ? 1 : 0;
    return ka - kb || collator.compare(a.label, b.label);
  });
  for (const n of nodes) sortLevel(n.children);
}

export function buildTree(rows: readonly EndpointDTO[], noHost: string): EndpointNode[] {
  const roots: EndpointNode[] = [];
  const byId = new Map<string, EndpointNode>();
  const child = (parent: EndpointNode[] | EndpointNode, make: () => EndpointNode, id: string) => {
    let found = byId.get(id);
    if (!found) {
      found = make();
      byId.set(id, found);
      (Array.isArray(parent) ? parent : parent.children).push(found);
    }
    return found;
  };
  for (const row of rows) {
    const host = child(roots, () => node('host', row.host, row.host || noHost, row.host, ''), row.host);
    const along: EndpointNode[] = [host];
    let at = host;
    let path = '';
    for (const segment of segmentsOf(row)) {
      path += `/${segment}`;
      const id = row.host + path;
      const p = path;
      at = child(at, () => node('segment', id, segment, row.host, p), id);
      along.push(at);
    }
    const full = path || '/';
    const id = methodId(row.host, full, row.method);
    const method = child(at, () => node('method', id, row.method, row.host, full, row.method), id);
    method.count += row.count;
    method.failures += row.failures;
    method.changes += row.changes;
    method.lastAt = newer(method.lastAt, row.lastAt);
    if (!method.monitor && row.monitor?.id) method.monitor = { id: row.monitor.id, status: row.monitor.status || 'unknown' };
    for (const other of row.hostDiffs ?? []) if (!method.hostDiffs.includes(other)) method.hostDiffs.push(other);
    for (const n of along) {
      n.count += row.count;
      n.failures += row.failures;
      n.changes += row.changes;
      n.lastAt = newer(n.lastAt, row.lastAt);
    }
  }
  sortLevel(roots);
  for (const n of roots) countDiffering(n);
  return roots;
}

function countDiffering(n: EndpointNode): number {
  if (n.kind === 'method') {
    n.hostDiffs.sort();
    n.differing = n.hostDiffs.length ? 1 : 0;
  } else {
    n.differing = n.children.reduce((sum, c) => sum + countDiffering(c), 0);
  }
  return n.differing;
}

/** The rows of the open part of the tree, each after its parent. */
export function flatten(roots: readonly EndpointNode[], expanded: ReadonlySet<string>): EndpointRow[] {
  const out: EndpointRow[] = [];
  const walk = (nodes: readonly EndpointNode[], depth: number, parent: string) => {
    for (const n of nodes) {
      const open = expanded.has(n.id);
      out.push({ id: n.id, depth, parent, expandable: n.children.length > 0, expanded: open, node: n });
      if (open) walk(n.children, depth + 1, n.id);
    }
  };
  walk(roots, 0, '');
  return out;
}

export function findNode(roots: readonly EndpointNode[], id: string): EndpointNode | undefined {
  for (const n of roots) {
    if (n.id === id) return n;
    const inner = findNode(n.children, id);
    if (inner) return inner;
  }
  return undefined;
}

/** The identifiers of the node's ancestors, outermost first. */
export function ancestorsOf(id: string, host: string, path: string): string[] {
  const out = [host];
  let prefix = host;
  for (const segment of path.split('/').filter((s) => s !== '')) {
    prefix += `/${segment}`;
    if (prefix !== id) out.push(prefix);
  }
  return out.filter((a) => a !== id);
}

/** The table's filters a selected node stands for; no node clears them. */
export function filtersOf(n: EndpointNode | undefined): Pick<Filters, 'host' | 'pathTemplate' | 'pathExact' | 'methods'> {
  if (!n) return { host: '', pathTemplate: '', pathExact: false, methods: [] };
  if (n.kind === 'host') return { host: n.host, pathTemplate: '', pathExact: false, methods: [] };
  if (n.kind === 'segment') return { host: n.host, pathTemplate: n.path || '/', pathExact: false, methods: [] };
  return { host: n.host, pathTemplate: n.path, pathExact: true, methods: [n.method] };
}

/** The method nodes at or below a node. */
export function methodNodes(n: EndpointNode): EndpointNode[] {
  if (n.kind === 'method') return [n];
  return n.children.flatMap(methodNodes);
}

/** A segment drawn as "{id}" has its braces set apart. */
export function labelParts(label: string): { brace: boolean; text: string } {
  const m = /^\{(.+)\}$/.exec(label);
  return m ? { brace: true, text: m[1] ?? '' } : { brace: false, text: label };
}
