import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ChaosProfileSummary, ChaosRunState } from '../src/bridge/clients/chaos';
import { endpointMatch } from '../src/chaos/endpoint-rule';
import { parseRunCode, RUN_CODE } from '../src/chaos/run-code';
import { badgeLabel, badgeShown, badgeText, badgeTooltip, type BadgeInput } from '../src/chaos/texts';
import { CallFailure } from '../src/bridge/transport';
import { register, setLanguage } from '../src/l10n/catalog';
import { useChaosStore } from '../src/stores/chaos';
import { useMockServersStore } from '../src/stores/mock-servers';
import { deferred, FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const S = 'ChaosService';
const summary = (id: string, name: string, enabledRuleCount = 1): ChaosProfileSummary => ({ id, name, ruleCount: 1, enabledRuleCount });
const rule = (id: string) => ({ id, enabled: true, method: '', host: '', path: `/${id}`, label: id, inert: false });
const state = (enabled: boolean, activeProfileId = 'p1', activeProfileName = 'Slow') => ({ enabled, activeProfileId, activeProfileName, run: null });

function baseCore(rules = ['a', 'b', 'c']) {
  return new FakeCore()
    .answer(S, 'State', () => state(false))
    .answer(S, 'Profiles', () => [summary('p1', 'Slow'), summary('p2', 'Édge')])
    .answer(S, 'Problems', () => [])
    .answer(S, 'Limits', () => ({ maxNameLength: 128 }))
    .answer(S, 'Profile', (id) => ({ id, name: 'Slow', rules: rules.map(rule) }));
}

async function loaded() {
  const store = useChaosStore();
  store.attach('w1');
  await store.load();
  return store;
}

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = baseCore();
  setLanguage('en');
});

describe('the chaos store', () => {
  it('sorts profiles by name ignoring case and accents, and keeps the limits across workspaces', async () => {
    core.answer(S, 'Profiles', () => [summary('p3', 'fast'), summary('p2', 'Édge'), summary('p1', 'Slow')]);
    const store = await loaded();
    expect(store.profiles.map((p) => p.name)).toEqual(['Édge', 'fast', 'Slow']);
    expect(store.rules.map((r) => r.id)).toEqual(['a', 'b', 'c']);
    store.attach('w2');
    expect(store.profiles).toEqual([]);
    expect(store.limits).not.toBeNull();
    await store.load();
    expect(core.count(S, 'Limits')).toBe(1);
  });

  // Each kind of request: an older answer that arrives after a newer request started is dropped.
  it.each([
    {
      kind: 'state changes',
      method: 'SetEnabled',
      older: () => useChaosStore().setEnabled(true),
      newer: () => useChaosStore().setEnabled(false),
      oldAnswer: state(true),
      newAnswer: state(false),
      read: () => useChaosStore().state.enabled,
      expected: false,
    },
    {
      kind: 'runs',
      method: 'Runs',
      older: () => useChaosStore().loadRuns(),
      newer: () => useChaosStore().loadRuns(),
      oldAnswer: [{ seed: 'OLD0-0000' }],
      newAnswer: [{ seed: 'NEW0-0000' }],
      read: () => useChaosStore().runs.map((r) => r.seed),
      expected: ['NEW0-0000'],
    },
    {
      kind: 'refresh',
      method: 'Profiles',
      older: () => useChaosStore().refresh(),
      newer: () => useChaosStore().refresh(),
      oldAnswer: [summary('p1', 'Old')],
      newAnswer: [summary('p1', 'New')],
      read: () => useChaosStore().profiles.map((p) => p.name),
      expected: ['New'],
    },
    {
      kind: 'viewed profile',
      method: 'Profile',
      older: () => useChaosStore().view('p1'),
      newer: () => useChaosStore().view('p2'),
      oldAnswer: { id: 'p1', name: 'Slow', rules: [] },
      newAnswer: { id: 'p2', name: 'Édge', rules: [] },
      read: () => useChaosStore().profile?.id,
      expected: 'p2',
    },
  ])('drops a stale answer of $kind', async ({ method, older, newer, oldAnswer, newAnswer, read, expected }) => {
    await loaded();
    const first = deferred<unknown>();
    const second = deferred<unknown>();
    const queue = [first, second];
    core.answer(S, method, () => queue.shift()!.promise);
    const a = older();
    const b = newer();
    second.resolve(newAnswer);
    await b;
    first.resolve(oldAnswer);
    await a;
    expect(read()).toEqual(expected);
  });

  it('drops every answer started before the workspace changed', async () => {
    const store = useChaosStore();
    store.attach('w1');
    const held = deferred<unknown>();
    core.answer(S, 'State', () => held.promise);
    const loading = store.load();
    store.attach('w2');
    held.resolve(state(true));
    await loading;
    expect(store.state.enabled).toBe(false);
    expect(store.loaded).toBe(false);
  });

  it('shows a state change at once and brings the old state back when the core refuses', async () => {
    const store = await loaded();
    const held = deferred<unknown>();
    core.answer(S, 'SetEnabled', () => held.promise);
    const turning = store.setEnabled(true);
    expect(store.enabled).toBe(true);
    held.reject(new CallFailure('choose a chaos profile to turn chaos on'));
    expect(await turning).toBe(false);
    expect(store.enabled).toBe(false);
    expect(store.error).toBe('Choose a chaos profile to turn chaos on');
    expect(store.errorTitle).toBe('Couldn’t finish turning chaos on.');

    // Choosing no profile turns the shown state off and drops the run.
    core.answer(S, 'SetActive', () => new Promise(() => {}));
    store.state = { ...state(true), run: { seed: 'K7Q2-9F3M', firstStartedAt: '', startedAt: '', requests: 1, effects: 0 } };
    void store.setActive('');
    expect(store.state).toEqual({ enabled: false, activeProfileId: '', activeProfileName: '', run: null });
  });

  it('rolls a failed move in a chain back to the order the core last confirmed and drops the moves queued after it', async () => {
    const store = await loaded();
    const answers = [deferred<unknown>(), deferred<unknown>(), deferred<unknown>()];
    let call = 0;
    core.answer(S, 'MoveRule', () => answers[call++]!.promise);
    const ids = () => store.rules.map((r) => r.id);

    const one = store.moveRule('c', 0); // c a b
    const two = store.moveRule('a', 2); // c b a
    const three = store.moveRule('b', 0); // b c a
    expect(ids()).toEqual(['b', 'c', 'a']);

    answers[0]!.resolve({ id: 'p1', name: 'Slow', rules: ['c', 'a', 'b'].map(rule) });
    expect(await one).toBe(true);
    expect(ids()).toEqual(['b', 'c', 'a']);
    answers[1]!.reject(new CallFailure('disk full'));
    expect(await two).toBe(false);
    expect(await three).toBe(false);
    expect(ids()).toEqual(['c', 'a', 'b']);
    expect(core.count(S, 'MoveRule')).toBe(2);
    expect(store.error).toBe('Disk full');

    // A failure before any confirmation returns to the order before the first move.
    core.answer(S, 'MoveRule', () => Promise.reject(new CallFailure('gone')));
    await store.moveRule('a', 0);
    expect(ids()).toEqual(['c', 'a', 'b']);
  });

  it('takes the last outstanding move answer as the profile and recounts its summary', async () => {
    const store = await loaded();
    core.answer(S, 'MoveRule', (_p, id, index) => {
      const list = ['a', 'b', 'c'].filter((x) => x !== id);
      list.splice(index as number, 0, id as string);
      return { id: 'p1', name: 'Slow', rules: list.map(rule) };
    });
    expect(await store.moveRule('a', 9)).toBe(true);
    expect(store.rules.map((r) => r.id)).toEqual(['b', 'c', 'a']);
    expect(store.profiles.find((p) => p.id === 'p1')).toMatchObject({ ruleCount: 3, enabledRuleCount: 3 });
  });

  it('flips a rule at once and back when the core refuses', async () => {
    const store = await loaded();
    const held = deferred<unknown>();
    core.answer(S, 'SetRuleEnabled', () => held.promise);
    const flipping = store.setRuleEnabled('b', false);
    expect(store.rules.find((r) => r.id === 'b')!.enabled).toBe(false);
    expect(store.profiles.find((p) => p.id === 'p1')!.enabledRuleCount).toBe(2);
    held.reject(new CallFailure('no'));
    expect(await flipping).toBe(false);
    expect(store.rules.find((r) => r.id === 'b')!.enabled).toBe(true);
  });

  it('refreshes the state at most once a second on exchanges while a run is shown', async () => {
    vi.useFakeTimers();
    try {
      const store = await loaded();
      const stop = store.subscribe();
      core.emit('chaos:state-changed', { ...state(true), run: { seed: 'K7Q2-9F3M', requests: 0, effects: 0 } });
      expect(store.run?.seed).toBe('K7Q2-9F3M');
      for (let i = 0; i < 5; i++) core.emit('proxy:exchanges', []);
      expect(core.count(S, 'State')).toBe(2);
      await vi.advanceTimersByTimeAsync(1000);
      expect(core.count(S, 'State')).toBe(3);
      stop();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('run codes', () => {
  it.each([
    ['K7Q2-9F3M', 'K7Q2-9F3M'],
    ['k7q2 9f3m', 'K7Q2-9F3M'],
    ['K7Q29F3M', 'K7Q2-9F3M'],
    [' oil0-0000 ', '0110-0000'],
    ['K7Q2-9F3', null],
    ['K7Q2-9F3MX', null],
    ['K7U2-9F3M', null],
    ['', null],
  ])('reads %j as %j', (typed, code) => {
    expect(parseRunCode(typed)).toBe(code);
    if (code) expect(code).toMatch(RUN_CODE);
  });

  it('answers a code the core refuses with the hint of the window', async () => {
    const store = await loaded();
    core.answer(S, 'ReplayCode', () => ({ state: null, problem: { field: 'code', code: 'runCodeInvalid', message: 'enter a code' } }));
    expect(await store.replayCode('K7Q2')).toEqual({ field: 'code', code: 'runCodeInvalid', message: 'enter a code' });
    core.answer(S, 'ReplayCode', () => ({ state: state(true), problem: null }));
    expect(await store.replayCode('k7q2 9f3m')).toBeNull();
    expect(store.enabled).toBe(true);
    core.answer(S, 'ReplayCode', () => ({ state: null, problem: null }));
    expect(await store.replayCode('K7Q2-9F3M')).toBe(false);
    expect(store.error).toBe('The app core returned neither a chaos profile nor a reason it was rejected');
  });
});

describe('the chaos badge', () => {
  const run: ChaosRunState = { seed: 'K7Q2-9F3M', firstStartedAt: '', startedAt: '2026-01-01T10:00:00Z', requests: 3, effects: 1 };
  const server = (id: string, name: string, profile: string) => ({ id, name, profile: summary(`x${id}`, profile) });
  const cases: { name: string; lang: string; input: BadgeInput; text: string; label: string }[] = [
    { name: 'traffic only', lang: 'en', input: { traffic: { on: true, profile: 'Slow', run: null }, servers: [] }, text: 'Chaos · Slow', label: 'Open chaos settings: Slow' },
    {
      name: 'traffic and one server',
      lang: 'en',
      input: { traffic: { on: true, profile: 'Slow', run }, servers: [server('1', 'Shop', 'Errors')] },
      text: 'Chaos · Slow · 1 server',
      label: 'Open chaos settings: Slow',
    },
    {
      name: 'two servers only',
      lang: 'en',
      input: { traffic: { on: false, profile: 'Slow', run: null }, servers: [server('1', 'Shop', 'Errors'), server('2', 'Pay', 'Slow')] },
      text: 'Chaos · 2 servers',
      label: 'Open mock servers with chaos',
    },
    {
      name: 'one server only',
      lang: 'en',
      input: { traffic: { on: false, profile: '', run: null }, servers: [server('1', 'Shop', 'Errors')] },
      text: 'Chaos · 1 server',
      label: 'Open the mock server with chaos',
    },
    {
      name: 'five servers in Russian',
      lang: 'ru',
      input: { traffic: { on: false, profile: '', run: null }, servers: ['1', '2', '3', '4', '5'].map((i) => server(i, `S${i}`, 'P')) },
      text: 'Хаос · 5 серверов',
      label: 'Открыть мок-серверы с хаосом',
    },
    {
      name: 'two servers in Russian',
      lang: 'ru',
      input: { traffic: { on: false, profile: '', run: null }, servers: ['1', '2'].map((i) => server(i, `S${i}`, 'P')) },
      text: 'Хаос · 2 сервера',
      label: 'Открыть мок-серверы с хаосом',
    },
  ];

  it.each(cases)('reads right for $name', ({ lang, input, text, label }) => {
    setLanguage(lang);
    expect(badgeShown(input)).toBe(true);
    expect(badgeText(input)).toBe(text);
    expect(badgeLabel(input)).toBe(label);
    const lines = badgeTooltip(input).split('\n');
    expect(lines[0]).toBe(text);
    expect(lines.slice(lines.length - input.servers.length)).toEqual(input.servers.map((s) => `${s.name} · ${s.profile.name}`));
  });

  it('adds the run summary to the tooltip during a traffic run, and hides without chaos', () => {
    const input: BadgeInput = { traffic: { on: true, profile: 'Slow', run }, servers: [] };
    expect(badgeTooltip(input).split('\n')[1]).toMatch(/^Run since .+ · 3 requests · 1 affected$/);
    expect(badgeShown({ traffic: { on: false, profile: '', run: null }, servers: [] })).toBe(false);
  });
});

describe('the endpoint tree action', () => {
  it.each([
    [{ host: 'api.test', path: '/users/{id}', method: '' }, { method: '', host: 'api.test', path: '/users/*/**' }],
    [{ host: 'api.test', path: '', method: '' }, { method: '', host: 'api.test', path: '/**' }],
    [{ host: 'api.test', path: '/users/{id}/orders', method: 'GET' }, { method: 'GET', host: 'api.test', path: '/users/*/orders' }],
    [{ host: 'api.test', path: '', method: 'GET' }, { method: 'GET', host: 'api.test', path: '/' }],
  ])('makes the match of %j', (node, match) => {
    expect(endpointMatch(node)).toEqual(match);
  });
});

describe('the chaos of mock servers in their store', () => {
  const serverState = (chaosProfileId = '', chaosEnabled = false) => ({
    id: 's1', running: true, address: '', port: 1, startedAt: '', network: false, failure: '',
    chaosProfileId, chaosProfileName: chaosProfileId ? 'Slow' : '', chaosEnabled, chaosRun: null,
  });

  it('shows a change at once, keeps only the newest answer and undoes a refused one', async () => {
    const store = useMockServersStore();
    store.attach('w1');
    store.states = { s1: serverState('p1', false) };
    const held = [deferred<unknown>(), deferred<unknown>()];
    let n = 0;
    core.answer('MockServerService', 'SetChaosEnabled', () => held[n++]!.promise);
    const first = store.setChaosEnabled('s1', true);
    const second = store.setChaosEnabled('s1', false);
    expect(store.states.s1!.chaosEnabled).toBe(false);
    held[1]!.resolve(serverState('p1', false));
    held[0]!.resolve(serverState('p1', true));
    await Promise.all([first, second]);
    expect(store.states.s1!.chaosEnabled).toBe(false);

    core.answer('MockServerService', 'SetChaosProfile', () => Promise.reject(new CallFailure('gone')));
    store.states = { s1: serverState('p1', true) };
    const choosing = store.setChaosProfile('s1', '', '');
    expect(store.states.s1).toMatchObject({ chaosProfileId: '', chaosEnabled: false });
    expect(await choosing).toBe(false);
    expect(store.states.s1).toMatchObject({ chaosProfileId: 'p1', chaosProfileName: 'Slow', chaosEnabled: true });
    expect(store.error?.message).toBe('Gone');
    expect(await store.setChaosEnabled('unknown', true)).toBe(false);
  });
});
