import { describe, expect, it } from 'vitest';

import type { CollectionNodeDTO } from '../src/bridge/clients/client';
import { linkTarget } from '../src/pages/notes/links';
import { filterRequests, linkableRequests, requestLink } from '../src/pages/notes/request-links';

const request = (id: string, method: string, name: string): CollectionNodeDTO => ({ id, kind: 'request', name, path: '', method, url: '', children: [] });
const folder = (name: string, children: CollectionNodeDTO[]): CollectionNodeDTO => ({ id: `f-${name}`, kind: 'folder', name, path: name, method: '', url: '', children });

const tree = [
  folder('Orders', [folder('Admin', [request('r1', 'DELETE', 'Purge orders')]), request('r2', 'POST', 'Create order')]),
  { ...request('c1', '', 'Checkout chain'), kind: 'chain' as const },
  request('r3', 'GET', 'Health'),
];

describe('request links in notes', () => {
  it('lists every request of the collections with its folder path, and no chains', () => {
    expect(linkableRequests(tree)).toEqual([
      { id: 'r1', method: 'DELETE', name: 'Purge orders', folder: 'Orders / Admin' },
      { id: 'r2', method: 'POST', name: 'Create order', folder: 'Orders' },
      { id: 'r3', method: 'GET', name: 'Health', folder: '' },
    ]);
  });

  it.each([
    ['', ['r1', 'r2', 'r3']],
    ['  post ', ['r2']],
    ['orders / admin', ['r1']],
    ['ORDER', ['r1', 'r2']],
    // Method, name and folder are one text joined by spaces.
    ['get health', ['r3']],
    ['checkout', []],
  ])('the filter %j keeps %j', (filter, ids) => {
    expect(filterRequests(linkableRequests(tree), filter).map((r) => r.id)).toEqual(ids);
  });

  it('writes a link the note follows back to the same request, whatever the name and identifier hold', () => {
    const link = requestLink({ id: 'a b/(c)#?', method: 'GET', name: 'List [all] (v2)' });
    const match = /^\[([^\]]*)\]\(([^)\s]*)\)$/.exec(link);
    expect(match?.[1]).toBe('GET List all (v2)');
    expect(linkTarget(match![2]!, 'Overview.md')).toEqual({ kind: 'request', id: 'a b/(c)#?' });
  });
});
