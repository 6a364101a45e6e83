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

const simpleCase = /^[\u0000-\u012f\u0131-\u024f\u0400-\u04ff]*$/;

/** Lower case that keeps every index in place: a letter whose lower form has another length stays; ё reads as е. */
export function fold(text: string): string {
  // Latin (but İ, whose lower form is two code units) and Cyrillic lower case letter by letter, so
  // the whole text is lowered at once; other scripts go letter by letter (Σ lowers by context).
  if (simpleCase.test(text)) return text.toLowerCase().replaceAll('ё', 'е');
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
  const found = findFolded(fold(text), query);
  return found < 0 ? null : { start: foundStart, end: foundStart + query.length, wordStart: found === 0 };
}

// Where the last find or match began: the matcher answers in numbers, not objects, so that a query
// every request matches makes no object per request.
let foundStart = 0;

/** 0 for a match at a word start, 1 inside a word, -1 for none; the start is left in foundStart. */
function findFolded(folded: string, query: string): number {
  if (!query) return -1;
  let first = -1;
  for (let at = folded.indexOf(query); at >= 0; at = folded.indexOf(query, at + 1)) {
    if (first < 0) first = at;
    if (at === 0 || !isWordChar(folded[at - 1]!)) {
      foundStart = at;
      return 0;
    }
  }
  if (first < 0) return -1;
  foundStart = first;
  return 1;
}

const FIELD_NAMES: readonly MatchField[] = ['name', 'name', 'method', 'url'];
const NO_FIELD = 255;

// The lowest-ranked matching field of one node as its rank (0 or 1 name, 2 method, 3 url; the
// field follows from it), its start left in foundStart; or NO_FIELD.
function matchRank(node: CollectionNodeDTO, texts: FoldedTexts, query: string): number {
  const name = findFolded(texts.name, query);
  if (name >= 0) return name;
  if (node.kind !== 'request') return NO_FIELD;
  if (texts.method && texts.method === query) {
    foundStart = 0;
    return 2;
  }
  return findFolded(texts.url, query) < 0 ? NO_FIELD : 3;
}

function matchOfEntry(entry: IndexEntry, rank: number, start: number, length: number): SearchMatch {
  const field = FIELD_NAMES[rank]!;
  const end = field === 'method' ? entry.node.method.length : start + length;
  return { id: entry.node.id, candidate: entry.node.kind !== 'folder', field, start, end, rank, ancestors: entry.ancestors };
}

/** The lowest-ranked matching field of one node, or null. */
export function matchNode(node: CollectionNodeDTO, query: string): Omit<SearchMatch, 'ancestors'> | null {
  const rank = matchRank(node, foldedOf(node), query);
  if (rank === NO_FIELD) return null;
  const { ancestors: _, ...rest } = matchOfEntry({ node, texts: foldedOf(node), ancestors: [] }, rank, foundStart, query.length);
  return rest;
}

// Every node of a loaded tree in tree order with its folded texts and the ids of its folders, so a
// keystroke scans one flat list instead of walking the tree and copying paths.
interface IndexEntry {
  node: CollectionNodeDTO;
  texts: FoldedTexts;
  ancestors: string[];
}
interface SearchIndex {
  entries: IndexEntry[];
  at: Map<string, number>;
  /** Per entry, the entry after its last descendant: a folder's contents are the entries between. */
  ends: Uint32Array;
}
const indexes = new WeakMap<readonly CollectionNodeDTO[], SearchIndex>();
function searchIndex(tree: readonly CollectionNodeDTO[]): SearchIndex {
  let index = indexes.get(tree);
  if (index) return index;
  const entries: IndexEntry[] = [];
  const at = new Map<string, number>();
  // The texts of this tree are kept for the next one; those of the tree before are let go.
  foldedBefore = foldedNow;
  foldedNow = new Map();
  const ends: number[] = [];
  const walk = (nodes: readonly CollectionNodeDTO[], ancestors: string[]) => {
    for (const node of nodes) {
      const self = entries.length;
      at.set(node.id, self);
      entries.push({ node, texts: foldedOf(node), ancestors });
      ends.push(self + 1);
      if (node.kind === 'folder') {
        walk(node.children, [...ancestors, node.id]);
        ends[self] = entries.length;
      }
    }
  };
  walk(tree, []);
  indexes.set(tree, (index = { entries, at, ends: Uint32Array.from(ends) }));
  return index;
}

/** Builds the search's index of a loaded tree ahead of its first query. */
export function prepareSearch(tree: readonly CollectionNodeDTO[]): void {
  searchIndex(tree);
}

/** Runs the matcher over a prepared tree once, so that the first keystroke finds it compiled. */
export function warmSearch(tree: readonly CollectionNodeDTO[]): void {
  searchTree(tree, 'e');
}

const EMPTY_INDEX: SearchIndex = { entries: [], at: new Map(), ends: new Uint32Array(0) };

/** The first place in an ascending list holding a value of at least `value`. */
function lowerBound(list: Int32Array, value: number): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (list[mid]! < value) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** A search's matches, kept as numbers per node of the index; match objects are made only for
 * what is asked: the selected candidate and the rows drawn. */
export class SearchResult {
  /** The number of candidates (requests and chains). */
  readonly count: number;
  /** Index into the candidates of the best match, or -1. */
  readonly best: number;
  private readonly made = new Map<number, SearchMatch>();
  private listed: { matches: SearchMatch[]; candidates: SearchMatch[]; byId: Map<string, SearchMatch> } | null = null;

  constructor(
    private readonly index: SearchIndex,
    private readonly length: number,
    /** Per index entry: its rank, or NO_FIELD. */
    private readonly ranks: Uint8Array,
    private readonly starts: Uint32Array,
    /** Index entries of the candidates in tree order. */
    private readonly picked: Int32Array,
    best: number,
  ) {
    this.count = picked.length;
    this.best = best;
  }

  private make(entry: number): SearchMatch {
    let match = this.made.get(entry);
    if (!match) this.made.set(entry, (match = matchOfEntry(this.index.entries[entry]!, this.ranks[entry]!, this.starts[entry]!, this.length)));
    return match;
  }

  /** The candidate at a place in tree order. */
  candidate(place: number): SearchMatch | undefined {
    const entry = this.picked[place];
    return entry === undefined ? undefined : this.make(entry);
  }

  /** The match of a node, folders too. */
  matchOf(id: string): SearchMatch | undefined {
    const entry = this.index.at.get(id);
    return entry === undefined || this.ranks[entry] === NO_FIELD ? undefined : this.make(entry);
  }

  /** Candidates inside one folder, at every level: the candidates are in tree order, so those
   * inside a folder are the ones between its entry and the end of its contents. */
  insideCount(folderId: string): number {
    const entry = this.index.at.get(folderId);
    if (entry === undefined) return 0;
    return lowerBound(this.picked, this.index.ends[entry]!) - lowerBound(this.picked, entry + 1);
  }

  private list() {
    if (this.listed) return this.listed;
    const matches: SearchMatch[] = [];
    const byId = new Map<string, SearchMatch>();
    for (let entry = 0; entry < this.ranks.length; entry++) {
      if (this.ranks[entry] === NO_FIELD) continue;
      const match = this.make(entry);
      matches.push(match);
      byId.set(match.id, match);
    }
    const candidates = Array.from(this.picked, (entry) => this.make(entry));
    return (this.listed = { matches, candidates, byId });
  }

  /** Every matching node (folders too) in tree order. */
  get matches(): SearchMatch[] {
    return this.list().matches;
  }
  /** The candidates (requests and chains) in tree order. */
  get candidates(): SearchMatch[] {
    return this.list().candidates;
  }
  /** The matches by node id. */
  get byId(): Map<string, SearchMatch> {
    return this.list().byId;
  }
}

export function searchTree(tree: readonly CollectionNodeDTO[], rawQuery: string): SearchResult {
  const query = fold(rawQuery.trim());
  if (!query) return new SearchResult(EMPTY_INDEX, 0, new Uint8Array(0), new Uint32Array(0), new Int32Array(0), -1);
  const index = searchIndex(tree);
  const { entries } = index;
  const ranks = new Uint8Array(entries.length);
  const starts = new Uint32Array(entries.length);
  const picked = new Int32Array(entries.length);
  let count = 0;
  let best = -1;
  let bestRank = NO_FIELD;
  for (let i = 0; i < entries.length; i++) {
    const entry = entries[i]!;
    const rank = matchRank(entry.node, entry.texts, query);
    ranks[i] = rank;
    if (rank === NO_FIELD) continue;
    starts[i] = foundStart;
    if (entry.node.kind === 'folder') continue;
    if (rank < bestRank) {
      bestRank = rank;
      best = count;
    }
    picked[count++] = i;
  }
  return new SearchResult(index, query.length, ranks, starts, picked.subarray(0, count), best);
}

/** Folders to open for a result: the selected match's path, or when only folders match, their paths. */
export function pathsToOpen(result: SearchResult, selected: number): string[] {
  if (result.count) return result.candidate(selected)?.ancestors ?? [];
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
