import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ChainRunDTO, ChainStepRunDTO } from '../src/bridge/clients/chains';
import { CallFailure } from '../src/bridge/transport';
import { register, setLanguage, t } from '../src/l10n/catalog';
import { announcement, authCallResult, authReason, authWarning, renewalView, runDot, runNotice, runTooltip, stepRunView } from '../src/pages/api-client/chains/run-view';
import { instant, supersedes, useChainRunsStore } from '../src/stores/chain-runs';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const S = 'ChainService';

const run = (id: string, extra: Partial<ChainRunDTO> = {}): ChainRunDTO => ({
  id, chainId: 'c1', chainName: 'Orders', number: 1, environment: '', state: 'running', startedAt: '2026-12-28T10:00:00Z',
  finishedAt: '', durationMs: 0, failedStep: -1, message: '', auth: null, steps: [], variables: [], ...extra,
});

const step = (extra: Partial<ChainStepRunDTO> = {}): ChainStepRunDTO => ({
  stepId: 's1', requestId: 'r1', name: 'Create order', method: 'POST', url: 'http://a.test/orders', state: 'waiting', attempts: 0,
  statusCode: 0, statusText: '', durationMs: 0, size: 0, exchangeId: '', message: '', cause: '', reason: '', repeatValue: '',
  overridePart: '', overrideRow: -1, captured: [], startedAt: '', finishedAt: '', waitUntil: '', renewal: '', ...extra,
});

const event = (r: ChainRunDTO, kind = 'step', workspaceId = 'w1') => ({ workspaceId, kind, step: 0, run: r });

function attached() {
  core.answer(S, 'LastRuns', () => []).answer(S, 'Active', () => []);
  const store = useChainRunsStore();
  store.attach('w1');
  return store;
}

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  setLanguage('en');
});

describe('the latest rule', () => {
  it.each([
    ['no latest yet', undefined, run('b'), true],
    ['the same run again', run('a', { startedAt: '2026-12-28T11:00:00Z' }), run('a'), true],
    ['a later start', run('a'), run('b', { startedAt: '2026-12-28T10:00:01Z' }), true],
    ['the same instant', run('a'), run('b'), true],
    ['an earlier start', run('a'), run('b', { startedAt: '2026-12-28T09:59:59Z' }), false],
    ['an earlier start by microseconds', run('a', { startedAt: '2026-12-28T10:00:00.000002Z' }), run('b', { startedAt: '2026-12-28T10:00:00.000001Z' }), false],
    ['another offset, same instant', run('a'), run('b', { startedAt: '2026-12-28T13:00:00+03:00' }), true],
  ])('%s', (_, latest, candidate, expected) => {
    expect(supersedes(candidate, latest)).toBe(expected);
  });

  it('reads times below the millisecond', () => {
    expect(instant('2026-12-28T10:00:00.0005Z') - instant('2026-12-28T10:00:00Z')).toBeCloseTo(0.5);
    expect(instant('')).toBeNaN();
  });
});

describe('the chain runs store', () => {
  it('loads the last and the active runs; a running one becomes the shown run', async () => {
    const old = run('r1', { state: 'passed' });
    const live = run('r2', { startedAt: '2026-12-28T10:05:00Z' });
    core.answer(S, 'LastRuns', () => [old, run('x', { chainId: 'c2', state: 'failed' })]).answer(S, 'Active', () => [live]);
    const store = useChainRunsStore();
    store.attach('w1');
    await vi.waitFor(() => expect(store.latest.c1?.id).toBe('r2'));
    expect(store.shown.c1?.id).toBe('r2');
    expect(store.shown.c2).toBeUndefined();
    expect(store.latest.c2?.state).toBe('failed');
    expect(store.isRunning('c1')).toBe(true);
  });

  it('drops the answers of calls made before another attach', async () => {
    const last = deferred<ChainRunDTO[]>();
    const history = deferred<ChainRunDTO[]>();
    const started = deferred<unknown>();
    let loads = 0;
    core.answer(S, 'LastRuns', () => (loads++ === 0 ? last.promise : [])).answer(S, 'Active', () => []).answer(S, 'Runs', () => history.promise).answer(S, 'Run', () => started.promise);
    const store = useChainRunsStore();
    store.attach('w1');
    const pendingHistory = store.loadHistory('c1');
    const pendingRun = store.run('c1', null, '');
    store.attach('w2');
    last.resolve([run('r1', { state: 'passed' })]);
    history.resolve([run('r1', { state: 'passed' })]);
    started.resolve({ run: run('r1', { state: 'passed' }), problem: null });
    expect(await pendingRun).toBeNull();
    await pendingHistory;
    await vi.waitFor(() => expect(core.count(S, 'LastRuns')).toBe(2));
    expect(store.latest).toEqual({});
    expect(store.history).toEqual({});
    expect(store.shown).toEqual({});
    // The new workspace's own state is untouched by the old answers.
    expect(store.starting).toEqual({});
  });

  it('sends one Run for a double start and none while the latest run runs', async () => {
    const answer = deferred<unknown>();
    const store = attached();
    core.answer(S, 'Run', () => answer.promise);
    const first = store.run('c1', null, 'env');
    expect(await store.run('c1', null, 'env')).toBeNull();
    expect(store.isRunning('c1')).toBe(true);
    answer.resolve({ run: run('r1', { state: 'passed' }), problem: null });
    expect((await first)?.id).toBe('r1');
    expect(core.count(S, 'Run')).toBe(1);
    expect(core.calls.find((c) => c.method === 'Run')?.args).toEqual(['c1', null, 'env']);
    expect(store.isRunning('c1')).toBe(false);

    store.receive(event(run('r2', { startedAt: '2026-12-28T11:00:00Z' }), 'started'));
    expect(await store.run('c1', null, 'env')).toBeNull();
    expect(core.count(S, 'Run')).toBe(1);
  });

  it.each([
    ['another workspace', event(run('r9'), 'started', 'w2')],
    ['no workspace', { kind: 'started', run: run('r9') }],
    ['a run without a chain', event(run('r9', { chainId: '' }), 'started')],
    ['no run', { workspaceId: 'w1', kind: 'started', run: null }],
    ['nothing', null],
  ])('ignores an event of %s', (_, update) => {
    const store = attached();
    store.receive(update as never);
    expect(store.latest).toEqual({});
    expect(store.shown).toEqual({});
  });

  it('follows events in any order: the newest run stays latest, a shown run is replaced only by itself or a new start', () => {
    const store = attached();
    const first = run('r1');
    const second = run('r2', { startedAt: '2026-12-28T10:10:00Z' });
    store.receive(event(first, 'started'));
    store.receive(event(second, 'started'));
    // A late step event of the first run neither moves the latest nor takes the shown place.
    store.receive(event({ ...first, state: 'passed' }));
    expect(store.latest.c1?.id).toBe('r2');
    expect(store.shown.c1?.id).toBe('r2');
    store.receive(event({ ...second, steps: [step({ state: 'running' })] }));
    expect(store.shown.c1?.steps[0]?.state).toBe('running');
    expect(store.latest.c1?.steps[0]?.state).toBe('running');
  });

  it('shows an older run without moving the latest or the row dot, and keeps a dismissed run dismissed', async () => {
    const store = attached();
    const older = run('r1', { state: 'failed', failedStep: 1 });
    const newer = run('r2', { state: 'passed', startedAt: '2026-12-28T10:10:00Z' });
    core.answer(S, 'Runs', () => [newer, older]);
    store.receive(event({ ...newer, state: 'running' }, 'started'));
    store.receive(event(newer, 'finished'));
    await store.loadHistory('c1');
    store.show('c1', older);
    expect(store.shown.c1?.id).toBe('r1');
    expect(store.latest.c1?.id).toBe('r2');
    expect(runDot(store.latest.c1, Boolean(store.starting.c1))).toBe('passed');

    store.dismiss('c1');
    // Events of a run that is not shown do not bring the panel back; a new start does.
    store.receive(event(newer, 'finished'));
    expect(store.shown.c1).toBeUndefined();
    store.receive(event(run('r3', { startedAt: '2026-12-28T10:20:00Z' }), 'started'));
    expect(store.shown.c1?.id).toBe('r3');
  });

  it('puts finished runs first in a loaded history, without copies, keeping 20', async () => {
    const store = attached();
    const past = Array.from({ length: 20 }, (_, i) => run(`p${i}`, { state: 'passed', startedAt: `2026-12-27T10:00:${String(59 - i).padStart(2, '0')}Z` }));
    core.answer(S, 'Runs', () => past);
    store.receive(event(run('n0', { state: 'passed' })));
    expect(store.history.c1).toBeUndefined();
    await store.loadHistory('c1');
    expect(core.calls.find((c) => c.method === 'Runs')?.args).toEqual(['c1', 20]);
    const fresh = run('n1', { startedAt: '2026-12-28T10:30:00Z' });
    store.receive(event(fresh, 'started'));
    expect(store.history.c1).toHaveLength(20);
    store.receive(event({ ...fresh, state: 'passed' }, 'finished'));
    store.receive(event({ ...fresh, state: 'passed' }, 'finished'));
    expect(store.history.c1!.map((r) => r.id).slice(0, 2)).toEqual(['n1', 'p0']);
    expect(store.history.c1).toHaveLength(20);
  });

  it('announces a finished run started from the tree, once', async () => {
    const store = attached();
    const answer = deferred<unknown>();
    core.answer(S, 'Run', () => answer.promise);
    const started = store.run('c1', null, '', { fromTree: true });
    const live = run('r1');
    store.receive(event(live, 'started'));
    expect(store.announced).toBeNull();
    store.receive(event({ ...live, state: 'passed' }, 'finished'));
    expect(store.announced?.id).toBe('r1');
    answer.resolve({ run: { ...live, state: 'passed' }, problem: null });
    await started;
    store.clearAnnounced();
    store.receive(event({ ...live, state: 'passed' }, 'finished'));
    expect(store.announced).toBeNull();

    // Started from the editor: nothing to announce.
    core.answer(S, 'Run', () => ({ run: run('r2', { state: 'passed', startedAt: '2026-12-28T11:00:00Z' }), problem: null }));
    await store.run('c1', null, '');
    expect(store.announced).toBeNull();
  });

  it.each([
    ['the editor', false, { problems: 'step-request-missing', error: '' }],
    ['the tree', true, { problems: undefined, error: 'Step 2 has no request.' }],
  ])('keeps a refused run from %s where it belongs', async (_, fromTree, expected) => {
    const store = attached();
    core.answer(S, 'Run', () => ({ run: null, problem: { code: 'step-request-missing', step: 1, condition: -1, field: '', part: '', row: -1, message: 'Step 2 has no request.' } }));
    expect(await store.run('c1', null, '', { fromTree })).toBeNull();
    expect(store.problems.c1?.code).toBe(expected.problems);
    expect(store.error).toBe(expected.error);
    if (fromTree) expect(store.errorTitle).toBe(t('shared.failure.title', { operation: t('shared.operation.running-chain') }));
    expect(store.isRunning('c1')).toBe(false);
  });

  it('turns failures of Run, Stop and Runs into the error and can run again at once', async () => {
    const store = attached();
    core
      .answer(S, 'Run', () => Promise.reject(new CallFailure('core gone')))
      .answer(S, 'Stop', () => Promise.reject(new CallFailure('no such run')))
      .answer(S, 'Runs', () => Promise.reject(new CallFailure('disk')));
    expect(await store.run('c1', null, '')).toBeNull();
    expect(store.errorTitle).toBe(t('shared.failure.title', { operation: t('shared.operation.running-chain') }));
    expect(store.isRunning('c1')).toBe(false);
    await store.stop('c1');
    expect(store.errorTitle).toBe(t('shared.failure.title', { operation: t('shared.operation.stopping-chain') }));
    await store.loadHistory('c1');
    expect(store.errorTitle).toBe(t('shared.failure.title', { operation: t('shared.operation.loading-chain-runs') }));
    expect(store.historyLoading).toEqual({});
  });

  it('forgets everything of a deleted chain', () => {
    const store = attached();
    store.receive(event(run('r1', { state: 'passed' }), 'started'));
    store.forget('c1');
    expect([store.latest, store.shown, store.starting]).toEqual([{}, {}, {}]);
  });
});

describe('how a run reads', () => {
  const now = instant('2026-12-28T10:00:02.5Z');
  it.each([
    ['waiting', step(), { text: 'Waiting', tone: 'neutral' }],
    ['paused', step({ state: 'paused', waitUntil: '2026-12-28T10:00:12.5Z' }), { text: 'Pause · 10.0\u00a0s left', spinner: true }],
    ['sending', step({ state: 'running', attempts: 1, startedAt: '2026-12-28T10:00:01Z' }), { text: 'Sending… 1.5\u00a0s' }],
    ['a later attempt', step({ state: 'running', attempts: 2, startedAt: '2026-12-28T10:00:02Z' }), { text: 'Attempt 2… 0.5\u00a0s' }],
    ['retrying on a repeat value', step({ state: 'retrying', attempts: 1, statusCode: 200, repeatValue: '"pending"', waitUntil: '2026-12-28T10:00:03.5Z' }), { code: '200', text: 'Attempt 2 in 1.0\u00a0s', reason: '"pending"', reasonFixed: true }],
    ['passed', step({ state: 'passed', attempts: 3, statusCode: 201, statusText: 'Created', durationMs: 120 }), { tone: 'success', code: '201 Created', text: '120\u00a0ms · 3 attempts' }],
    ['an override path missing', step({ state: 'failed', reason: 'override-path', message: 'items[5] does not exist' }), { code: 'Not sent', reason: 'Items[5] does not exist.', tone: 'danger' }],
    ['failed without a response', step({ state: 'failed', attempts: 1, durationMs: 5, message: 'connection refused' }), { code: 'Failed', reason: 'Connection refused.' }],
    ['stopped', step({ state: 'stopped' }), { text: 'Stopped' }],
    ['not run', step({ state: 'notRun' }), { text: 'Not run' }],
  ])('a step %s', (_, s, expected) => {
    expect(stepRunView(s, now)).toMatchObject(expected);
  });

  it.each([
    ['', null],
    ['waiting', null],
    ['running', { text: '401 → refreshing token…', spinner: true }],
    ['refreshed', { text: '401 → token refreshed → retried · 200', tone: 'success' }],
    ['signedIn', { text: '401 → signed in again → retried · 200', tone: 'success' }],
    ['failed', { text: '401 → couldn’t sign in', tone: 'danger' }],
    ['stopped', { text: '401 → stopped' }],
  ])('a renewal %s', (renewal, expected) => {
    const view = renewalView(step({ state: 'passed', statusCode: 200, renewal }));
    if (expected === null) expect(view).toBeNull();
    else expect(view).toMatchObject(expected);
  });

  it('summarises the latest run for the tree row in both languages', () => {
    const today = new Date(instant('2026-12-28T12:00:00Z'));
    expect(runTooltip(undefined, today)).toBe('Not run yet');
    expect(runDot(undefined, true)).toBe('running');
    expect(runTooltip(run('a', { state: 'failed', failedStep: 1 }), today)).toMatch(/^Failed at step 2 · /);
    expect(runTooltip(run('a', { state: 'stopped', auth: { state: 'stopped' } as never }), today)).toMatch(/^Stopped at authorization/);
    setLanguage('ru');
    expect(runTooltip(undefined, today)).toBe('Ещё не запускалась');
    expect(stepRunView(step({ state: 'passed', attempts: 5, statusCode: 200, durationMs: 3 }), now).text).toMatch(/5 попыток$/);
    expect(stepRunView(step({ state: 'passed', attempts: 2, statusCode: 200, durationMs: 3 }), now).text).toMatch(/2 попытки$/);
  });

  const auth = (state: string, signIn = 'passed', refresh = 'notRun') =>
    ({ state, signIn: { state: signIn, message: 'bad password' }, refresh: { state: refresh, message: '' }, expiresAt: '', message: '', attempts: 1, durationMs: 5 }) as never;
  it.each([
    ['checking the token', run('a', { auth: auth('running', 'waiting'), steps: [step(), step()] }), { title: 'Checking token…', running: true }],
    ['signing in', run('a', { auth: auth('running', 'running'), steps: [step()] }), { title: 'Signing in…' }],
    ['pausing before step 2', run('a', { auth: auth('signedIn'), steps: [step({ state: 'passed' }), step({ state: 'paused' })] }), { title: 'Pause before step 2 of 2…', text: '2.5\u00a0s' }],
    ['waiting for step 1', run('a', { steps: [step(), step()] }), { title: 'Running step 1 of 2…' }],
    ['passed, one step', run('a', { state: 'passed', durationMs: 1500, steps: [step({ state: 'passed' })] }), { title: 'The step passed.', tone: 'success' }],
    ['passed', run('a', { state: 'passed', steps: [step(), step(), step()] }), { title: 'All 3 steps passed.' }],
    ['stopped', run('a', { state: 'stopped', failedStep: 1, steps: [step(), step(), step()] }), { title: 'Run stopped at step 2 of 3.', tone: 'warning' }],
    ['failed at authorization', run('a', { state: 'failed', auth: auth('failed', 'failed'), steps: [step()] }), { title: 'Chain stopped at authorization.', text: 'Bad password.' }],
    ['failed at a step', run('a', { state: 'failed', failedStep: 0, message: 'expectation failed', steps: [step()] }), { title: 'Chain stopped at step 1 of 1 — Orders.', text: 'Expectation failed.', tone: 'danger' }],
  ])('the notice while %s', (_, r, expected) => {
    expect(runNotice(r, now, () => 'Orders')).toMatchObject(expected);
  });

  it.each([
    ['one step passed', run('a', { state: 'passed', durationMs: 40, steps: [step()] }), 'Chain “Orders”: the step passed in 40\u00a0ms.'],
    ['steps passed', run('a', { state: 'passed', durationMs: 40, steps: [step(), step()] }), 'Chain “Orders”: all 2 steps passed in 40\u00a0ms.'],
    ['a stop', run('a', { state: 'stopped', failedStep: 1, steps: [step(), step()] }), 'Chain “Orders” was stopped at step 2 of 2.'],
    ['a failure', run('a', { state: 'failed', failedStep: 0, chainName: '', steps: [step()] }), 'Chain “Chain” stopped at step 1 of 1 — Create order.'],
  ])('announces %s from the tree', (_, r, text) => {
    expect(announcement(r).text).toBe(text);
  });

  const call = (state: string, statusCode = 0) => ({ state, statusCode }) as never;
  it.each([
    ['a call that passed', call('passed', 201), 'signedIn', '201'],
    ['a call that failed with a code', call('failed', 500), 'failed', '500'],
    ['a call that failed without one', call('failed'), 'failed', 'Failed'],
    ['a call stopped', call('stopped'), 'stopped', 'Stopped'],
    ['a call the reused token spared', call('notRun'), 'reused', 'Not needed'],
    ['a call of a failed sign-in not reached', call('notRun'), 'failed', 'Not run'],
  ])('the sign-in result shows %s', (_, c, state, text) => {
    expect(authCallResult(c, state).text).toBe(text);
  });

  it('warns of a refresh that gave way to signing in, and says what to check after a failed sign-in', () => {
    const signedIn = (refreshCode: number) =>
      run('a', { auth: { ...(auth('signedIn', 'passed', 'failed') as object), refresh: { state: 'failed', statusCode: refreshCode, message: '' } } as never });
    expect(authWarning(signedIn(401))).toBe('Refresh token expired, used Sign in');
    expect(authWarning(signedIn(500))).toBe('Refresh failed, used Sign in');
    expect(authWarning(run('a', { auth: auth('signedIn') }))).toBe('');
    const failed = run('a', { state: 'failed', auth: auth('failed', 'failed') });
    expect(authReason(failed, '')).toBe('Sign in: Bad password. Check the sign-in request and its token path.');
    expect(authReason({ ...failed, environment: 'Stage' }, 'Local')).toMatch(/variables of Stage\.$/);
    expect(authReason(run('a', { auth: auth('reused') }), '')).toBe('');
  });
});
