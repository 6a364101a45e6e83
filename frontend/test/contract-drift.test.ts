// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import type { ContractDriftDTO, ContractEventDTO, ContractNodeDTO, ModelFieldDTO } from '../src/bridge/clients/contracts';
import { CallFailure } from '../src/bridge/transport';
import DriftBand from '../src/contracts/DriftBand.vue';
import { modelRows } from '../src/contracts/model-rows';
import { register, setLanguage } from '../src/l10n/catalog';
import { checkText, useContractCheckStore } from '../src/stores/contract-check';
import { inScope, KEPT_ACCEPTED, RELOAD_DELAY, shownOpenEvents, useContractDriftStore } from '../src/stores/contract-drift';
import { deferred, FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const sighting = { exchange: 'x', at: '', server: '', exists: true, sequence: 1 };
function event(id: number, accepted = false): ContractEventDTO {
  return {
    id, contractId: 1, server: 'api.test', startedAt: '', lastSeenAt: '', responses: 1, firstAfter: sighting, lastBefore: sighting,
    acceptedAt: accepted ? '2026-01-01T00:00:00Z' : '', total: 1, open: accepted ? 0 : 1, undo: accepted ? '' : 'not-accepted', groups: [],
  };
}
function drift(open: ContractEventDTO[], accepted: ContractEventDTO[] = [], id = 1, template = '/users'): ContractDriftDTO {
  return {
    contract: { id, host: 'api.test', method: 'GET', template, status: 200, responses: 4, formed: true, formedAt: '', formingResponses: 3 },
    open: open.length, openEvents: open, accepted, changedServers: [], steadyServer: '', lastAcceptedAt: '',
  };
}
const SCOPE: ContractNodeDTO = { host: 'api.test', template: '/users', method: '', exact: false };

beforeAll(() => register({ en }));
beforeEach(() => {
  setLanguage('en');
  setActivePinia(createPinia());
  core = new FakeCore();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('drift store', () => {
  it('drops the answer for a scope no longer selected', async () => {
    const late = deferred<ContractDriftDTO[]>();
    core.answer('ContractService', 'Changes', (node) => ((node as ContractNodeDTO).template === '/users' ? late.promise : [drift([event(2)], [], 2, '/orders')]));
    const store = useContractDriftStore();
    store.attach('w1');
    store.select(SCOPE);
    store.select({ ...SCOPE, template: '/orders' });
    await vi.runAllTimersAsync();
    late.resolve([drift([event(1)])]);
    await vi.runAllTimersAsync();
    expect(store.drifts.map((d) => d.contract.template)).toEqual(['/orders']);
    expect(store.visible).toBe(true);
  });

  it('reloads once, after the delay, for events of its scope only', async () => {
    core.answer('ContractService', 'Changes', () => [drift([event(1)])]);
    const store = useContractDriftStore();
    store.attach('w1');
    store.select(SCOPE);
    await vi.runAllTimersAsync();
    const progress = (host: string, template: string, id = 9) => ({ id, host, method: 'GET', template, status: 200, responses: 1, formed: true, events: 1, changes: 1 });
    store.onContractChanged([progress('other.test', '/users')]);
    store.onContractChanged([progress('api.test', '/users/{id}')]);
    store.onContractChanged([progress('api.test', '/users/{id}')]);
    store.onContractChanged([progress('api.test', '/users')], 'another-workspace');
    await vi.advanceTimersByTimeAsync(RELOAD_DELAY - 1);
    expect(core.count('ContractService', 'Changes')).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(core.count('ContractService', 'Changes')).toBe(2);
  });

  it('keeps a just-accepted event in its place for a moment, and says when accepting failed', async () => {
    core.answer('ContractService', 'Changes', () => [drift([event(1), event(2)])]);
    core.answer('ContractService', 'AcceptEvent', () => drift([event(2)], [event(1, true)]));
    const store = useContractDriftStore();
    store.attach('w1');
    store.select(SCOPE);
    await vi.runAllTimersAsync();
    await store.acceptEvent(1, 1);
    const shown = () => shownOpenEvents(store.drifts[0]!, store.kept.get(1) ?? []).map((o) => [o.event.id, o.justAccepted]);
    expect(shown()).toEqual([[1, true], [2, false]]);
    await vi.advanceTimersByTimeAsync(KEPT_ACCEPTED);
    expect(shown()).toEqual([[2, false]]);

    core.answer('ContractService', 'UndoChange', () => {
      throw new CallFailure('the whole change is accepted, undo it as a whole');
    });
    await store.undoChange(5);
    expect(store.failure).toBe('Couldn’t undo the change. The whole change is accepted, undo it as a whole');
    expect(store.drifts[0]!.accepted.map((e) => e.id)).toEqual([1]);
  });

  it.each([
    [{ ...SCOPE }, '/users', true],
    [{ ...SCOPE }, '/users/{id}', true],
    [{ ...SCOPE }, '/users2', false],
    [{ ...SCOPE, template: '/' }, '/anything', true],
    [{ ...SCOPE, exact: true }, '/users/{id}', false],
    [{ ...SCOPE, method: 'post' }, '/users', false],
  ])('scope %o holds %s: %s', (scope, template, held) => {
    expect(inScope(scope, { host: 'api.test', method: 'GET', template })).toBe(held);
  });
});

describe('history check', () => {
  it('tells a check already running from one already done', async () => {
    const running = { workspaceId: 'w1', state: 'running' as const, scope: SCOPE, done: 0, total: 0, endpoints: 0, first: null, failure: '' };
    core.answer('ContractService', 'CheckHistory', () => ({ started: false, check: running }));
    const store = useContractCheckStore();
    store.attach('w1');
    await store.start();
    expect(store.busyNotice).toBe(true);
    core.answer('ContractService', 'CheckHistory', () => ({ started: false, check: { ...running, state: 'done', endpoints: 2 } }));
    await store.start();
    expect(store.text).toBe('Contracts were already checked: 2 endpoints changed.');
    store.onEvent({ ...running, workspaceId: 'w2', done: 5, total: 10 });
    expect(store.check?.state).toBe('done');
    store.onEvent({ ...running, done: 1500, total: 3000 });
    expect(store.text).toBe('Checking contracts: 1,500 of 3,000');
    expect(checkText({ ...running, state: 'failed', failure: 'disk full' }, false)).toBe('Couldn’t check contracts. disk full');
  });
});

describe('model rows', () => {
  const f = (path: string, depth: number): ModelFieldDTO => ({
    path, name: path, depth, types: ['object'], count: 1, of: 1, members: 0, items: 0, example: '', optional: false, seen: 1, present: true, change: null,
  });
  const fields = [f('', 0), f('user', 1), f('user.name', 2), f('user.tags', 2), f('user.tags[]', 3), f('id', 1)];
  it('leaves out what lies under folded rows only', () => {
    expect(modelRows(fields, new Set()).map((r) => [r.field.path, r.foldable])).toEqual([
      ['', true], ['user', true], ['user.name', false], ['user.tags', true], ['user.tags[]', false], ['id', false],
    ]);
    expect(modelRows(fields, new Set(['user'])).map((r) => r.field.path)).toEqual(['', 'user', 'id']);
    expect(modelRows(fields, new Set(['user.tags', 'id'])).map((r) => r.field.path)).toEqual(['', 'user', 'user.name', 'user.tags', 'id']);
  });
});

describe('drift band', () => {
  const change = (id: number, kind: 'type' | 'added') => ({
    id, eventId: 1, path: `f${id}`, kind, was: kind === 'type' ? ['number' as const] : [], now: ['string' as const], wasExample: '', nowExample: '',
    seen: 1, firstAfter: sighting, lastBefore: sighting, acceptedAt: '', undo: 'not-accepted',
  });

  it('groups a large event, shows five a group until asked, opens the first event and three earlier accepted ones', async () => {
    const big = { ...event(1), total: 8, open: 8, groups: [{ kind: 'type' as const, was: ['number' as const], now: ['string' as const], open: 7, changes: [1, 2, 3, 4, 5, 6, 7].map((i) => change(i, 'type')) }, { kind: 'added' as const, was: [], now: [], open: 1, changes: [change(8, 'added')] }] };
    const small = { ...event(2), groups: [{ kind: 'added' as const, was: [], now: [], open: 1, changes: [change(9, 'added')] }] };
    const accepted = [10, 11, 12, 13].map((id) => event(id, true));
    core.answer('ContractService', 'Changes', () => [drift([big, small], accepted)]);
    const store = useContractDriftStore();
    store.attach('w1');
    store.select(SCOPE);
    await vi.runAllTimersAsync();
    const wrapper = mount(DriftBand, { attachTo: document.body });
    const open = () => wrapper.findAll('[data-state="open"]');
    expect(open()).toHaveLength(2);
    expect(open()[0]!.findAll('.drift-band__group-title').map((g) => g.text())).toEqual(['Type changed number → string (7)', 'New fields (1)']);
    expect(open()[0]!.findAll('.drift-band__change')).toHaveLength(6);
    // The second, smaller event starts folded.
    expect(open()[1]!.findAll('.drift-band__change')).toHaveLength(0);
    const more = open()[0]!.findAll('button').find((b) => b.text() === 'Show 2 more')!;
    await more.trigger('click');
    expect(open()[0]!.findAll('.drift-band__change')).toHaveLength(8);
    expect(wrapper.findAll('[data-state="accepted"]')).toHaveLength(3);
    await wrapper.findAll('button').find((b) => b.text() === 'Show 1 earlier accepted')!.trigger('click');
    expect(wrapper.findAll('[data-state="accepted"]')).toHaveLength(4);
    wrapper.unmount();
  });
});
