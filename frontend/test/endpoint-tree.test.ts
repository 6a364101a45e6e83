import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { EndpointDTO } from '../src/bridge/clients/traffic';
import { register, setLanguage } from '../src/l10n/catalog';
import { buildTree, flatten, type EndpointNode } from '../src/pages/traffic/endpoint-tree';
import { useTrafficStore } from '../src/pages/traffic/store';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const ep = (extra: Partial<EndpointDTO>): EndpointDTO => ({
  host: 'api.test', path: '', template: '', method: 'GET', count: 1, failures: 0, changes: 0, lastAt: '2026-01-01T00:00:00Z', ...extra,
});

// Labels, kinds and counts of a tree, one line per node, indented by level.
function shape(nodes: EndpointNode[], depth = 0): string[] {
  return nodes.flatMap((n) => [`${'  '.repeat(depth)}${n.kind} ${n.label} ${n.count}/${n.failures}`, ...shape(n.children, depth + 1)]);
}

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  setLanguage('en');
});
afterEach(() => vi.useRealTimers());

describe('building the endpoint tree', () => {
  it('merges the host differences of a method node and counts differing endpoints up the tree', () => {
    const tree = buildTree(
      [
        ep({ template: '/users', hostDiffs: ['b.test', 'a.test'] }),
        ep({ template: '/users', path: '/users?page=2', hostDiffs: ['a.test'] }),
        ep({ template: '/users', method: 'POST', hostDiffs: null }),
        ep({ template: '/orders', hostDiffs: ['c.test'] }),
      ],
      'no host',
    );
    const host = tree[0]!;
    const users = host.children.find((n) => n.label === 'users')!;
    expect(users.children.map((n) => [n.label, n.hostDiffs, n.differing])).toEqual([['GET', ['a.test', 'b.test'], 1], ['POST', [], 0]]);
    expect([host.differing, users.differing]).toEqual([2, 1]);
  });

  it.each([
    {
      name: 'GET and DELETE of one two-segment template share host and segments',
      rows: [ep({ template: '/users/{id}', method: 'GET', count: 3, failures: 1 }), ep({ template: '/users/{id}', method: 'DELETE', count: 2 })],
      want: ['host api.test 5/1', '  segment users 5/1', '    segment {id} 5/1', '      method DELETE 2/0', '      method GET 3/1'],
    },
    {
      name: 'a row without a template is placed by its path without query',
      rows: [ep({ path: '/a/b?x=1', template: '' })],
      want: ['host api.test 1/0', '  segment a 1/0', '    segment b 1/0', '      method GET 1/0'],
    },
    {
      name: 'method nodes come after segments; labels sort in Russian collation; an empty host is named',
      rows: [ep({ template: '/', method: 'POST' }), ep({ template: '/яблоко' }), ep({ template: '/Ёж' }), ep({ template: '/арбуз' }), ep({ host: '', template: '/x' })],
      want: [
        'host api.test 4/0', '  segment арбуз 1/0', '    method GET 1/0', '  segment Ёж 1/0', '    method GET 1/0',
        '  segment яблоко 1/0', '    method GET 1/0', '  method POST 1/0', 'host no host 1/0', '  segment x 1/0', '    method GET 1/0',
      ],
    },
  ])('$name', ({ rows, want }) => {
    expect(shape(buildTree(rows, 'no host'))).toEqual(want);
  });

  it('gives method nodes identifiers of host, path and method, "/" left out', () => {
    const tree = buildTree([ep({ template: '/', method: 'GET' }), ep({ template: '/a', method: 'PUT' })], 'no host');
    const ids = flatten(tree, new Set(['api.test', 'api.test/a'])).map((r) => r.id);
    expect(ids).toEqual(['api.test', 'api.test/a', 'api.test/a#PUT', 'api.test#GET']);
  });
});

describe('the endpoint tree in the traffic store', () => {
  function serve(rows: EndpointDTO[]) {
    core
      .answer('TrafficService', 'List', () => ({ items: [], total: 0 }))
      .answer('TrafficService', 'BoundaryForLatest', () => 0)
      .answer('TrafficService', 'Endpoints', () => rows.map((r) => ({ ...r })));
  }

  it('expands hosts the first time, filters by a node and clears on a second select', async () => {
    serve([ep({ template: '/users/{id}', method: 'GET' }), ep({ host: 'b.test', template: '/x' })]);
    const store = useTrafficStore();
    await store.loadTree();
    expect(store.treeRows.map((r) => r.id)).toEqual(['api.test', 'api.test/users', 'b.test', 'b.test/x']);

    store.selectNode('api.test/users');
    expect(store.filters).toMatchObject({ host: 'api.test', pathTemplate: '/users', pathExact: false, methods: [] });
    store.selectNode('api.test/users/{id}#GET');
    expect(store.filters).toMatchObject({ host: 'api.test', pathTemplate: '/users/{id}', pathExact: true, methods: ['GET'] });
    store.selectNode('api.test/users/{id}#GET');
    expect(store.selectedNode).toBe('');
    expect(store.filters).toMatchObject({ host: '', pathTemplate: '', pathExact: false, methods: [] });

    // A later load with everything collapsed does not expand again.
    store.toggle('api.test');
    await store.loadTree();
    expect(store.treeRows.map((r) => r.id)).toEqual(['api.test', 'b.test', 'b.test/x']);
  });

  it('reveals an endpoint now, after one more load, or never', async () => {
    const rows = [ep({ template: '/a/b', method: 'GET' })];
    serve(rows);
    const store = useTrafficStore();
    await store.loadTree();
    store.toggle('api.test');
    expect(store.reveal({ host: 'api.test', method: 'GET', template: '/a/b?q=1' })).toBe(true);
    expect(store.treeRows.map((r) => r.id)).toContain('api.test/a/b#GET');
    expect(store.selectedNode).toBe('api.test/a/b#GET');

    // Not there yet: the next load brings it.
    expect(store.reveal({ host: 'api.test', method: 'POST', template: '/c' })).toBe(false);
    rows.push(ep({ template: '/c', method: 'POST' }));
    await store.loadTree();
    expect(store.selectedNode).toBe('api.test/c#POST');

    // Still absent after that load: dropped.
    store.reveal({ host: 'api.test', method: 'PATCH', template: '/none' });
    await store.loadTree();
    expect(store.pendingReveal).toBeNull();
    rows.push(ep({ template: '/none', method: 'PATCH' }));
    await store.loadTree();
    expect(store.selectedNode).toBe('api.test/c#POST');
  });

  it('loads at most once per 700 ms however often it is asked, and keeps the tree on failure', async () => {
    vi.useFakeTimers();
    let fail = false;
    core
      .answer('TrafficService', 'BoundaryForLatest', () => 0)
      .answer('TrafficService', 'Endpoints', () => {
        if (fail) throw new Error('disk gone');
        return [ep({ template: '/a' })];
      });
    const store = useTrafficStore();
    for (let i = 0; i < 10; i++) {
      store.reloadTree();
      await vi.advanceTimersByTimeAsync(100);
    }
    // At 0 ms, 700 ms and once more at 1400 ms for the asks after 700.
    await vi.runAllTimersAsync();
    expect(core.count('TrafficService', 'Endpoints')).toBe(3);
    fail = true;
    await store.loadTree();
    expect(store.nodes.length).toBe(1);
    expect(store.error?.message).toContain('Disk gone');
  });
});
