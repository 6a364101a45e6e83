// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { BeatDTO, MonitorNodeDTO, MonitorStateDTO } from '../src/bridge/clients/monitoring';
import { filesChanged } from '../src/frame/reloads';
import { attachScopedStores } from '../src/frame/scoped';
import { register, setLanguage, t } from '../src/l10n/catalog';
import BeatList from '../src/pages/monitoring/BeatList.vue';
import HeartbeatStrip from '../src/pages/monitoring/HeartbeatStrip.vue';
import { held, heldChange, share, shareRest } from '../src/pages/monitoring/format';
import { serverRate } from '../src/pages/monitoring/insight/insight';
import { searchRows } from '../src/pages/monitoring/monitor-rows';
import { useBeatExchangeStore } from '../src/pages/monitoring/checks/beat-exchange';
import { OVERVIEW_DELAY, STATS_DELAY, TREE_DELAY, useMonitoringStore } from '../src/pages/monitoring/store';
import { appendPage, matchRank, standLetters } from '../src/pages/monitoring/checks/model';
import { shownState, targetsOf, groupByMonitor } from '../src/stores/monitoring-model';
import { UPDATE_DELAY } from '../src/stores/monitors';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const M = 'MonitoringService';
const node = (id: string, extra: Partial<MonitorNodeDTO> = {}): MonitorNodeDTO => ({
  id, kind: 'monitor', name: id, path: id, method: 'GET', url: `http://h/${id}`, host: 'h', pathTemplate: `/${id}`,
  chain: '', chainName: '', paused: false, stands: [], children: [], ...extra,
});
const beat = (monitorId: string, id: number, extra: Partial<BeatDTO> = {}): BeatDTO => ({
  id, monitorId, at: '2026-01-01T00:00:00Z', status: 'up', statusCode: 200, totalMs: 12, dnsMs: 0, connectMs: 0, tlsMs: 0, ttfbMs: 0,
  message: null, exchangeId: `x${id}`, manual: false, dropped: false, shape: null, keep: '', cause: '', remarks: [], server: '', size: 0,
  model: '', chain: null, ...extra,
});
const state = (id: string, extra: Partial<MonitorStateDTO> = {}): MonitorStateDTO => ({
  id, monitorId: id.split('~')[0]!, environmentId: id.split('~')[1] ?? '', standsDiffer: false, scheduled: true, environmentMissing: false,
  manualAt: '', status: 'up', since: '', message: null, checking: false, checkedAt: '2026-01-01T00:00:00Z', nextAt: '', shape: '',
  unstable: null, break: 0, ...extra,
});
// Beats of a target, newest first, ids counting down from `top`.
const history = (target: string, top: number, n: number) => Array.from({ length: n }, (_, i) => beat(target, top - i));

let stored: Map<string, BeatDTO[]>;
let tree: MonitorNodeDTO[];

function serve() {
  core
    .answer(M, 'Tree', () => tree)
    .answer(M, 'Get', (id) => ({ id, name: id, folder: '', revision: 'r1', paused: false }))
    .answer(M, 'Beats', (target, before, limit) => {
      const all = stored.get(target as string) ?? [];
      return all.filter((b) => (before as number) <= 0 || b.id < (before as number)).slice(0, limit as number);
    })
    .answer(M, 'ChangedBeats', (target, before, limit) =>
      (stored.get(target as string) ?? []).filter((b) => b.shape && ((before as number) <= 0 || b.id < (before as number))).slice(0, limit as number),
    )
    .answer(M, 'Stats', () => ({ uptimeDay: 1, series: [], incidents: [] }))
    .answer(M, 'CheckNow', (ids) => (ids as string[]).map((id, i) => beat(id, 900 + i, { manual: true })));
}

const workspace = (id: string) => ({ id, name: id, directory: `/w/${id}`, displayDirectory: `~/w/${id}`, createdAt: '', trusted: true });

// Updates are merged UPDATE_DELAY after the first of them arrives.
const update = (extra: Record<string, unknown>) => {
  core.emit('monitoring:update', { workspaceId: 'w1', beats: [], states: [], dropped: [], ...extra });
  vi.advanceTimersByTime(UPDATE_DELAY);
};

async function openStore(id = 'w1') {
  useWorkspaceStore().current = workspace(id);
  const store = useMonitoringStore();
  attachScopedStores(id);
  await vi.waitFor(() => expect(store.loaded).toBe(true));
  return store;
}

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  stored = new Map();
  tree = [node('m1'), node('m2')];
  serve();
  localStorage.clear();
  setLanguage('en');
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('loading and selection', () => {
  it('lives without an overview and shows the newest beats of the selected monitor', async () => {
    stored.set('m1', history('m1', 10, 3));
    const store = await openStore();
    expect(store.tree.map((n) => n.id)).toEqual(['m1', 'm2']);
    await store.select('m1');
    expect(store.beats.map((b) => b.id)).toEqual([10, 9, 8]);
    expect(store.timeline).toHaveLength(3);
    expect(store.beatsExhausted).toBe(true);
    expect(core.calls.find((c) => c.method === 'Beats')?.args).toEqual(['m1', 0, 50]);
    await vi.waitFor(() => expect(store.stats?.uptimeDay).toBe(1));
  });

  it('drops the answers for a selection that changed meanwhile', async () => {
    stored.set('m1', history('m1', 10, 3));
    stored.set('m2', history('m2', 20, 2));
    const store = await openStore();
    const slow = deferred<BeatDTO[]>();
    core.answer(M, 'Beats', (target) => (target === 'm1' ? slow.promise : stored.get('m2')));
    const first = store.select('m1');
    await store.select('m2');
    slow.resolve(stored.get('m1')!);
    await first;
    expect(store.selectedMonitor).toBe('m2');
    expect(store.beats.map((b) => `${b.monitorId}:${b.id}`)).toEqual(['m2:20', 'm2:19']);
    expect(store.timeline.every((b) => b.monitorId === 'm2')).toBe(true);
  });

  it("takes the overview's beats as they came and mends only malformed ones", async () => {
    const good = beat('m1', 5, { shape: { total: 2, paths: [], acceptedAt: '' }, remarks: ['slow'] });
    const answer = {
      states: [state('m1')],
      recent: {
        m1: [good, { id: 'x', monitorId: 'm1', status: 3, totalMs: Infinity, message: [], shape: { paths: 'none' }, remarks: null, manual: 1 }, 7],
        m2: 'none',
      },
      uptime: { m1: 0.5 },
      latency: {},
    };
    core.answer(M, 'Overview', () => answer);
    const store = await openStore();
    const [first, mended, filled] = store.recent.m1!;
    expect(first).toBe(good);
    expect(first).toEqual(beat('m1', 5, { shape: { total: 2, paths: [], acceptedAt: '' }, remarks: ['slow'] }));
    expect(mended).toEqual(beat('m1', 0, { status: '', statusCode: 0, totalMs: 0, exchangeId: '', at: '', shape: { total: 0, paths: [], acceptedAt: '' } }));
    expect(filled).toEqual(beat('', 0, { status: '', statusCode: 0, totalMs: 0, exchangeId: '', at: '' }));
    expect(store.recent.m2).toEqual([]);
    expect(store.uptime).toEqual({ m1: 0.5 });
  });

  it('keeps the section per workspace', async () => {
    const store = await openStore('w1');
    store.setSection('certs');
    attachScopedStores('w2');
    expect(store.section).toBe('uptime');
    attachScopedStores('w1');
    expect(store.section).toBe('certs');
  });
});

describe('paging', () => {
  it.each([
    { name: 'stops after a short page', held: 120, pages: 3 },
    { name: 'never holds more than 1,000', held: 1000, pages: 20 },
  ])('$name', async ({ held, pages }) => {
    stored.set('m1', history('m1', 5000, held === 1000 ? 1400 : 120));
    const store = await openStore();
    await store.select('m1');
    for (let i = 0; i < 40 && !store.beatsExhausted; i++) await store.loadMore();
    expect(store.beats).toHaveLength(held);
    expect(core.count(M, 'Beats')).toBe(pages);
    expect(new Set(store.beats.map((b) => b.id)).size).toBe(held);
  });

  it('asks for pages before the last id held, exactly, and adds only unknown beats', () => {
    const big = Number.MAX_SAFE_INTEGER;
    const held = [beat('m1', big), beat('m1', big - 1)];
    // The same id under another target is another beat.
    const next = appendPage(held, [beat('m1', big - 1), beat('m1~staging', big - 1), beat('m1', big - 2)]).rows;
    expect(next.map((b) => `${b.monitorId}:${b.id}`)).toEqual([`m1:${big}`, `m1:${big - 1}`, `m1~staging:${big - 1}`, `m1:${big - 2}`]);
  });

  it('reloads the first page through the changed-only list', async () => {
    stored.set('m1', [beat('m1', 3), beat('m1', 2, { shape: { total: 1, paths: [], acceptedAt: '' } }), beat('m1', 1)]);
    const store = await openStore();
    await store.select('m1');
    await store.setChangedOnly(true);
    expect(store.beats.map((b) => b.id)).toEqual([2]);
    expect(core.calls.at(-1)).toMatchObject({ method: 'ChangedBeats', args: ['m1', 0, 50] });
  });
});

describe('live updates', () => {
  it('counts the monitors shown as down, by their worst scheduled stand, never a paused one', async () => {
    tree = [node('m1'), node('m2', { stands: ['e1', 'e2'] }), node('m3', { paused: true }), node('m4')];
    const store = await openStore();
    expect(store.downCount).toBe(0);
    update({ states: [state('m1', { status: 'down' }), state('m2~e1'), state('m2~e2', { status: 'down' }), state('m3', { status: 'down' })] });
    expect(store.downCount).toBe(2);
    // A stand checked by hand only does not speak for the monitor while a scheduled one does.
    update({ states: [state('m2~e2', { status: 'down', scheduled: false }), state('m4', { status: 'pending' })] });
    expect(store.downCount).toBe(1);
    update({ states: [state('m1', { status: 'up' })] });
    expect(store.downCount).toBe(0);
  });


  it('puts the beats of one event in front in order and reloads statistics and figures once, 5 s later', async () => {
    stored.set('m1', history('m1', 10, 2));
    const store = await openStore();
    await store.select('m1');
    const stats = core.count(M, 'Stats');
    const overviews = core.count(M, 'Overview');
    update({ beats: [beat('m1', 11), beat('m1', 12)], states: [state('m1', { status: 'down' })] });
    update({ beats: [beat('m1', 13)] });
    expect(store.beats.map((b) => b.id)).toEqual([13, 12, 11, 10, 9]);
    expect(store.timeline[0]?.id).toBe(13);
    expect(store.states.m1?.status).toBe('down');
    // The statistics wait from the first update's merge, a moment after it came.
    vi.advanceTimersByTime(STATS_DELAY - 1 - UPDATE_DELAY);
    expect(core.count(M, 'Stats')).toBe(stats);
    vi.advanceTimersByTime(1);
    expect(core.count(M, 'Stats')).toBe(stats + 1);
    expect(OVERVIEW_DELAY).toBe(STATS_DELAY);
    expect(core.count(M, 'Overview')).toBe(overviews + 1);
  });

  it('reloads statistics at once when a check goes down and when it comes back, for the incident', async () => {
    stored.set('m1', history('m1', 10, 2));
    const store = await openStore();
    await store.select('m1');
    const stats = core.count(M, 'Stats');
    update({ beats: [beat('m1', 11, { status: 'pending' })] });
    expect(core.count(M, 'Stats')).toBe(stats);
    vi.advanceTimersByTime(STATS_DELAY);
    update({ beats: [beat('m1', 12, { status: 'down' })] });
    await Promise.resolve();
    expect(core.count(M, 'Stats')).toBe(stats + 2);
    update({ beats: [beat('m1', 13)] });
    expect(core.count(M, 'Stats')).toBe(stats + 3);
  });

  it('marks dropped ids wherever they are held, across targets', async () => {
    stored.set('m1', history('m1', 10, 2));
    const store = await openStore();
    await store.select('m1');
    update({ beats: [beat('m2', 10)] });
    update({ dropped: [10] });
    expect(store.beats[0]).toMatchObject({ id: 10, dropped: true, exchangeId: '' });
    expect(store.recent.m2?.[0]).toMatchObject({ id: 10, dropped: true });
    expect(store.beats[1]).toMatchObject({ id: 9, dropped: false });
  });

  it('with the changed-only switch, a plain beat reaches the strip but not the list', async () => {
    stored.set('m1', [beat('m1', 5, { shape: { total: 2, paths: [], acceptedAt: '' } })]);
    const store = await openStore();
    await store.select('m1');
    await store.setChangedOnly(true);
    update({ beats: [beat('m1', 6), beat('m1', 7, { shape: { total: 1, paths: [], acceptedAt: '' } })] });
    expect(store.beats.map((b) => b.id)).toEqual([7, 5]);
    expect(store.timeline.map((b) => b.id).slice(0, 2)).toEqual([7, 6]);
  });

  it('ignores other workspaces and reloads the tree once after 700 ms when monitors changed', async () => {
    const store = await openStore();
    core.emit('monitoring:update', { workspaceId: 'w2', beats: [beat('m1', 1)], states: [state('m1')] });
    expect(store.recent).toEqual({});
    expect(store.states).toEqual({});
    const trees = core.count(M, 'Tree');
    tree = [node('m1')];
    update({ monitorsChanged: true });
    update({ monitorsChanged: true });
    vi.advanceTimersByTime(TREE_DELAY);
    await vi.waitFor(() => expect(store.tree).toHaveLength(1));
    expect(core.count(M, 'Tree')).toBe(trees + 1);
  });

  it('reloads on changed monitor files and flags the selected monitor deleted on disk', async () => {
    const store = await openStore();
    await store.select('m2');
    tree = [node('m1')];
    filesChanged({ workspaceId: 'w1', areas: ['monitors'], paths: ['monitors/uptime/m2.yaml'] }, 'w1');
    await vi.waitFor(() => expect(store.removedOnDisk).toBe(true));
    expect(store.tree).toHaveLength(1);
    store.dismissRemoved();
    expect(store.selectedMonitor).toBe('');
  });

  it('reads the tree alone on a catalogue change: gone monitors take their states, new ones get theirs with the next figures', async () => {
    tree = [node('m1'), node('m2'), node('m3', { stands: ['e1', 'e2'] })];
    core.answer(M, 'Overview', () => ({ states: [state('m1'), state('m2'), state('m3~e1'), state('m3~e2')], recent: { m1: [beat('m1', 1)], m2: [beat('m2', 1)] }, uptime: {}, latency: {} }));
    const store = await openStore();
    const overviews = core.count(M, 'Overview');
    // m2 deleted, m4 made (or brought back by a checkout, with a history), m1 edited.
    tree = [node('m1', { name: 'edited' }), node('m3', { stands: ['e1', 'e2'] }), node('m4')];
    core.answer(M, 'Overview', () => ({ states: [state('m1', { status: 'down' }), state('m4', { status: 'degraded' })], recent: { m1: [beat('m1', 9)], m4: [beat('m4', 3)] }, uptime: { m4: 0.5, m1: 'bad' }, latency: {} }));
    await store.onMonitorFiles(['monitors/uptime/m1.monitor.json']);
    expect(store.tree[0]?.name).toBe('edited');
    expect(core.count(M, 'Overview')).toBe(overviews);
    expect(Object.keys(store.states).sort()).toEqual(['m1', 'm3~e1', 'm3~e2']);
    expect(Object.keys(store.recent)).toEqual(['m1']);
    // The core plans the changed monitor anew: a stand taken away goes with its state.
    update({ states: [state('m3~e1', { status: 'down' })], monitorsChanged: true });
    expect(Object.keys(store.states).sort()).toEqual(['m1', 'm3~e1']);
    expect(store.states['m3~e1']?.status).toBe('down');
    // The figures after the change fill in what the page held nothing of, and only that.
    await vi.advanceTimersByTimeAsync(OVERVIEW_DELAY);
    expect(core.count(M, 'Overview')).toBe(overviews + 1);
    expect(store.states.m4?.status).toBe('degraded');
    expect(store.states.m1?.status).toBe('up');
    expect(store.recent.m4?.map((b) => b.id)).toEqual([3]);
    expect(store.recent.m1?.map((b) => b.id)).toEqual([1]);
    expect(store.uptime.m4).toBe(0.5);
    expect(store.uptime.m1).toBe(0);
  });

  it('reads the tree once for a change heard both as files and as an update', async () => {
    const store = await openStore();
    const trees = core.count(M, 'Tree');
    tree = [node('m1')];
    update({ monitorsChanged: true });
    await store.onMonitorFiles(['monitors/uptime/m2.monitor.json']);
    await vi.advanceTimersByTimeAsync(TREE_DELAY);
    expect(store.tree).toHaveLength(1);
    expect(core.count(M, 'Tree')).toBe(trees + 1);
  });

  // Opens the store on `first`, then starts a reload whose overview waits for `resolve`.
  const reloadOnItsWay = async (first: unknown) => {
    core.answer(M, 'Overview', () => first);
    const store = await openStore();
    const slow = deferred<unknown>();
    core.answer(M, 'Overview', () => slow.promise);
    const overviews = core.count(M, 'Overview');
    void store.load();
    await vi.waitFor(() => expect(core.count(M, 'Overview')).toBeGreaterThan(overviews));
    return { store, resolve: slow.resolve };
  };

  it('keeps the states heard while a reload was on its way over its older snapshot', async () => {
    const overview = (states: MonitorStateDTO[]) => ({ states, recent: {}, uptime: {}, latency: {} });
    const { store, resolve } = await reloadOnItsWay(overview([state('m1'), state('m2')]));
    update({ states: [state('m1', { status: 'down', standsDiffer: true })] });
    resolve(overview([state('m1'), state('m2', { status: 'degraded' })]));
    await vi.waitFor(() => expect(store.states.m2?.status).toBe('degraded'));
    expect(store.states.m1).toMatchObject({ status: 'down', standsDiffer: true });
  });

  it.each([
    { snapshot: 'older', held: [beat('m1', 5, { totalMs: 30 })], want: [7, 5] },
    { snapshot: 'newer', held: [beat('m1', 7, { totalMs: 40 }), beat('m1', 5, { totalMs: 30 })], want: [7, 5] },
  ])('keeps a beat heard while a reload was on its way, once, over a snapshot taken $snapshot', async ({ held, want }) => {
    const { store, resolve } = await reloadOnItsWay({ states: [state('m1')], recent: { m1: [held.at(-1)] }, uptime: {}, latency: { m1: 30 } });
    update({ beats: [beat('m1', 7, { totalMs: 40 })] });
    resolve({ states: [state('m1', { status: 'degraded' })], recent: { m1: held }, uptime: {}, latency: { m1: 30 } });
    await vi.waitFor(() => expect(store.states.m1?.status).toBe('degraded'));
    expect(store.recent.m1?.map((b) => b.id)).toEqual(want);
    expect(store.latency.m1).toBe(40);
  });
});

describe('checks and accepting', () => {
  it('shows the beat of "Check now" at once, once, with the totals', async () => {
    stored.set('m1', history('m1', 10, 1));
    const store = await openStore();
    await store.select('m1');
    await store.checkTarget('m1');
    expect(store.beats.map((b) => b.id)).toEqual([900, 10]);
    expect(store.lastRun).toEqual({ total: 1, up: 1, degraded: 0, down: 0, pending: 0 });
    // The same beat coming by event is not listed twice.
    update({ beats: [beat('m1', 900)] });
    expect(store.beats.map((b) => b.id)).toEqual([900, 10]);
  });

  it('keeps the run line true to the live state and drops it with the view it was run from', async () => {
    core.answer(M, 'CheckNow', (ids) => (ids as string[]).map((id) => beat(id, 900, { status: 'pending', manual: true })));
    const store = await openStore();
    await store.select('m1');
    await store.checkTarget('m1');
    expect(store.lastRun).toMatchObject({ total: 1, pending: 1, down: 0 });
    // A state from before the run changes nothing; the retry that went down does.
    update({ states: [state('m1', { status: 'up', checkedAt: '2025-12-31T23:59:00Z' })] });
    expect(store.lastRun).toMatchObject({ pending: 1, down: 0 });
    update({ states: [state('m1', { status: 'down', checkedAt: '2026-01-01T00:00:20Z' })] });
    expect(store.lastRun).toMatchObject({ total: 1, up: 0, pending: 0, down: 1 });
    await store.select('');
    expect(store.lastRun).toBeNull();
  });

  it('accepts a model change on every held beat and settles the state', async () => {
    stored.set('m1', [beat('m1', 2, { shape: { total: 1, paths: [], acceptedAt: '' } }), beat('m1', 1, { shape: { total: 1, paths: [], acceptedAt: 'x' } })]);
    core.answer(M, 'AcceptShape', () => null);
    const store = await openStore();
    await store.select('m1');
    update({ states: [state('m1', { shape: 'changed' })] });
    expect(await store.acceptShape()).toBe(true);
    expect(store.beats[0]?.shape?.acceptedAt).not.toBe('');
    expect(store.beats[1]?.shape?.acceptedAt).toBe('x');
    expect(store.states.m1?.shape).toBe('matches');
  });
});

describe('tree rules', () => {
  it.each([
    { names: ['staging', 'production'], letters: ['S', 'P'] },
    { names: ['prod', 'preview', 'staging'], letters: ['Pro', 'Pre', 'S'] },
    { names: ['dev', 'dev2'], letters: ['Dev', 'Dev'] },
    { names: ['eu-1', 'eu-2', 'us'], letters: ['Eu-', 'Eu-', 'U'] },
  ])('stand letters of $names', ({ names, letters }) => expect(standLetters(names)).toEqual(letters));

  it('shows the worst scheduled target and orders targets by stands', () => {
    const states = { 'm1~a': state('m1~a', { status: 'up' }), 'm1~b': state('m1~b', { status: 'down', scheduled: false }), 'm1~c': state('m1~c', { status: 'degraded' }) };
    const targets = targetsOf(node('m1', { stands: ['c', 'a', 'b'] }), groupByMonitor(states));
    expect(targets.map((s) => s.id)).toEqual(['m1~c', 'm1~a', 'm1~b']);
    expect(shownState(targets, false).status).toBe('degraded');
    expect(shownState(targets, true).status).toBe('paused');
  });

  it('ranks search matches by field and word start', () => {
    const nodes = [node('a', { name: 'Billing', url: 'http://h/orders' }), node('b', { name: 'Reorders' }), node('c', { name: 'Orders list' })];
    expect(searchRows(nodes, 'orders', () => []).map((r) => r.id)).toEqual(['c', 'b', 'a']);
    expect(matchRank(node('d', { name: 'x', url: '' }), 'stag', ['Staging'])).toBe(6);
  });
});

describe('views', () => {
  it('the strip shows the newest 30 oldest first, padded at the start', () => {
    const strip = mount(HeartbeatStrip, { props: { beats: history('m1', 5, 5) } });
    const cells = strip.findAll('[role="listitem"]');
    expect(cells).toHaveLength(30);
    expect(cells.slice(0, 25).every((c) => c.classes('heartbeat-strip__cell--empty'))).toBe(true);
    expect(cells[25]?.attributes('title')).toContain('200');
  });

  it.each([
    [1, '100 %'],
    [0.99999, '99.99 %'],
    [0.9799, '97.99 %'],
    [8 / 11, '72.72 %'],
    [0.29, '29.00 %'],
    [0, '0.00 %'],
    [null, '—'],
  ])('the share %s is cut down as reports write it: %s', (value, text) => expect(share(value)).toBe(text));

  it.each([
    [15 / 22, '68.18 %', '31.82 %'],
    [0.99999, '99.99 %', '0.01 %'],
    [0.29, '29.00 %', '71.00 %'],
    [1, '100 %', '0.00 %'],
    [0, '0.00 %', '100 %'],
  ])('the rest of %s adds up with it to 100 %%', (value, shown, rest) => {
    expect(share(value)).toBe(shown);
    expect(shareRest(value)).toBe(rest);
  });

  it('a server holding every check and failure of the scope shows the rest of the availability, another its own rate', () => {
    const totals = { checks: 22, failures: 7, availability: 15 / 22 } as Parameters<typeof serverRate>[1];
    const server = (checks: number, failures: number) => ({ server: 'a', checks, failures, share: 1, rate: failures / checks, causes: {} });
    expect(serverRate(server(22, 7), totals)).toBe('31.82 %');
    expect(serverRate(server(11, 7), totals)).toBe('63.63 %');
    // Pending checks count against availability but are no failures: the figures are not complements.
    expect(serverRate(server(22, 7), { ...totals, availability: 14 / 22 })).toBe('31.81 %');
  });

  it.each([
    [0, '0 s', 1000],
    [25_400, '25 s', 600],
    [59_999, '59 s', 1],
    [60_000, '1 min', 60_000],
    [125_500, '2 min', 54_500],
    [3_725_000, '1 h 2 min', 55_000],
  ])('a state held for %i ms reads %s and changes in %i ms', (ms, text, wait) => {
    expect(held(ms)).toBe(text);
    expect(heldChange(ms)).toBe(wait);
  });

  it.each([
    [1, '1 монитор'],
    [3, '3 монитора'],
    [5, '5 мониторов'],
    [21, '21 монитор'],
  ])('Russian plural of %i monitors', (count, text) => {
    setLanguage('ru');
    expect(t('monitoring.count', { count })).toBe(text);
  });
});

describe('opened checks', () => {
  const detail = (id: unknown) => ({ summary: { id, method: 'GET', host: 'h', path: `/${String(id)}` } });
  beforeEach(() => {
    core.answer('TrafficService', 'Get', detail);
  });

  it('shows the exchange of the check opened last, whichever answer comes first', async () => {
    stored.set('m1', history('m1', 10, 3));
    const store = await openStore();
    await store.select('m1');
    const slow = deferred<unknown>();
    core.answer('TrafficService', 'Get', (id) => (id === 'x10' ? slow.promise : detail(id)));
    const opened = useBeatExchangeStore();
    const first = opened.open(store.beats[0]!);
    await opened.open(store.beats[1]!);
    slow.resolve(detail('x10'));
    await first;
    expect(opened.detail?.summary.id).toBe('x9');
    expect(opened.loading).toBe(false);
  });

  it('closes when another monitor is shown or the workspace changes', async () => {
    stored.set('m1', history('m1', 10, 2));
    stored.set('m2', history('m2', 20, 1));
    const store = await openStore();
    await store.select('m1');
    const opened = useBeatExchangeStore();
    await opened.open(store.beats[0]!);
    await store.select('m2');
    await nextTick();
    expect(opened.beat).toBeNull();
    await opened.open(store.beats[0]!);
    attachScopedStores('w2');
    expect(opened.beat).toBeNull();
  });

  it('the beat list is one tab stop that the arrows move and Enter opens, kept on its check as beats arrive', async () => {
    stored.set('m1', history('m1', 10, 3));
    const store = await openStore();
    await store.select('m1');
    const list = mount(BeatList, { attachTo: document.body });
    const rows = () => list.findAll('[role="option"]');
    const stops = () => rows().map((r) => r.attributes('tabindex'));
    expect(stops()).toEqual(['0', '-1', '-1']);
    (rows()[0]!.element as HTMLElement).focus();
    await rows()[0]!.trigger('keydown', { key: 'End' });
    await nextTick();
    expect(document.activeElement).toBe(rows()[2]!.element);
    await rows()[2]!.trigger('keydown', { key: 'ArrowUp' });
    await nextTick();
    expect(document.activeElement).toBe(rows()[1]!.element);
    expect(stops()).toEqual(['-1', '0', '-1']);
    await rows()[1]!.trigger('keydown', { key: 'Enter' });
    await vi.waitFor(() => expect(useBeatExchangeStore().detail?.summary.id).toBe('x9'));
    expect(rows()[1]!.attributes('aria-selected')).toBe('true');

    update({ beats: [beat('m1', 11)] });
    await nextTick();
    expect(rows().map((r) => r.attributes('data-beat'))).toEqual(['11', '10', '9', '8']);
    expect(stops()).toEqual(['-1', '-1', '0', '-1']);
    list.unmount();
  });
});

describe('the page opening', () => {
  // The page and all it draws are compiled on first import, which a loaded machine takes seconds
  // for: that happens here, outside the test's own time.
  let MonitoringPage: typeof import('../src/pages/monitoring/MonitoringPage.vue').default;
  beforeAll(async () => {
    ({ default: MonitoringPage } = await import('../src/pages/monitoring/MonitoringPage.vue'));
  }, 120_000);

  it('waits for the load on its way instead of starting another', async () => {
    const slow = deferred<unknown>();
    core.answer(M, 'Overview', () => slow.promise);
    useWorkspaceStore().current = workspace('w1');
    const store = useMonitoringStore();
    const before = core.count(M, 'Overview');
    attachScopedStores('w1');
    await vi.waitFor(() => expect(core.count(M, 'Overview')).toBeGreaterThan(before));
    const asked = core.count(M, 'Overview');
    expect(store.loading).toBe(true);
    const page = mount(MonitoringPage, { global: { stubs: { teleport: true } } });
    await nextTick();
    expect(core.count(M, 'Overview')).toBe(asked);
    slow.resolve({ states: [], recent: {}, uptime: {}, latency: {} });
    await vi.waitFor(() => expect(store.loaded).toBe(true));
    page.unmount();
  });
});
