import { describe, expect, it } from 'vitest';

import type { CollectionNodeDTO } from '../src/bridge/clients/client';
import {
  CHAIN_TYPE,
  REQUEST_TYPE,
  committedName,
  dropMove,
  flattenRows,
  fold,
  focusAfterRemoval,
  folderContents,
  openAfterSearch,
  openWhileSearching,
  pathsToOpen,
  searchTree,
} from '../src/pages/api-client/collections/tree-search';

const req = (id: string, name: string, method = 'GET', url = ''): CollectionNodeDTO => ({ id, kind: 'request', name, path: '', method, url, children: [] });
const chain = (id: string, name: string): CollectionNodeDTO => ({ id, kind: 'chain', name, path: '', method: '', url: '', children: [] });
const folder = (path: string, children: CollectionNodeDTO[]): CollectionNodeDTO => ({
  id: `folder:${path}`, kind: 'folder', name: path.split('/').pop()!, path, method: '', url: '', children,
});

const tree: CollectionNodeDTO[] = [
  folder('Shop', [
    folder('Shop/Orders', [req('r1', 'Create order', 'POST', 'https://api.test/orders'), chain('c1', 'Checkout flow')]),
    req('r2', 'Ёлка list', 'GET', 'https://api.test/trees'),
  ]),
  req('r3', 'Categories', 'PATCH', 'https://api.test/cat'),
  folder('Empty', []),
];

describe('fold', () => {
  it.each([
    ['ЁЛКА', 'елка'],
    ['İstanbul', 'İstanbul'], // İ lowers to two code units: kept so positions stay in place
    ['GET /Users', 'get /users'],
    ['Ёлка: GET /Ёж', 'елка: get /еж'],
    ['ΟΔΟΣ', 'οδοσ'], // letter by letter: no final form that a query typed alone would miss
    ['Ärger İ', 'ärger İ'],
  ])('%s folds to %s', (text, folded) => {
    expect(fold(text)).toBe(folded);
    expect(fold(text)).toHaveLength(text.length);
  });
});

describe('searchTree', () => {
  it.each([
    // query, expected best id, field, start, rank, candidate count
    ['елка', 'r2', 'name', 0, 0, 1],
    ['GET', 'r2', 'method', 0, 2, 1],
    ['ge', null, null, 0, 0, 0],
    ['order', 'r1', 'name', 7, 0, 1],
    ['flow', 'c1', 'name', 9, 0, 1],
    ['orders', 'r1', 'url', 17, 3, 1],
    ['at', 'r1', 'name', 3, 1, 2], // only inside words: the first in tree order wins the tie
  ])('%s', (query, id, field, start, rank, count) => {
    const result = searchTree(tree, `  ${query} `);
    expect(result.candidates).toHaveLength(count);
    if (id === null) return expect(result.best).toBe(-1);
    const best = result.candidates[result.best]!;
    expect([best.id, best.field, best.start, best.rank]).toEqual([id, field, start, rank]);
  });

  it('marks a name at its word start rather than an earlier occurrence inside a word', () => {
    const [m] = searchTree([req('x', 'Reload load')], 'load').candidates;
    expect([m!.start, m!.end, m!.rank]).toEqual([7, 11, 0]);
  });

  it('never makes folders candidates, and opens their paths when only folders match', () => {
    const result = searchTree(tree, 'orders');
    expect(result.matches.map((m) => m.id)).toEqual(['folder:Shop/Orders', 'r1']);
    const onlyFolders = searchTree(tree, 'empty');
    expect(onlyFolders.candidates).toEqual([]);
    expect(pathsToOpen(onlyFolders, onlyFolders.best)).toEqual([]);
    expect(pathsToOpen(searchTree(tree, 'orders'), 0)).toEqual(['folder:Shop', 'folder:Shop/Orders']);
  });

  it('counts the matches inside closed folders', () => {
    const found = searchTree(tree, 'o');
    expect(found.insideCount('folder:Shop')).toBe(2);
    expect(found.insideCount('folder:Shop/Orders')).toBe(2);
    // One folder's count, from the candidates' places in tree order, agrees with counting every
    // candidate's folders, for every folder and query.
    for (const query of ['o', 'e', 'get', 'elka', 'zzz']) {
      const result = searchTree(tree, query);
      const byFolders = new Map<string, number>();
      for (const c of result.candidates) for (const a of c.ancestors) byFolders.set(a, (byFolders.get(a) ?? 0) + 1);
      for (const id of ['folder:Shop', 'folder:Shop/Orders', 'folder:Empty', 'r3'])
        expect(result.insideCount(id)).toBe(byFolders.get(id) ?? 0);
    }
  });
});

describe('open folders around a search', () => {
  const before = new Set(['folder:Empty']);
  const found = searchTree(tree, 'create').candidates[0]!;
  it('opens the selected path on top of the set from before', () => {
    expect([...openWhileSearching(before, found.ancestors)].sort()).toEqual(['folder:Empty', 'folder:Shop', 'folder:Shop/Orders']);
  });
  it.each([
    ['ended without opening', null, ['folder:Empty']],
    ['ended by opening a match', found, ['folder:Empty', 'folder:Shop', 'folder:Shop/Orders']],
  ])('%s', (_, opened, expected) => {
    expect([...openAfterSearch(before, opened)].sort()).toEqual(expected);
  });
});

describe('rows', () => {
  it('lists depth first, children only of open folders, with nested folder ids', () => {
    const rows = flattenRows(tree, new Set(['folder:Shop']));
    expect(rows.map((r) => `${r.depth}:${r.id}`)).toEqual(['0:folder:Shop', '1:folder:Shop/Orders', '1:r2', '0:r3', '0:folder:Empty']);
    expect(rows[0]!.nested).toEqual(['folder:Shop/Orders']);
    expect(rows[2]!.parent).toBe('folder:Shop');
  });

  it.each([
    ['next remaining row', ['a', 'b', 'c'], ['a', 'c'], 'b', 'c'],
    ['previous when last', ['a', 'b', 'c'], ['a', 'b'], 'c', 'b'],
    ['children gone with their folder', ['f', 'x', 'y', 'z'], ['z'], 'x', 'z'],
    ['still there', ['a', 'b'], ['a', 'b'], 'a', 'a'],
    ['nothing left', ['a'], [], 'a', ''],
  ])('focus after removal: %s', (_, before, after, gone, expected) => {
    const ids = (list: string[]) => list.map((id) => ({ id }));
    expect(focusAfterRemoval(ids(before), ids(after), gone)).toBe(expected);
  });

  it('counts a folder through every level for its delete confirmation', () => {
    expect(folderContents(tree[0]!)).toEqual({ requests: 2, chains: 1, folders: 1 });
  });
});

describe('drops and names', () => {
  const data = (map: Record<string, string>) => (type: string) => map[type] ?? '';
  it.each([
    ['request on a folder', [REQUEST_TYPE], { [REQUEST_TYPE]: 'r3' }, tree[0]!, { kind: 'request', id: 'r3', folder: 'Shop' }],
    ['chain on free space', [CHAIN_TYPE], { [CHAIN_TYPE]: 'c1' }, null, { kind: 'chain', id: 'c1', folder: '' }],
    ['request on a request row', [REQUEST_TYPE], { [REQUEST_TYPE]: 'r1' }, tree[1]!, null],
    ['chain on a chain row', [CHAIN_TYPE], { [CHAIN_TYPE]: 'c1' }, chain('c2', 'x'), null],
    ['some other drag', ['text/plain'], { 'text/plain': 'r1' }, tree[0]!, null],
  ])('%s', (_, types, map, target, expected) => {
    expect(dropMove(types, data(map), target)).toEqual(expected);
  });

  it.each([
    ['Orders', '  ', null],
    ['Orders', ' Orders ', null],
    ['Orders', 'Archive ', 'Archive'],
  ])('%s edited to "%s" sends %s', (original, edited, expected) => {
    expect(committedName(original, edited)).toBe(expected);
  });
});
