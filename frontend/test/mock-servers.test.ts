import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { MockHitDTO, MockServerDTO } from '../src/bridge/clients/mock-servers';
import { EMPTY_BODY, type MockDTO } from '../src/bridge/clients/mocks';
import { register } from '../src/l10n/catalog';
import { endpointName, endpointRows, folderDropAllowed, headerCommit, mergeHits } from '../src/mocks/servers';
import { useMockServersStore } from '../src/stores/mock-servers';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

beforeAll(() => register({ en, ru }));

const hit = (sequence: number, serverId = 's1'): MockHitDTO => ({
  sequence,
  serverId,
  serverSequence: sequence,
  at: '2026-01-01T00:00:00Z',
  client: '127.0.0.1',
  method: 'GET',
  path: '/x',
  query: '',
  cut: false,
  status: 404,
  outcome: 'missing',
  secure: false,
  endpointId: '',
  endpoint: '',
  durationMs: 1,
  chaos: null,
  response: false,
});
const seqs = (hits: MockHitDTO[]) => hits.map((h) => h.sequence);
const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

let next = 0;
const endpoint = (over: Partial<MockDTO> = {}): MockDTO => ({
  id: `e${++next}`,
  name: '',
  description: '',
  enabled: true,
  method: 'GET',
  host: '',
  path: '/',
  conditions: [],
  folder: '',
  status: 200,
  headers: [],
  body: { ...EMPTY_BODY },
  delayMs: 0,
  ...over,
});
const server = (over: Partial<MockServerDTO> = {}): MockServerDTO => ({ id: 's1', name: 'Shop', description: '', port: 9091, endpoints: [], folders: [], ...over });

describe('the hit window', () => {
  it.each([
    { name: 'appends in sequence order', held: [1, 2], batch: [4, 3], want: [1, 2, 3, 4] },
    { name: 'ignores hits already held', held: [1, 2, 3], batch: [2, 3], want: [1, 2, 3] },
    { name: 'ignores older hits inside a newer batch', held: [5], batch: [4, 6, 6], want: [5, 6] },
    { name: 'keeps only the newest 500', held: range(1, 499), batch: [500, 501, 502], want: range(3, 502) },
    { name: 'starts an empty window', held: [], batch: range(1, 600), want: range(101, 600) },
  ])('$name', ({ held, batch, want }) => {
    expect(seqs(mergeHits(held.map((s) => hit(s)), batch.map((s) => hit(s))))).toEqual(want);
  });
});

describe('the endpoint tree', () => {
  it.each([
    { folder: 'a', target: 'a', ok: false },
    { folder: 'a', target: 'a/b', ok: false },
    { folder: 'a', target: 'a/b/c', ok: false },
    { folder: 'a/b', target: 'a', ok: false }, // its own parent: no move
    { folder: 'a/b', target: '', ok: true },
    { folder: 'a', target: 'ab', ok: true }, // a name prefix is not a descendant
    { folder: 'a/b', target: 'c', ok: true },
  ])('drops folder $folder into "$target": $ok', ({ folder, target, ok }) => {
    expect(folderDropAllowed(folder, target)).toBe(ok);
  });

  it('joins single-child chains, counts endpoints below each folder and groups variants', () => {
    const s = server({
      folders: ['api/v1/users', 'empty'],
      endpoints: [
        endpoint({ name: 'b list', path: '/users', folder: 'api/v1/users' }),
        endpoint({ name: 'a one', path: '/users/1', folder: 'api/v1/users', conditions: [{ source: 'query', name: 'id', value: '10' }] }),
        endpoint({ name: 'a two', path: '/users/1', folder: 'api/v1/users', conditions: [{ source: 'query', name: 'id', value: '9' }] }),
        endpoint({ name: 'a plain', path: '/users/1', folder: 'api/v1/users' }),
        endpoint({ name: 'root', path: '/' }),
      ],
    });
    const rows = endpointRows(s, new Set(), '');
    expect(rows.map((r) => `${'  '.repeat(r.depth)}${r.label}${r.kind === 'folder' ? ` (${r.count})` : ''}`)).toEqual([
      'api/v1/users (4)',
      '  a plain',
      '  a two',
      '  a one',
      '  b list',
      'empty (0)',
      'root',
    ]);
    expect(endpointRows(s, new Set(['api/v1/users']), '').map((r) => r.label)).toEqual(['api/v1/users', 'empty', 'root']);
    expect(endpointRows(s, new Set(), 'USERS/1').map((r) => r.depth)).toEqual([0, 0, 0]);
  });

  it('names an endpoint from a path as the core does', () => {
    expect(['/api/users', '/api/users/42', '/v2', '/', '/a/b?x=1'].map(endpointName)).toEqual(['users', 'users/42', 'v2', '/', 'b']);
  });
});

describe('the header commit', () => {
  it.each([
    { name: 'unchanged', fields: ['Shop', '9091', ''], want: { kind: 'none' } },
    { name: 'trimmed name only', fields: [' Shop ', ' 9091', '  '], want: { kind: 'none' } },
    { name: 'a port that is not an integer', fields: ['Shop', '90.5', ''], want: { kind: 'invalid' } },
    { name: 'an empty port', fields: ['Shop', '', ''], want: { kind: 'invalid' } },
    { name: 'a port out of range goes to the core', fields: ['Shop', '70000', ''], want: { kind: 'save', update: { name: 'Shop', port: 70000 }, description: null } },
    { name: 'description alone', fields: ['Shop', '9091', ' docs '], want: { kind: 'save', update: null, description: 'docs' } },
  ])('$name', ({ fields, want }) => {
    expect(headerCommit(server(), fields[0]!, fields[1]!, fields[2]!)).toEqual(want);
  });
});

describe('the mock servers store', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    core = new FakeCore();
    core
      .answer('MockServerService', 'Problems', () => [])
      .answer('MockServerService', 'States', () => [])
      .answer('MockServerService', 'Hits', () => [])
      .answer('MockServerService', 'HitsNotKept', () => []);
  });

  it('follows hit events, drops a cleared server and refuses late answers of another workspace', async () => {
    const late = deferred<MockServerDTO[]>();
    core.answer('MockServerService', 'List', () => late.promise);
    const store = useMockServersStore();
    const loading = store.load();
    core.emit('mock-server:hits', [hit(1), hit(2, 's2'), hit(3)]);
    core.emit('mock-server:hits', [hit(3), hit(2)]);
    expect(seqs(store.hits)).toEqual([1, 2, 3]);

    store.attach('other');
    late.resolve([server()]);
    await loading;
    expect(store.servers).toEqual([]);
    expect(store.hits).toEqual([]);

    core.answer('MockServerService', 'List', () => [server(), server({ id: 's2', name: 'alpha', port: 9092 })]);
    const hitList = deferred<MockHitDTO[]>();
    core.answer('MockServerService', 'Hits', () => hitList.promise);
    core.answer('MockServerService', 'ClearHits', () => null);
    const reloading = store.load();
    // A batch announced while the list is on its way is kept after it.
    core.emit('mock-server:hits', [hit(9)]);
    hitList.resolve([hit(7), hit(5, 's2')]);
    await reloading;
    expect(store.servers.map((s) => s.name)).toEqual(['alpha', 'Shop']);
    expect(seqs(store.hits)).toEqual([5, 7, 9]);
    await store.clearHits('s1');
    expect(seqs(store.hits)).toEqual([5]);
  });

  it('leaves the list as it was when the core refuses a port', async () => {
    core.answer('MockServerService', 'List', () => [server()]);
    core.answer('MockServerService', 'Update', () => {
      throw new Error('port 9090 is the proxy port');
    });
    const store = useMockServersStore();
    await store.load();
    expect(await store.saveHeader('s1', 'Shop', '9090', '')).toBe(false);
    expect(store.servers[0]!.port).toBe(9091);
    expect(store.error?.message).toContain('9090');
    expect(await store.saveHeader('s1', 'Shop', 'abc', '')).toBe(false);
    expect(core.count('MockServerService', 'Update')).toBe(1);
  });

  it('holds a server change behind an unsaved endpoint; Cancel keeps both', async () => {
    const e = endpoint({ name: 'one' });
    core.answer('MockServerService', 'List', () => [server({ endpoints: [e] }), server({ id: 's2', name: 'Two', port: 9092 })]);
    const store = useMockServersStore();
    await store.load();
    await store.request({ kind: 'server', id: 's1' });
    await store.request({ kind: 'endpoint', id: e.id });
    store.draft!.status = 500;
    expect(await store.request({ kind: 'server', id: 's2' })).toBe(false);
    expect(store.pendingAsks).toEqual({ endpoint: true, server: false });
    await store.resolve('cancel');
    expect(store.selected).toBe('s1');
    expect(store.draft?.status).toBe(500);
    await store.request({ kind: 'server', id: 's2' });
    await store.resolve('discard');
    expect(store.selected).toBe('s2');
    expect(store.draft).toBeNull();
  });
});
