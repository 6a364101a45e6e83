import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { BeatDTO } from '../src/bridge/clients/monitoring';
import { attachScopedStores } from '../src/frame/scoped';
import { register, setLanguage } from '../src/l10n/catalog';
import { inZone, number } from '../src/l10n/format';
import { appendPage, nextBefore } from '../src/pages/monitoring/checks/model';
import { FAILURE_PAGE, cellStart, signed } from '../src/pages/monitoring/insight/insight';
import { useInsightStore } from '../src/pages/monitoring/insight/store';
import { periodOf } from '../src/pages/monitoring/period';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setLanguage('en');
  setActivePinia(createPinia());
  core = new FakeCore();
});

describe('the period sent for a choice', () => {
  it.each([
    ['day', '', '', { kind: 'day', from: '', to: '' }],
    ['all', '2026-01-01', '2026-01-02', { kind: 'all', from: '', to: '' }],
    ['custom', '2026-01-01', '2026-01-15', { kind: 'custom', from: '2026-01-01', to: '2026-01-15' }],
    ['custom', '2026-01-15', '2026-01-15', { kind: 'custom', from: '2026-01-15', to: '2026-01-15' }],
    ['custom', '2026-01-16', '2026-01-15', null],
    ['custom', '2026-02-30', '2026-03-01', null],
    ['custom', '2026-1-5', '2026-01-15', null],
    ['custom', '', '2026-01-15', null],
    ['custom', '2026-01-15', '2999-01-01', null],
  ] as const)('%s %s..%s', (choice, from, to, sent) => expect(periodOf(choice, from, to)).toEqual(sent));
});

describe('differences and instants', () => {
  it.each([
    [3, '+3'],
    [-2, '\u22122'],
    [0, '0'],
    [null, '—'],
    [Number.NaN, '—'],
  ])('%s is written %s', (value, shown) => expect(signed(value, number)).toBe(shown));

  it('gives no sign to what rounds to nothing', () => expect(signed(-0.0001, (v) => v.toFixed(2))).toBe('0.00'));

  it.each([
    ['UTC', '2026-03-14T23:30:00Z', 'Mar 14, 2026, 23:30'],
    ['east of UTC keeps its wall clock', '2026-03-15T02:30:00+03:00', 'Mar 15, 2026, 02:30'],
    ['west of UTC keeps its wall clock', '2026-03-14T20:30:00-03:00', 'Mar 14, 2026, 20:30'],
  ])('%s', (_what, at, shown) => expect(inZone(at)).toBe(shown));

  it('starts each ribbon cell in the period start’s own offset', () => {
    expect(cellStart('2026-03-14T00:00:00+03:00', 2, 'hour')).toBe('2026-03-14T02:00:00+03:00');
    expect(cellStart('2026-03-14T00:00:00Z', 31, 'day')).toBe('2026-04-14T00:00:00Z');
  });
});

const beat = (id: number, monitorId = 'm') => ({ id, monitorId }) as BeatDTO;
const page = (from: number, n: number, monitorId = 'm') => Array.from({ length: n }, (_, i) => beat(from - i, monitorId));

describe('paging failures', () => {
  it('asks from the last row exactly and ends on a short page, leaving repeats out', () => {
    // Above 2^31: an id must go back as it came, not truncated.
    const big = 2 ** 52 + 7;
    expect(nextBefore([beat(big + 1), beat(big)])).toBe(big);
    expect(nextBefore([])).toBe(0);
    const first = appendPage([], page(1000, 50), FAILURE_PAGE, Infinity);
    expect(first.ended).toBe(false);
    // The same id of another target is another row; the repeat of a held row is not.
    const second = appendPage(first.rows, [beat(951), beat(951, 'other'), ...page(950, 18)], FAILURE_PAGE, Infinity);
    expect(second.rows).toHaveLength(50 + 19);
    expect(second.ended).toBe(true);
  });
});

describe('the insight store', () => {
  const answer = (name: string) => ({ name, from: '2026-03-01T00:00:00Z', to: '2026-03-08T00:00:00Z', cell: 'hour', column: 'day', totals: {}, monitors: [] });

  it('keeps only the latest insight, pages failures from the last id and drops everything on a workspace switch', async () => {
    const held: ((v: unknown) => void)[] = [];
    core.answer('MonitoringService', 'Insight', () => new Promise((resolve) => held.push(resolve)));
    core.answer('MonitoringService', 'Failures', (_scope, _filter, before) => (before === 0 ? page(5000, 50) : page(4950, 20)));
    const store = useInsightStore();
    store.open({ scope: { kind: 'folder', id: 'api', environmentId: '' }, chain: '', name: 'api' });
    store.choosePeriod({ kind: 'month', from: '', to: '' });
    held[1]!(answer('month'));
    await vi.waitFor(() => expect(store.failures).toHaveLength(50));
    held[0]!(answer('week, late'));
    await Promise.resolve();
    expect(store.insight?.name).toBe('month');
    const asked = core.calls.filter((c) => c.method === 'Failures');
    expect(asked[0]!.args[1]).toEqual({ cause: '', server: '', from: '2026-03-01T00:00:00Z', to: '2026-03-08T00:00:00Z' });

    await store.moreFailures();
    expect(core.calls.filter((c) => c.method === 'Failures').at(-1)!.args[2]).toBe(4951);
    expect(store.failures).toHaveLength(70);
    expect(store.failuresEnded).toBe(true);

    attachScopedStores('w2');
    expect(store.target).toBeNull();
    expect(store.insight).toBeNull();
  });

  it('asks for the strips the insight left out, again for those an answer could not carry, and drops them with the insight', async () => {
    const cells = [{ state: 'clean', failures: 0 }];
    const monitors = ['a', 'b', 'c', 'd'].map((id) => ({ id, cells: id === 'a' ? cells : [] }));
    core.answer('MonitoringService', 'Insight', () => ({ ...answer('many'), monitors, strips: 1 }));
    core.answer('MonitoringService', 'Failures', () => []);
    // Two strips an answer; an id outside the scope comes back without cells.
    core.answer('MonitoringService', 'InsightStrips', (_scope, _from, _to, ids) => (ids as string[]).slice(0, 2).map((id) => ({ id, cells: id === 'gone' ? [] : cells })));
    const store = useInsightStore();
    store.open({ scope: { kind: 'folder', id: '', environmentId: '' }, chain: '', name: '' });
    await vi.waitFor(() => expect(store.insight?.strips).toBe(1));
    const shown = store.insight!.monitors;
    expect(store.cellsOf(shown[0]!, 0)).toEqual(cells);
    expect(store.cellsOf(shown[1]!, 1)).toBeNull();

    void store.wantStrips(['b', 'c', 'd', 'gone']);
    void store.wantStrips(['b', 'c']);
    await vi.waitFor(() => expect(store.strips.size).toBe(4));
    const asked = core.calls.filter((c) => c.method === 'InsightStrips');
    expect(asked.map((c) => c.args[3])).toEqual([['b', 'c', 'd', 'gone'], ['d', 'gone']]);
    expect(asked[0]!.args.slice(1, 3)).toEqual(['2026-03-01T00:00:00Z', '2026-03-08T00:00:00Z']);
    expect(store.cellsOf(shown[3]!, 3)).toEqual(cells);
    expect(store.strips.get('gone')).toEqual([]);

    await store.reload(true);
    expect(store.strips.size).toBe(0);
  });

  it('sends "previous" for the period before and a chosen range as a custom one', async () => {
    core.answer('MonitoringService', 'Insight', () => answer('x'));
    core.answer('MonitoringService', 'Failures', () => []);
    core.answer('MonitoringService', 'Compare', () => ({}));
    const store = useInsightStore();
    store.open({ scope: { kind: 'host', id: 'api.example', environmentId: '' }, chain: '', name: 'api.example' });
    store.setCompare('previous');
    store.setCompare('chosen', '2026-02-01', '2026-02-07');
    await vi.waitFor(() => expect(core.calls.filter((c) => c.method === 'Compare')).toHaveLength(2));
    const [before, chosen] = core.calls.filter((c) => c.method === 'Compare');
    expect(before!.args[2]).toEqual({ kind: 'previous', from: '', to: '' });
    expect(chosen!.args[2]).toEqual({ kind: 'custom', from: '2026-02-01', to: '2026-02-07' });
    await vi.waitFor(() => expect(store.comparison?.difference.availability).toBeNull());
  });
});
