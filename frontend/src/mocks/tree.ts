// The mock tree: host and path-segment folders with single-child chains merged, a fixed order
// on every level, the search, and the labels that tell apart the variants of one endpoint.

import type { MockConditionDTO, MockDTO } from '../bridge/clients/mocks';

export const ANY_HOST_ID = 'host:';
export const MOCK_PREFIX = 'mock:';

const byLabel = new Intl.Collator('ru', { sensitivity: 'base' });
const byText = new Intl.Collator('ru', { sensitivity: 'base', numeric: true });

export const compareNames = (a: string, b: string) => byLabel.compare(a, b);

export interface MockLeaf {
  kind: 'mock';
  id: string;
  mock: MockDTO;
}

export interface MockFolder {
  kind: 'folder';
  id: string;
  label: string;
  /** A host node rather than a path segment. */
  host: boolean;
  children: MockNode[];
  /** Every mock below, in tree order. */
  mocks: MockDTO[];
}

export type MockNode = MockLeaf | MockFolder;

export interface MockRow {
  node: MockNode;
  depth: number;
  parent: string;
  expandable: boolean;
  expanded: boolean;
}

export const isBlank = (c: MockConditionDTO) => c.name.trim() === '' && c.value === '';
const shownValue = (value: string) => (value === '' ? '""' : value);

// Mocks are replaced, never changed in place, once they are in the list: what is derived from one
// is kept until it is gone.
const conditionTexts = new WeakMap<MockDTO, string>();
const searchTexts = new WeakMap<MockDTO, string>();

/** "name = value" of every non-blank condition, joined by " · ". */
export function conditionText(mock: MockDTO): string {
  let text = conditionTexts.get(mock);
  if (text === undefined) conditionTexts.set(mock, (text = conditionTextOf(mock)));
  return text;
}

function conditionTextOf(mock: MockDTO): string {
  return mock.conditions
    .filter((c) => !isBlank(c))
    .map((c) => `${c.name.trim()} = ${shownValue(c.value)}`)
    .join(' · ');
}

/** The name, else the path ("/" when empty); `mono` when the path stands in for the name. */
export function mockLabel(mock: MockDTO): { text: string; mono: boolean } {
  if (mock.name.trim()) return { text: mock.name, mono: false };
  return { text: mock.path || '/', mono: true };
}

export function matchesSearch(mock: MockDTO, query: string): boolean {
  const q = query.trim().toLowerCase();
  if (!q) return true;
  let text = searchTexts.get(mock);
  if (text === undefined) {
    text = [mock.name, mock.method || 'ANY', mock.host, mock.path, conditionText(mock)].join(' ').toLowerCase();
    searchTexts.set(mock, text);
  }
  return text.includes(q);
}

function compareMocks(a: MockDTO, b: MockDTO): number {
  if (a.method !== b.method) {
    if (!a.method) return -1;
    if (!b.method) return 1;
    const m = byLabel.compare(a.method, b.method);
    if (m) return m;
  }
  const ca = conditionText(a);
  const cb = conditionText(b);
  if (ca !== cb) {
    if (!ca) return -1;
    if (!cb) return 1;
    const c = byText.compare(ca, cb);
    if (c) return c;
  }
  return byLabel.compare(mockLabel(a).text, mockLabel(b).text);
}

function compareNodes(a: MockNode, b: MockNode): number {
  if (a.kind !== b.kind) return a.kind === 'folder' ? -1 : 1;
  if (a.kind === 'mock') return compareMocks(a.mock, (b as MockLeaf).mock);
  const fb = b as MockFolder;
  if (a.host && a.id === ANY_HOST_ID) return fb.id === ANY_HOST_ID ? 0 : 1;
  if (fb.host && fb.id === ANY_HOST_ID) return -1;
  return byLabel.compare(a.label, fb.label);
}

function merge(folder: MockFolder) {
  for (let i = 0; i < folder.children.length; i++) {
    let child = folder.children[i]!;
    if (child.kind !== 'folder') continue;
    while (!child.host && child.children.length === 1 && child.children[0]!.kind === 'folder') {
      const only = child.children[0] as MockFolder;
      child = { ...only, label: `${child.label}/${only.label}` };
      folder.children[i] = child;
    }
    merge(child);
  }
}

function finish(folder: MockFolder): MockDTO[] {
  folder.children.sort(compareNodes);
  const out: MockDTO[] = [];
  for (const child of folder.children) {
    if (child.kind === 'mock') out.push(child.mock);
    else out.push(...finish(child));
  }
  folder.mocks = out;
  return out;
}

/** The host nodes of the given mocks; `anyHost` labels the node of mocks without a host. */
export function buildTree(mocks: readonly MockDTO[], anyHost: string): MockFolder[] {
  const root: MockFolder = { kind: 'folder', id: '', label: '', host: false, children: [], mocks: [] };
  const folders = new Map<string, MockFolder>();
  const folderIn = (parent: MockFolder, id: string, label: string, host: boolean) => {
    let folder = folders.get(id);
    if (!folder) {
      folder = { kind: 'folder', id, label, host, children: [], mocks: [] };
      folders.set(id, folder);
      parent.children.push(folder);
    }
    return folder;
  };
  for (const mock of mocks) {
    const host = mock.host.trim().toLowerCase();
    let at = folderIn(root, `host:${host}`, host || anyHost, true);
    for (const segment of mock.path.split('/')) {
      if (segment) at = folderIn(at, `${at.id}/${segment}`, segment, false);
    }
    at.children.push({ kind: 'mock', id: MOCK_PREFIX + mock.id, mock });
  }
  merge(root);
  finish(root);
  return root.children as MockFolder[];
}

/** The rows shown, depth first; while searching every folder is open. */
export function flatten(nodes: readonly MockNode[], collapsed: ReadonlySet<string>, searching: boolean): MockRow[] {
  const out: MockRow[] = [];
  const walk = (list: readonly MockNode[], depth: number, parent: string) => {
    for (const node of list) {
      const folder = node.kind === 'folder';
      const expanded = folder && (searching || !collapsed.has(node.id));
      out.push({ node, depth, parent, expandable: folder, expanded });
      if (folder && expanded) walk(node.children, depth + 1, node.id);
    }
  };
  walk(nodes, 0, '');
  return out;
}

const conditionKey = (c: MockConditionDTO) => `${c.source}\u0000${c.name.trim()}`;
const beforeLastDot = (name: string) => {
  const at = name.lastIndexOf(' · ');
  return at < 0 ? name : name.slice(0, at);
};

/**
 * The labels of mocks that share folder, method, host and path with another mock that has
 * conditions, by mock id; `noConditions` is the text for such a mock without any.
 */
export function variantLabels(mocks: readonly MockDTO[], noConditions: string): Map<string, string> {
  const groups = new Map<string, MockDTO[]>();
  for (const mock of mocks) {
    const key = [mock.folder, mock.method, mock.host.trim().toLowerCase(), mock.path].join('\u0000');
    const group = groups.get(key);
    if (group) group.push(mock);
    else groups.set(key, [mock]);
  }
  const labels = new Map<string, string>();
  for (const group of groups.values()) {
    const withConditions = group.filter((m) => m.conditions.some((c) => !isBlank(c)));
    if (!withConditions.length) continue;
    // A source and name that every conditioned mock uses shows its value alone.
    const shared = new Set(withConditions[0]!.conditions.filter((c) => !isBlank(c)).map(conditionKey));
    for (const mock of withConditions.slice(1)) {
      const keys = new Set(mock.conditions.filter((c) => !isBlank(c)).map(conditionKey));
      for (const key of [...shared]) if (!keys.has(key)) shared.delete(key);
    }
    const names = group.map((m) => beforeLastDot(m.name));
    const dropName = group.length > 1 && names.every((n) => n === names[0]);
    for (const mock of group) {
      const parts = mock.conditions
        .filter((c) => !isBlank(c))
        .map((c) => (shared.has(conditionKey(c)) ? shownValue(c.value) : `${c.name.trim()}=${shownValue(c.value)}`));
      if (!parts.length) {
        labels.set(mock.id, noConditions);
        continue;
      }
      if (!dropName && mock.name.trim()) parts.push(mock.name);
      labels.set(mock.id, parts.join(' · '));
    }
  }
  return labels;
}
