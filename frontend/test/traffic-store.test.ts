import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ExchangeQuery, ExchangeSummaryDTO } from '../src/bridge/clients/traffic';
import { CallFailure } from '../src/bridge/transport';
import { register, setLanguage, t } from '../src/l10n/catalog';
import { emptyFilters, matches, normaliseHost } from '../src/pages/traffic/filters';
import { useTrafficStore } from '../src/pages/traffic/store';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

function row(sequence: number, extra: Partial<ExchangeSummaryDTO> = {}): ExchangeSummaryDTO {
  return {
    id: `e${sequence}`, sequence, scheme: 'http', state: 'completed', method: 'GET', host: 'api.test',
    path: `/items/${sequence}`, pathTemplate: '/items/{id}', statusCode: 200, statusText: 'OK',
    statusClass: 'success', requestSize: 0, responseSize: 10, responseKind: 'json', clientAddress: '',
    clientProcess: '', serverAddress: '', startedAt: '2026-01-01T00:00:00Z', durationMs: 1, mockId: '',
    mockName: '', setId: '', setName: '', intervention: '', chaos: false, chaosError: '', chaosNetwork: '',
    chaosNetworkMoment: '', chaosBytes: 0, chaosTotalBytes: 0, chaosLimitMs: 0, chaosSpeed: '', bookmark: '',
    drift: 0, driftEventId: 0, driftPaths: null, embeddedJson: [], embeddedJsonTotal: 0, chain: null,
    ...extra,
  };
}

// A database of exchanges 1..n behind a fake TrafficService that filters like the core.
class Database {
  rows: ExchangeSummaryDTO[] = [];
  constructor(n: number, make: (s: number) => Partial<ExchangeSummaryDTO> = () => ({})) {
    for (let s = 1; s <= n; s++) this.rows.push(row(s, make(s)));
  }
  add(n: number) {
    const start = this.rows.length + 1;
    const added = [];
    for (let s = start; s < start + n; s++) added.push(row(s));
    this.rows.push(...added);
    return added;
  }
  list(q: ExchangeQuery) {
    const f = { ...emptyFilters(), ...q };
    const hits = this.rows
      .filter((r) => (!q.afterSequence || r.sequence > q.afterSequence) && (!q.throughSequence || r.sequence <= q.throughSequence))
      .filter((r) => matches(r, f) && (!q.search || r.path.includes(q.search)))
      .sort((a, b) => b.sequence - a.sequence);
    const page = hits.filter((r) => !q.beforeSequence || r.sequence < q.beforeSequence);
    return { items: page.slice(0, q.limit || page.length).map((r) => ({ ...r })), total: hits.length };
  }
  boundary(count: number) {
    const sorted = [...this.rows].sort((a, b) => b.sequence - a.sequence);
    return sorted[Math.max(0, count)]?.sequence ?? (count === 0 ? (sorted[0]?.sequence ?? 0) : 0);
  }
}

function serve(db: Database) {
  core
    .answer('TrafficService', 'List', (q) => db.list(q as ExchangeQuery))
    .answer('TrafficService', 'BoundaryForLatest', (n) => db.boundary(n as number))
    .answer('TrafficService', 'Count', () => db.rows.length)
    .answer('TrafficService', 'SetBookmark', () => null)
    .answer('TrafficService', 'SetBookmarkMany', () => null)
    .answer('TrafficService', 'Delete', () => null)
    .answer('TrafficService', 'DeleteMany', () => null);
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  setLanguage('en');
});
afterEach(() => vi.useRealTimers());

describe('the traffic store', () => {
  it('opens a workspace of 5,000 with the newest 100 live and 4,900 behind the divider', async () => {
    const db = new Database(5000);
    serve(db);
    const store = useTrafficStore();
    await store.load();
    expect(store.rows.length).toBe(100);
    expect(store.rows[0]!.sequence).toBe(5000);
    expect(store.total).toBe(100);
    expect(store.complete).toBe(true);
    expect(store.boundary).toBe(4900);
    expect(store.historyTotal).toBe(4900);
    expect(store.showDivider).toBe(true);

    await store.openHistory();
    expect(store.historyRows.map((r) => r.sequence).slice(0, 2)).toEqual([4900, 4899]);
    await store.moreHistory();
    expect(store.historyRows.length).toBe(200);
    expect(store.historyRows.at(-1)!.sequence).toBe(4701);
    expect(store.shownTotal).toBe(5000);
  });

  it('buffers 50 rows while paused and puts them on top in order on resume', async () => {
    const db = new Database(10);
    serve(db);
    const store = useTrafficStore();
    await store.load();
    store.pause();
    store.onExchanges(db.add(50));
    expect(store.rows.length).toBe(10);
    expect(store.buffer.length).toBe(50);
    expect(t('traffic.page.resume-count', { count: store.buffer.length })).toBe('Resume (50)');
    store.resume();
    expect(store.rows.map((r) => r.sequence).slice(0, 3)).toEqual([60, 59, 58]);
    expect(store.rows.length).toBe(60);
    expect(store.total).toBe(60);
  });

  it.each([
    ['a few new rows merge', 20, false],
    ['300 new rows reload the list', 300, true],
  ])('under a search, %s', async (_name, count, reloads) => {
    vi.useFakeTimers();
    const db = new Database(10);
    serve(db);
    const store = useTrafficStore();
    store.applyFilters({ search: 'items' });
    await vi.runAllTimersAsync();
    const loadsBefore = core.count('TrafficService', 'List');
    store.onExchanges(db.add(count));
    expect(store.rows.length).toBe(10);
    await vi.advanceTimersByTimeAsync(600);
    await vi.runAllTimersAsync();
    // A reload lists the first page again after the refresh found no place to merge.
    expect(core.count('TrafficService', 'List') - loadsBefore).toBe(reloads ? 2 : 1);
    expect(store.rows[0]!.sequence).toBe(10 + count);
    expect(store.total).toBe(10 + count);
  });

  it('keeps a row visible when it is bookmarked red under a blue-only filter', async () => {
    const db = new Database(5, (s) => ({ bookmark: s % 2 ? 'blue' : '' }));
    serve(db);
    const store = useTrafficStore();
    store.applyFilters({ bookmarks: ['blue'] });
    await flush();
    await flush();
    expect(store.rows.map((r) => r.sequence)).toEqual([5, 3, 1]);
    await store.setBookmark(['e3'], 'red');
    expect(store.rows.map((r) => [r.sequence, r.bookmark])).toEqual([[5, 'blue'], [3, 'red'], [1, 'blue']]);
    expect(core.calls.find((c) => c.method === 'SetBookmark')!.args).toEqual(['e3', 'red']);
    // An update of the row still counts it as shown.
    store.onExchanges([{ ...row(3, { bookmark: 'red' }), updated: true }]);
    expect(store.rows.map((r) => r.sequence)).toEqual([5, 3, 1]);
  });

  it('rolls a failed bookmark back only on rows still showing the new colour', async () => {
    const db = new Database(3);
    serve(db);
    const store = useTrafficStore();
    await store.load();
    let fail!: (reason: unknown) => void;
    core.answer('TrafficService', 'SetBookmarkMany', () => new Promise((_, reject) => (fail = reject)));
    const pending = store.setBookmark(['e1', 'e2'], 'green');
    expect(store.rows.filter((r) => r.bookmark === 'green').length).toBe(2);
    // Meanwhile e2 got another colour by a later choice.
    core.answer('TrafficService', 'SetBookmark', () => null);
    await store.setBookmark(['e2'], 'violet');
    fail(new CallFailure('database is locked'));
    await pending;
    expect(Object.fromEntries(store.rows.map((r) => [r.id, r.bookmark]))).toEqual({ e3: '', e2: 'violet', e1: '' });
    expect(store.error?.message).toBe('Database is locked');
  });

  it('counts an "exchange-not-found" delete as done and selects the next row', async () => {
    const db = new Database(5);
    serve(db);
    core.answer('TrafficService', 'Get', (id) => ({ summary: row(Number(String(id).slice(1))) }));
    core.answer('TrafficService', 'Delete', () => {
      throw new CallFailure('exchange not found', { errorCode: 'exchange-not-found' });
    });
    const store = useTrafficStore();
    await store.load();
    await store.select('e4');
    await store.remove(['e4']);
    expect(store.rows.map((r) => r.sequence)).toEqual([5, 3, 2, 1]);
    expect(store.total).toBe(4);
    expect(store.error).toBeNull();
    expect(store.selectedId).toBe('e3');
  });

  it('gives the selected detail the drift paths its listed row carries', async () => {
    const paths = [{ path: 'items[].id', kind: 'type', was: ['number'], now: ['string'] }];
    serve(new Database(3, (s) => (s === 2 ? { drift: 4, driftEventId: 9, driftPaths: paths } : {})));
    core.answer('TrafficService', 'Get', (id) => ({ summary: { ...row(Number(String(id).slice(1))), drift: 0, driftPaths: null } }));
    const store = useTrafficStore();
    await store.load();
    await store.select('e2');
    expect(store.detail!.summary).toMatchObject({ drift: 4, driftEventId: 9, driftPaths: paths });
    await store.select('e3');
    expect(store.detail!.summary.driftPaths).toBeNull();
  });

  it('applies the drift marks of contract events to rows and to the shown detail', async () => {
    const db = new Database(3);
    serve(db);
    core.answer('TrafficService', 'Get', (id) => ({ summary: row(Number(String(id).slice(1))) }));
    const store = useTrafficStore();
    await store.load();
    await store.select('e2');
    const paths = [{ path: 'id', kind: 'type', was: ['number'], now: ['string'] }];
    store.onContractChanged({ exchanges: [{ id: 'e2', eventId: 7, drift: 1, paths }] });
    expect(store.find('e2')).toMatchObject({ drift: 1, driftEventId: 7, driftPaths: paths });
    expect(store.detail!.summary).toMatchObject({ drift: 1, driftPaths: paths });
    // A count of 0 (the change accepted) clears it.
    store.onContractChanged({ exchanges: [{ id: 'e2', eventId: 7, drift: 0, paths: null }] });
    expect(store.find('e2')).toMatchObject({ drift: 0, driftPaths: [] });
    expect(store.detail!.summary.drift).toBe(0);
  });

  it.each([
    ['live', false],
    ['paused', true],
  ])('under a drift filter, rows marked after they arrived are merged 700 ms after the event (%s)', async (_name, paused) => {
    vi.useFakeTimers();
    const db = new Database(6, (s) => ({ drift: s === 2 ? 1 : 0 }));
    serve(db);
    const store = useTrafficStore();
    store.applyFilters({ marks: ['drift'] });
    await vi.runAllTimersAsync();
    expect(store.rows.map((r) => r.sequence)).toEqual([2]);
    if (paused) store.pause();
    // Two rows arrive unmarked and stay hidden; the analyser then marks them and an older one.
    store.onExchanges(db.add(2));
    expect(store.rows.length).toBe(1);
    for (const s of [4, 7, 8]) db.rows[s - 1]!.drift = 1;
    const listed = core.count('TrafficService', 'List');
    store.onContractChanged({ exchanges: [4, 7, 8].map((s) => ({ id: `e${s}`, eventId: 1, drift: 1, paths: [] })) });
    await vi.advanceTimersByTimeAsync(600);
    expect(core.count('TrafficService', 'List')).toBe(listed);
    await vi.advanceTimersByTimeAsync(200);
    await vi.runAllTimersAsync();
    const shown = paused ? [...store.buffer, ...store.rows] : store.rows;
    expect(shown.map((r) => r.sequence)).toEqual([8, 7, 4, 2]);
    // While paused, what is newer than the newest row shown waits in the buffer.
    expect(store.buffer.map((r) => r.sequence)).toEqual(paused ? [8, 7, 4] : []);
    expect(store.total).toBe(4);
  });

  it('prunes through 1000 but keeps bookmarked rows', async () => {
    const db = new Database(1100, (s) => ({ bookmark: s === 950 ? 'amber' : '' }));
    serve(db);
    const store = useTrafficStore();
    await store.load();
    await store.openHistory();
    const kept = db.rows.filter((r) => r.sequence > 1000 || r.bookmark);
    db.rows = kept;
    await store.onPruned({ through: 1000, count: 999 });
    const all = [...store.rows, ...store.historyRows];
    expect(all.some((r) => r.sequence <= 1000 && !r.bookmark)).toBe(false);
    expect(all.find((r) => r.sequence === 950)?.bookmark).toBe('amber');
    expect(store.prunedThrough).toBe(1000);
    // A late update of a pruned row is ignored.
    store.onExchanges([{ ...row(900), updated: true }]);
    expect(store.historyRows.some((r) => r.sequence === 900)).toBe(false);
  });

  it('clears under a filter to the newest exchange overall', async () => {
    const db = new Database(150, (s) => ({ method: s > 145 ? 'POST' : 'GET' }));
    serve(db);
    const store = useTrafficStore();
    store.applyFilters({ methods: ['GET'] });
    await flush();
    await flush();
    expect(store.rows[0]!.sequence).toBe(145);
    await store.clearList();
    expect(store.boundary).toBe(150);
    expect(store.rows).toEqual([]);
    expect(core.calls.filter((c) => c.method === 'BoundaryForLatest').map((c) => c.args)).toEqual([[100], [0]]);
    // The POST rows hidden by the filter do not come back above the divider.
    store.resetFilters();
    await flush();
    await flush();
    expect(store.rows).toEqual([]);
    store.onExchanges(db.add(1));
    expect(store.rows.map((r) => r.sequence)).toEqual([151]);
  });

  it('never holds more than 20,000 live rows', async () => {
    const db = new Database(1);
    serve(db);
    const store = useTrafficStore();
    await store.load();
    store.onExchanges(db.add(20_500).reverse());
    expect(store.rows.length).toBe(20_000);
    expect(store.rows[0]!.sequence).toBe(20_501);
  });
});

describe('recording-filter hosts', () => {
  it.each([
    ['HTTPS://API.Example.TEST:8443/v1?x', 'api.example.test'],
    ['  shop.test.  ', 'shop.test'],
    ['*.Example.test', '*.example.test'],
    ['10.0.0.1:8080', '10.0.0.1'],
    ['[::1]:8443', '::1'],
    ['http://[2001:db8::1]/x', '2001:db8::1'],
    ['api.test#frag', 'api.test'],
    ['*.10.0.0.1', ''],
    ['bad_host.test', ''],
    ['-lead.test', ''],
    ['', ''],
    [`${'a'.repeat(63)}.${'b'.repeat(63)}.${'c'.repeat(63)}.${'d'.repeat(62)}`, ''],
  ])('%j gives %j', (input, out) => expect(normaliseHost(input)).toBe(out));
});
