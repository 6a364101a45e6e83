// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { VariableDTO } from '../src/bridge/clients/client';
import type { MonitorNodeDTO, MonitorStateDTO, StandDiffDTO, UnstableDTO } from '../src/bridge/clients/monitoring';
import { attachScopedStores } from '../src/frame/scoped';
import { register, setLanguage } from '../src/l10n/catalog';
import InstabilityLine from '../src/pages/monitoring/InstabilityLine.vue';
import StandDiffBand from '../src/pages/monitoring/StandDiffBand.vue';
import { mostFailedServer } from '../src/pages/monitoring/instability';
import { filledUrl } from '../src/pages/monitoring/stand-url';
import { STAND_DIFF_DELAY, TREE_DELAY, useMonitoringStore } from '../src/pages/monitoring/store';
import { UPDATE_DELAY } from '../src/stores/monitors';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const M = 'MonitoringService';
const v = (key: string, value: string, extra: Partial<VariableDTO> = {}): VariableDTO => ({ key, value, enabled: true, secret: false, ...extra });

describe('the address of a stand', () => {
  const env = [
    v('base', 'https://dev.example.test'),
    v('token', 's3cr3t', { secret: true }),
    v('off', 'nope', { enabled: false }),
    v('ver', 'v1'),
    v('ver', 'v2'),
    v('shadowed', 'plain'),
    v('shadowed', 'hidden', { secret: true }),
    v('q', 'a b&c'),
    v(' padded ', 'trimmed'),
    v('nested', '{{token}}'),
  ];
  it.each([
    ['{{base}}/orders', 'https://dev.example.test/orders'],
    ['{{base}}/orders?key={{token}}', 'https://dev.example.test/orders?key={{token}}'],
    ['{{base}}/{{off}}', 'https://dev.example.test/{{off}}'],
    ['{{base}}/{{missing}}/{{$guid}}', 'https://dev.example.test/{{missing}}/{{$guid}}'],
    ['{{ver}}-{{ver}}', 'v2-v2'],
    ['{{base}}{{ver}}', 'https://dev.example.testv2'],
    ['{{shadowed}}', '{{shadowed}}'],
    ['{{ base }}/x?q={{%q}}', 'https://dev.example.test/x?q=a%20b%26c'],
    ['{{padded}}', 'trimmed'],
    ['{{nested}}', '{{token}}'],
    ['{{base}/x', '{{base}/x'],
    ['{base}}/x', '{base}}/x'],
    ['{{{base}}}/x', '{https://dev.example.test}/x'],
    ['{{}}/{{ba se}}', '{{}}/{{ba se}}'],
  ])('%s', (url, shown) => expect(filledUrl(url, env)).toBe(shown));
});

const unstable = (servers: UnstableDTO['servers']): UnstableDTO => ({
  monitorId: 'm1', from: '2026-01-01T10:00:00Z', to: '2026-01-01T10:05:00Z', checks: 6, failures: 3, share: 0.5, streak: 1, servers,
});
const s = (server: string, checks: number, failures: number) => ({ server, checks, failures });

describe('the server that failed most', () => {
  it.each([
    ['one server', [s('10.0.0.1:443', 6, 3)], null],
    ['two servers', [s('10.0.0.1:443', 3, 0), s('10.0.0.2:443', 3, 3)], '10.0.0.2:443'],
    ['equal failures: the first', [s('a', 3, 2), s('b', 3, 2)], 'a'],
    ['checks that reached none do not count', [s('', 3, 3), s('10.0.0.1:443', 3, 0)], null],
    ['no server failed', [s('', 2, 2), s('a', 2, 0), s('b', 2, 0)], null],
  ])('%s', (_, servers, named) => expect(mostFailedServer(unstable(servers))?.server ?? null).toBe(named));
});

const node = (id: string, stands: string[]): MonitorNodeDTO => ({
  id, kind: 'monitor', name: id, path: id, method: 'GET', url: '{{base}}/orders', host: 'h', pathTemplate: '/orders',
  chain: '', chainName: '', paused: false, stands, children: [],
});
const state = (id: string, extra: Partial<MonitorStateDTO> = {}): MonitorStateDTO => ({
  id, monitorId: id.split('~')[0]!, environmentId: id.split('~')[1] ?? '', standsDiffer: false, scheduled: true, environmentMissing: false,
  manualAt: '', status: 'up', since: '', message: null, checking: false, checkedAt: '', nextAt: '', shape: 'matches', unstable: null, break: 0, ...extra,
});
const differ = (id: string): StandDiffDTO => ({
  id, monitorId: id.split('~')[0]!, environmentId: id.split('~')[1]!, referenceId: 'prod', state: 'differ',
  fields: [{ path: 'total', kind: 'type', here: ['string'], there: ['number'], hereExample: '', thereExample: '', hereRequired: true, thereRequired: true }],
});

describe('the stand comparison of the shown target', () => {
  let states: MonitorStateDTO[];

  beforeEach(() => {
    setActivePinia(createPinia());
    core = new FakeCore();
    states = [state('m1~prod'), state('m1~dev', { standsDiffer: true }), state('m2~prod', { standsDiffer: true })];
    core
      .answer(M, 'Tree', () => [node('m1', ['prod', 'dev']), node('m2', ['prod'])])
      .answer(M, 'Overview', () => ({ states }))
      .answer(M, 'Get', (id) => ({ id, name: id, folder: '', revision: 'r1' }))
      .answer(M, 'Beats', () => [])
      .answer(M, 'Stats', () => ({ series: [], incidents: [] }))
      .answer(M, 'StandDiff', (monitor, environment) => differ(`${monitor}~${environment}`))
      .answer('ClientService', 'Environments', () => [
        { id: 'dev', name: 'Dev', variables: [v('base', 'http://dev'), v('key', 'k-123', { secret: true })] },
      ]);
    vi.useFakeTimers();
  });
  afterEach(() => vi.useRealTimers());

  async function openStore() {
    useWorkspaceStore().current = { id: 'w1', name: 'w1', directory: '/w/w1', displayDirectory: '~/w/w1', createdAt: '', trusted: true };
    const store = useMonitoringStore();
    attachScopedStores('w1');
    await vi.waitFor(() => expect(store.loaded).toBe(true));
    return store;
  }
  const update = (list: MonitorStateDTO[]) => {
    core.emit('monitoring:update', { workspaceId: 'w1', beats: [], states: list, dropped: [] });
    vi.advanceTimersByTime(UPDATE_DELAY);
  };

  it('asks only for a stand whose state says it differs, and keeps no secret value', async () => {
    const store = await openStore();
    await store.select('m1', 'm1~prod');
    expect(core.count(M, 'StandDiff')).toBe(0);
    expect(store.standDiff).toBeNull();
    await store.select('m1', 'm1~dev');
    expect(core.calls.filter((c) => c.method === 'StandDiff').map((c) => c.args)).toEqual([['m1', 'dev']]);
    expect(store.standDiff?.fields.map((f) => f.path)).toEqual(['total']);
    await vi.waitFor(() => expect(store.environmentVariables.dev).toHaveLength(2));
    expect(JSON.stringify(store.environmentVariables)).not.toContain('k-123');
  });

  it('reads the environments once stands arrive with a later tree', async () => {
    let stands: string[] = [];
    core.answer(M, 'Tree', () => [node('m1', stands)]);
    const store = await openStore();
    expect(core.count('ClientService', 'Environments')).toBe(0);
    stands = ['prod', 'dev'];
    core.emit('monitoring:update', { workspaceId: 'w1', beats: [], states: [], dropped: [], monitorsChanged: true });
    await vi.advanceTimersByTimeAsync(TREE_DELAY);
    await vi.waitFor(() => expect(store.standName('dev')).toBe('Dev'));
    expect(core.count('ClientService', 'Environments')).toBe(1);
  });

  it('drops a comparison that comes after the selection moved on', async () => {
    const store = await openStore();
    const late = deferred<StandDiffDTO>();
    core.answer(M, 'StandDiff', (monitor) => (monitor === 'm1' ? late.promise : differ('m2~prod')));
    const first = store.select('m1', 'm1~dev');
    await store.select('m2', 'm2~prod');
    late.resolve(differ('m1~dev'));
    await first;
    expect(store.standDiff?.id).toBe('m2~prod');
  });

  it('follows live states: one comparison after a check, none once the stands agree', async () => {
    const store = await openStore();
    await store.select('m1', 'm1~dev');
    const asked = core.count(M, 'StandDiff');
    update([state('m1~dev', { standsDiffer: true, checking: true })]);
    update([state('m1~dev', { standsDiffer: true })]);
    update([state('m1~prod')]);
    await vi.advanceTimersByTimeAsync(STAND_DIFF_DELAY);
    expect(core.count(M, 'StandDiff')).toBe(asked + 1);
    update([state('m1~dev')]);
    expect(store.standDiff).toBeNull();
    await vi.advanceTimersByTimeAsync(STAND_DIFF_DELAY);
    expect(core.count(M, 'StandDiff')).toBe(asked + 1);
  });

  it('shows no band when the models agree by the time the answer comes', async () => {
    core.answer(M, 'StandDiff', () => ({ ...differ('m1~dev'), state: 'same', fields: [] }));
    const store = await openStore();
    await store.select('m1', 'm1~dev');
    expect(store.standDiff).toBeNull();
  });
});

describe('texts', () => {
  beforeAll(() => register({ en, ru }));
  afterEach(() => setLanguage('en'));

  it('the band names the reference stand and each differing field', () => {
    setLanguage('ru');
    const band = mount(StandDiffBand, { props: { diff: differ('m1~dev'), reference: 'Prod' } });
    expect(band.text()).toContain('Отвечает не так, как Prod');
    expect(band.find('.stand-diff__field').text()).toMatch(/^total здесь .+, на Prod — .+$/);
  });

  it.each([
    ['en', 6, 'of 6 checks failed'],
    ['ru', 1, 'из 1 проверки'],
    ['ru', 3, 'из 3 проверок'],
  ])('the instability line in %s with %i checks, naming the server', (lang, checks, text) => {
    setLanguage(lang);
    const line = mount(InstabilityLine, { props: { unstable: { ...unstable([s('10.0.0.1:443', 3, 0), s('10.0.0.2:443', 3, 3)]), checks } } });
    expect(line.find('.instability-line__text').text()).toContain(text);
    expect(line.find('.instability-line__server').text()).toContain('10.0.0.2:443');
  });
});
