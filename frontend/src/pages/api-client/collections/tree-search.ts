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

// A loaded tree's nodes do not change, so a folder's nested ids are gathered once, not on every
// flattening.
const nestedOf = new WeakMap<CollectionNodeDTO, string[]>();
function nestedFoldersOnce(node: CollectionNodeDTO): string[] {
  let ids = nestedOf.get(node);
  if (!ids) nestedOf.set(node, (ids = nestedFolders(node)));
  return ids;
}

// A node's row differs only by its folder being open or not: both are made once per loaded node,
// so that opening a folder in a tree of thousands of rows pushes kept rows instead of making them.
const rowsOf = new WeakMap<CollectionNodeDTO, [CollectionRow, CollectionRow]>();
function rowOfNode(node: CollectionNodeDTO, depth: number, parent: string, open: boolean): CollectionRow {
  let pair = rowsOf.get(node);
  if (!pair || pair[0].depth !== depth || pair[0].parent !== parent) {
    const folder = node.kind === 'folder';
    const nested = folder ? nestedFoldersOnce(node) : [];
    const closed: CollectionRow = Object.freeze({ id: node.id, depth, parent, expandable: folder, expanded: false, node, nested });
    pair = [closed, folder ? Object.freeze({ ...closed, expanded: true }) : closed];
    rowsOf.set(node, pair);
  }
  return pair[open ? 1 : 0];
}

/** Rows depth first; a folder's children only while it is open. */
export function flattenRows(tree: readonly CollectionNodeDTO[], open: ReadonlySet<string>): CollectionRow[] {
  const rows: CollectionRow[] = [];
  const walk = (nodes: readonly CollectionNodeDTO[], depth: number, parent: string) => {
    for (const node of nodes) {
      const expanded = node.kind === 'folder' && open.has(node.id);
      rows.push(rowOfNode(node, depth, parent, expanded));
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

// Node texts are folded once per loaded tree rather than on every keystroke. A reload (any change
// on disk) brings new node objects with mostly the same texts: their folded forms are taken from
// the texts of the tree before, so the search's index of the new tree costs lookups, not folding.
interface FoldedTexts {
  name: string;
  url: string;
  method: string;
}
const foldedTexts = new WeakMap<CollectionNodeDTO, FoldedTexts>();
let foldedBefore = new Map<string, string>();
let foldedNow = new Map<string, string>();
function foldKept(text: string): string {
  if (!text) return '';
  let folded = foldedNow.get(text);
  if (folded === undefined) {
    folded = foldedBefore.get(text) ?? fold(text);
    foldedNow.set(text, folded);
  }
  return folded;
}
function foldedOf(node: CollectionNodeDTO): FoldedTexts {
  let texts = foldedTexts.get(node);
  if (!texts) {
    const request = node.kind === 'request';
    texts = { name: foldKept(node.name), url: request ? foldKept(node.url) : '', method: request && node.method ? foldKept(node.method) : '' };
    foldedTexts.set(node, texts);
  }
  return texts;
}

const wordChar = /[\p{L}\p{N}]/u;
// Most names and URLs are ASCII: their characters are told apart without the Unicode pattern.
function isWordChar(ch: string): boolean {
  const c = ch.charCodeAt(0);
  if (c < 128) return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
  return wordChar.test(ch);
}

/** The first occurrence at a word start, else the first inside a word; the query is folded already. */
export function findIn(text: string, query: string): { start: number; end: number; wordStart: boolean } | null {
  return findFolded(fold(text), query);
}

function findFolded(folded: string, query: string): { start: number; end: number; wordStart: boolean } | null {
  if (!query) return null;
  let first = -1;
  for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + 1)) {
    if (first < 0) first = at;
    if (at === 0 || !isWordChar(folded[at - 1]!)) return { start: at, end: at + query.length, wordStart: true };
  }
  return first < 0 ? null : { start: first, end: first + query.length, wordStart: false };
}

function matchTexts(node: CollectionNodeDTO, texts: FoldedTexts, query: string, ancestors: string[]): SearchMatch | null {
  const candidate = node.kind !== 'folder';
  const name = findFolded(texts.name, query);
  if (name) return { id: node.id, candidate, field: 'name', start: name.start, end: name.end, rank: name.wordStart ? 0 : 1, ancestors };
  if (node.kind !== 'request') return null;
  if (texts.method && texts.method === query) return { id: node.id, candidate, field: 'method', start: 0, end: node.method.length, rank: 2, ancestors };
  const url = findFolded(texts.url, query);
  return url ? { id: node.id, candidate, field: 'url', start: url.start, end: url.end, rank: 3, ancestors } : null;
}

/** The lowest-ranked matching field of one node, or null. */
export function matchNode(node: CollectionNodeDTO, query: string): Omit<SearchMatch, 'ancestors'> | null {
  const match = matchTexts(node, foldedOf(node), query, []);
  if (!match) return null;
  const { ancestors: _, ...rest } = match;
  return rest;
}

export interface SearchResult {
  /** Every matching node (folders too) in tree order. */
  matches: SearchMatch[];
  /** The same matches by node id. */
  byId: Map<string, SearchMatch>;
  /** The candidates (requests and chains) in tree order. */
  candidates: SearchMatch[];
  /** Index into candidates of the best match, or -1. */
  best: number;
}

// Every node of a loaded tree in tree order with its folded texts and the ids of its folders, so a
// keystroke scans one flat list instead of walking the tree and copying paths.
interface IndexEntry {
  node: CollectionNodeDTO;
  texts: FoldedTexts;
  ancestors: string[];
}
const indexes = new WeakMap<readonly CollectionNodeDTO[], IndexEntry[]>();
function searchIndex(tree: readonly CollectionNodeDTO[]): IndexEntry[] {
  let index = indexes.get(tree);
  if (index) return index;
  const entries: IndexEntry[] = [];
  // The texts of this tree are kept for the next one; those of the tree before are let go.
  foldedBefore = foldedNow;
  foldedNow = new Map();
  const walk = (nodes: readonly CollectionNodeDTO[], ancestors: string[]) => {
    for (const node of nodes) {
      entries.push({ node, texts: foldedOf(node), ancestors });
      if (node.kind === 'folder') walk(node.children, [...ancestors, node.id]);
    }
  };
  walk(tree, []);
  indexes.set(tree, entries);
  return entries;
}

/** Builds the search's index of a loaded tree ahead of its first query, and runs the matcher over
 * it once so that the first keystroke finds it compiled rather than interpreted. */
export function prepareSearch(tree: readonly CollectionNodeDTO[]): void {
  searchIndex(tree);
  searchTree(tree, 'e');
}

export function searchTree(tree: readonly CollectionNodeDTO[], rawQuery: string): SearchResult {
  const query = fold(rawQuery.trim());
  const matches: SearchMatch[] = [];
  const byId = new Map<string, SearchMatch>();
  const candidates: SearchMatch[] = [];
  if (!query) return { matches, byId, candidates, best: -1 };
  let best = -1;
  for (const entry of searchIndex(tree)) {
    const m = matchTexts(entry.node, entry.texts, query, entry.ancestors);
    if (!m) continue;
    matches.push(m);
    byId.set(m.id, m);
    if (!m.candidate) continue;
    if (best < 0 || m.rank < candidates[best]!.rank) best = candidates.length;
    candidates.push(m);
  }
  return { matches, byId, candidates, best };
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
