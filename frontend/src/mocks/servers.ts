// Mock-server rules that the page and its store share: the hit window, the endpoint folder tree
// and which drops it accepts, the header's commit, and the texts of servers and hits.

import type { MockHitDTO, MockServerDTO, MockServerState } from '../bridge/clients/mock-servers';
import type { MockDTO } from '../bridge/clients/mocks';
import { compareNames, matchesSearch } from './tree';

export const MAX_HITS = 500;
export const FOLDER_HOVER_OPEN_MS = 600;
export const ENDPOINT_TYPE = 'application/x-varnholt-endpoint';
export const FOLDER_TYPE = 'application/x-varnholt-endpoint-folder';
export const MAX_SERVER_DESCRIPTION = 2000;

export const byServerName = (a: MockServerDTO, b: MockServerDTO) => compareNames(a.name, b.name) || a.port - b.port;

/**
 * The hits after a batch: those newer than the last one held, in sequence order, the newest
 * MAX_HITS kept. A batch may repeat hits already held (the list and an event raced).
 */
export function mergeHits(held: readonly MockHitDTO[], batch: readonly MockHitDTO[]): MockHitDTO[] {
  let last = held.length ? held[held.length - 1].sequence : 0;
  const added: MockHitDTO[] = [];
  for (const hit of [...batch].sort((a, b) => a.sequence - b.sequence)) {
    if (hit.sequence <= last) continue;
    added.push(hit);
    last = hit.sequence;
  }
  if (!added.length) return held as MockHitDTO[];
  const next = [...held, ...added];
  return next.length > MAX_HITS ? next.slice(next.length - MAX_HITS) : next;
}

/** The newest MAX_HITS of a full list, oldest first. */
export function windowOf(hits: readonly MockHitDTO[]): MockHitDTO[] {
  const sorted = [...hits].sort((a, b) => a.sequence - b.sequence);
  return sorted.length > MAX_HITS ? sorted.slice(sorted.length - MAX_HITS) : sorted;
}

export const parentOf = (folder: string) => (folder.includes('/') ? folder.slice(0, folder.lastIndexOf('/')) : '');
export const leafOf = (folder: string) => folder.slice(folder.lastIndexOf('/') + 1);

/** Whether moving `folder` under `target` ('' = root) is a move at all and allowed. */
export function folderDropAllowed(folder: string, target: string): boolean {
  if (target === folder || target.startsWith(`${folder}/`)) return false;
  return parentOf(folder) !== target;
}

export function endpointDropAllowed(endpoint: MockDTO, target: string): boolean {
  return endpoint.folder !== target;
}

export type HeaderCommit =
  | { kind: 'none' }
  | { kind: 'invalid' }
  | { kind: 'save'; update: { name: string; port: number } | null; description: string | null };

/** What saving the header's fields sends: an update of name and port, and a new description. */
export function headerCommit(server: MockServerDTO, name: string, port: string, description: string): HeaderCommit {
  const trimmed = name.trim();
  const text = description.trim();
  const portText = port.trim();
  const portValue = /^-?\d+$/.test(portText) ? Number(portText) : NaN;
  const nameChanged = trimmed !== server.name;
  const portChanged = portText !== String(server.port);
  const describe = text !== server.description.trim() ? text : null;
  if (!nameChanged && !portChanged && describe === null) return { kind: 'none' };
  if (portChanged && !Number.isInteger(portValue)) return { kind: 'invalid' };
  const update = nameChanged || portChanged ? { name: trimmed, port: portChanged ? portValue : server.port } : null;
  return { kind: 'save', update, description: describe };
}

export function serverMatches(server: MockServerDTO, query: string): boolean {
  const q = query.trim().toLowerCase();
  return !q || `${server.name} ${server.port}`.toLowerCase().includes(q);
}

export const failed = (state: MockServerState | undefined) => !!state && !state.running && !!state.failure;

// ---- The endpoint tree ----

export interface EndpointRow {
  id: string;
  depth: number;
  parent: string;
  expandable: boolean;
  expanded: boolean;
  kind: 'folder' | 'endpoint';
  /** The folder path (folders) or the endpoint's folder. */
  folder: string;
  label: string;
  count: number;
  endpoint?: MockDTO;
}

export const FOLDER_ROW = 'folder:';
export const ENDPOINT_ROW = 'endpoint:';

interface FolderNode {
  path: string;
  folders: Map<string, FolderNode>;
  endpoints: MockDTO[];
  count: number;
}

function node(path: string): FolderNode {
  return { path, folders: new Map(), endpoints: [], count: 0 };
}

const conditionKey = (e: MockDTO) =>
  e.conditions
    .map((c) => `${c.source}:${c.name}=${c.value}`)
    .join('&');
const groupKey = (e: MockDTO) => `${e.method}\u0000${e.host.toLowerCase()}\u0000${e.path}`;
const numeric = new Intl.Collator('ru', { sensitivity: 'base', numeric: true });

/** Endpoints of one folder: variants of one address together, the one without conditions first. */
export function orderEndpoints(list: readonly MockDTO[]): MockDTO[] {
  const groups = new Map<string, MockDTO[]>();
  for (const e of list) {
    const key = groupKey(e);
    const group = groups.get(key);
    if (group) group.push(e);
    else groups.set(key, [e]);
  }
  const first = (g: MockDTO[]) => g.map((e) => e.name).sort(compareNames)[0] ?? '';
  const ordered = [...groups.entries()].sort(([ka, a], [kb, b]) => compareNames(first(a), first(b)) || (ka < kb ? -1 : ka > kb ? 1 : 0));
  return ordered.flatMap(([, g]) =>
    [...g].sort(
      (a, b) =>
        (a.conditions.length ? 1 : 0) - (b.conditions.length ? 1 : 0) ||
        numeric.compare(conditionKey(a), conditionKey(b)) ||
        compareNames(a.name, b.name),
    ),
  );
}

function buildFolders(server: MockServerDTO): FolderNode {
  const root = node('');
  const ensure = (path: string): FolderNode => {
    if (!path) return root;
    let at = root;
    let walked = '';
    for (const part of path.split('/')) {
      walked = walked ? `${walked}/${part}` : part;
      let next = at.folders.get(part);
      if (!next) at.folders.set(part, (next = node(walked)));
      at = next;
    }
    return at;
  };
  for (const f of server.folders) ensure(f);
  for (const e of server.endpoints) {
    ensure(e.folder).endpoints.push(e);
    let path = e.folder;
    for (;;) {
      ensure(path).count++;
      if (!path) break;
      path = parentOf(path);
    }
  }
  return root;
}

/** The rows of the tree (or the flat matches while searching), with single-child chains joined. */
export function endpointRows(server: MockServerDTO, collapsed: ReadonlySet<string>, query: string): EndpointRow[] {
  const q = query.trim();
  if (q) {
    return orderEndpoints(server.endpoints.filter((e) => matchesSearch(e, q) || e.folder.toLowerCase().includes(q.toLowerCase()))).map((e) => ({
      id: ENDPOINT_ROW + e.id,
      depth: 0,
      parent: '',
      expandable: false,
      expanded: false,
      kind: 'endpoint',
      folder: e.folder,
      label: e.name || e.path,
      count: 0,
      endpoint: e,
    }));
  }
  const rows: EndpointRow[] = [];
  const walk = (at: FolderNode, depth: number, parent: string) => {
    const folders = [...at.folders.values()].sort((a, b) => compareNames(leafOf(a.path), leafOf(b.path)));
    for (let f of folders) {
      const names = [leafOf(f.path)];
      while (f.endpoints.length === 0 && f.folders.size === 1) {
        f = [...f.folders.values()][0];
        names.push(leafOf(f.path));
      }
      const id = FOLDER_ROW + f.path;
      const expanded = !collapsed.has(f.path);
      rows.push({ id, depth, parent, expandable: true, expanded, kind: 'folder', folder: f.path, label: names.join('/'), count: f.count });
      if (expanded) walk(f, depth + 1, id);
    }
    for (const e of orderEndpoints(at.endpoints)) {
      rows.push({ id: ENDPOINT_ROW + e.id, depth, parent, expandable: false, expanded: false, kind: 'endpoint', folder: e.folder, label: e.name || e.path, count: 0, endpoint: e });
    }
  };
  walk(buildFolders(server), 0, '');
  return rows;
}

/** Every folder of the server with its parents, sorted: the targets of "Move to…". */
export function allFolders(server: MockServerDTO): string[] {
  const set = new Set<string>();
  const add = (path: string) => {
    for (let p = path; p; p = parentOf(p)) set.add(p);
  };
  server.folders.forEach(add);
  server.endpoints.forEach((e) => add(e.folder));
  return [...set].sort(compareNames);
}

/** Endpoints at or below a folder, and its nested folders. */
export function folderContents(server: MockServerDTO, folder: string): { endpoints: MockDTO[]; folders: number } {
  const inside = (f: string) => f === folder || f.startsWith(`${folder}/`);
  return {
    endpoints: server.endpoints.filter((e) => inside(e.folder)),
    folders: allFolders(server).filter((f) => f.startsWith(`${folder}/`)).length,
  };
}

// ---- Hits ----

const OUTCOMES = ['mock', 'chaos', 'missing', 'unavailable', 'aborted', 'preflight'] as const;
export type Outcome = (typeof OUTCOMES)[number];
export const outcomeOf = (hit: MockHitDTO): Outcome => ((OUTCOMES as readonly string[]).includes(hit.outcome) ? (hit.outcome as Outcome) : 'aborted');

const QUALIFIED = /^(v\d+|\d+|[0-9a-fA-F-]{16,}|\{id\})$/;

/** The name the core gives an endpoint of a path: its last segment, or the last two after a version or an id. */
export function endpointName(path: string): string {
  const segments = path.split('?')[0].split('/').filter(Boolean);
  if (!segments.length) return '/';
  const last = segments[segments.length - 1];
  const name = segments.length >= 2 && QUALIFIED.test(last) ? `${segments[segments.length - 2]}/${last}` : last;
  return [...name].slice(0, 120).join('');
}
