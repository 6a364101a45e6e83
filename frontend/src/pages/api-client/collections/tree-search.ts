import type { CollectionNodeDTO } from '../../../bridge/clients/client';

// The collections tree as rows, and its ranked search. Pure: the view and the tests share it.

export interface CollectionRow {
  id: string;
  depth: number;
  parent: string;
  expandable: boolean;
  expanded: boolean;
  node: CollectionNodeDTO;
  /** Ids of every folder inside this folder, at every level. */
  nested: string[];
}

export const ROW_HEIGHT = 26;
export const INDENT = 14;
export const INDENT_BASE = 8;

export type MatchField = 'name' | 'method' | 'url';

export interface SearchMatch {
  id: string;
  candidate: boolean;
  field: MatchField;
  start: number;
  end: number;
  rank: number;
  ancestors: string[];
}

function nestedFolders(node: CollectionNodeDTO, into: string[] = []): string[] {
  for (const child of node.children) {
    if (child.kind !== 'folder') continue;
    into.push(child.id);
    nestedFolders(child, into);
  }
  return into;
}

/** Rows depth first; a folder's children only while it is open. */
export function flattenRows(tree: readonly CollectionNodeDTO[], open: ReadonlySet<string>): CollectionRow[] {
  const rows: CollectionRow[] = [];
  const walk = (nodes: readonly CollectionNodeDTO[], depth: number, parent: string) => {
    for (const node of nodes) {
      const folder = node.kind === 'folder';
      const expanded = folder && open.has(node.id);
      rows.push({ id: node.id, depth, parent, expandable: folder, expanded, node, nested: folder ? nestedFolders(node) : [] });
      if (expanded) walk(node.children, depth + 1, node.id);
    }
  };
  walk(tree, 0, '');
  return rows;
}

/** Lower case that keeps every index in place: a letter whose lower form has another length stays; ё reads as е. */
export function fold(text: string): string {
  let out = '';
  for (const ch of text) {
    const lower = ch.toLowerCase();
    const kept = lower.length === ch.length ? lower : ch;
    out += kept === 'ё' ? 'е' : kept;
  }
  return out;
}

// Node texts are folded once per loaded tree rather than on every keystroke.
const foldedTexts = new WeakMap<CollectionNodeDTO, { name: string; url: string }>();
function foldedOf(node: CollectionNodeDTO): { name: string; url: string } {
  let texts = foldedTexts.get(node);
  if (!texts) {
    texts = { name: fold(node.name), url: node.kind === 'request' ? fold(node.url) : '' };
    foldedTexts.set(node, texts);
  }
  return texts;
}

const wordChar = /[\p{L}\p{N}]/u;

/** The first occurrence at a word start, else the first inside a word; the query is folded already. */
export function findIn(text: string, query: string): { start: number; end: number; wordStart: boolean } | null {
  return findFolded(fold(text), query);
}

function findFolded(folded: string, query: string): { start: number; end: number; wordStart: boolean } | null {
  if (!query) return null;
  let first = -1;
  for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + 1)) {
    if (first < 0) first = at;
    if (at === 0 || !wordChar.test(folded[at - 1]!)) return { start: at, end: at + query.length, wordStart: true };
  }
  return first < 0 ? null : { start: first, end: first + query.length, wordStart: false };
}

/** The lowest-ranked matching field of one node, or null. */
export function matchNode(node: CollectionNodeDTO, query: string): Omit<SearchMatch, 'ancestors'> | null {
  const candidate = node.kind !== 'folder';
  let best: Omit<SearchMatch, 'ancestors'> | null = null;
  const texts = foldedOf(node);
  const name = findFolded(texts.name, query);
  if (name) best = { id: node.id, candidate, field: 'name', start: name.start, end: name.end, rank: name.wordStart ? 0 : 1 };
  if (node.kind !== 'request') return best;
  if (!best && node.method && fold(node.method) === query) {
    best = { id: node.id, candidate, field: 'method', start: 0, end: node.method.length, rank: 2 };
  }
  if (!best) {
    const url = findFolded(texts.url, query);
    if (url) best = { id: node.id, candidate, field: 'url', start: url.start, end: url.end, rank: 3 };
  }
  return best;
}

export interface SearchResult {
  /** Every matching node (folders too) in tree order. */
  matches: SearchMatch[];
  /** The candidates (requests and chains) in tree order. */
  candidates: SearchMatch[];
  /** Index into candidates of the best match, or -1. */
  best: number;
}

export function searchTree(tree: readonly CollectionNodeDTO[], rawQuery: string): SearchResult {
  const query = fold(rawQuery.trim());
  const matches: SearchMatch[] = [];
  if (!query) return { matches, candidates: [], best: -1 };
  const walk = (nodes: readonly CollectionNodeDTO[], ancestors: string[]) => {
    for (const node of nodes) {
      const m = matchNode(node, query);
      if (m) matches.push({ ...m, ancestors });
      if (node.kind === 'folder') walk(node.children, [...ancestors, node.id]);
    }
  };
  walk(tree, []);
  const candidates = matches.filter((m) => m.candidate);
  let best = -1;
  candidates.forEach((m, i) => {
    if (best < 0 || m.rank < candidates[best]!.rank) best = i;
  });
  return { matches, candidates, best };
}

/** Folders to open for a result: the selected match's path, or when only folders match, their paths. */
export function pathsToOpen(result: SearchResult, selected: number): string[] {
  if (result.candidates.length) return result.candidates[selected]?.ancestors ?? [];
  return result.matches.flatMap((m) => m.ancestors);
}

/** Open folders while searching: the set from before the search plus the paths now wanted. */
export function openWhileSearching(before: ReadonlySet<string>, paths: readonly string[]): Set<string> {
  const next = new Set(before);
  for (const id of paths) next.add(id);
  return next;
}

/** Open folders after the search ends: the set from before, plus the path of the match opened (if any). */
export function openAfterSearch(before: ReadonlySet<string>, opened: SearchMatch | null): Set<string> {
  return openWhileSearching(before, opened?.ancestors ?? []);
}

/** Candidates inside each closed folder, by folder id. */
export function matchesInside(result: SearchResult): Map<string, number> {
  const counts = new Map<string, number>();
  for (const m of result.candidates) for (const a of m.ancestors) counts.set(a, (counts.get(a) ?? 0) + 1);
  return counts;
}

/** Where the focus goes when a row disappears: the next remaining row, else the previous one. */
export function focusAfterRemoval(before: readonly { id: string }[], after: readonly { id: string }[], gone: string): string {
  const remaining = new Set(after.map((r) => r.id));
  if (remaining.has(gone)) return gone;
  const at = before.findIndex((r) => r.id === gone);
  if (at < 0) return after[0]?.id ?? '';
  for (let i = at + 1; i < before.length; i++) if (remaining.has(before[i]!.id)) return before[i]!.id;
  for (let i = at - 1; i >= 0; i--) if (remaining.has(before[i]!.id)) return before[i]!.id;
  return '';
}

/** What a folder holds through all levels, for its delete confirmation. */
export function folderContents(node: CollectionNodeDTO): { requests: number; chains: number; folders: number } {
  const out = { requests: 0, chains: 0, folders: 0 };
  const walk = (n: CollectionNodeDTO) => {
    for (const c of n.children) {
      if (c.kind === 'folder') {
        out.folders++;
        walk(c);
      } else if (c.kind === 'request') out.requests++;
      else out.chains++;
    }
  };
  walk(node);
  return out;
}

export const REQUEST_TYPE = 'application/x-varnholt-request';
export const CHAIN_TYPE = 'application/x-varnholt-chain';

/** A drop's move, or null when it must do nothing: only requests and chains, only on a folder or free space. */
export function dropMove(
  types: readonly string[],
  data: (type: string) => string,
  target: CollectionNodeDTO | null,
): { kind: 'request' | 'chain'; id: string; folder: string } | null {
  if (target && target.kind !== 'folder') return null;
  const folder = target?.path ?? '';
  if (types.includes(REQUEST_TYPE)) {
    const id = data(REQUEST_TYPE);
    return id ? { kind: 'request', id, folder } : null;
  }
  if (types.includes(CHAIN_TYPE)) {
    const id = data(CHAIN_TYPE);
    return id ? { kind: 'chain', id, folder } : null;
  }
  return null;
}

/** The name to send after editing in place, or null when a blank or unchanged name must send nothing. */
export function committedName(original: string, edited: string): string | null {
  const name = edited.trim();
  return name && name !== original ? name : null;
}
