import { describe, expect, it } from 'vitest';

import type { ChainDTO, ChainStepDTO } from '../src/bridge/clients/chains';
import type { RequestDTO } from '../src/bridge/clients/client';
import { chooseAuthRequest, newAuth } from '../src/requests/chain-auth';
import { monitorBudget } from '../src/pages/api-client/chains/editor/budget';
import { MAX_CONDITIONS, addCondition } from '../src/pages/api-client/chains/editor/conditions';
import { chainFlow } from '../src/pages/api-client/chains/editor/flow';
import { panelPart } from '../src/pages/api-client/chains/editor/panel-step';
import { readSeconds } from '../src/pages/api-client/chains/editor/seconds';
import { insertStep, moveStep, restoreStep } from '../src/requests/chain-steps';
import { authFromCaptures } from '../src/requests/token-words';

const chainOf = (...requests: string[]): ChainDTO => {
  const chain: ChainDTO = { id: 'c', name: 'c', saveTo: 'run', auth: null, steps: [] };
  for (const r of requests) insertStep(chain, r);
  return chain;
};
const order = (chain: ChainDTO) => chain.steps.map((s) => s.requestId).join('');

describe('steps', () => {
  it.each([
    // from, target, order after
    [0, 0, 'abc'],
    [0, 1, 'abc'],
    [1, 2, 'abc'],
    [0, 2, 'bac'],
    [0, 3, 'bca'],
    [2, 0, 'cab'],
    [2, 1, 'acb'],
  ])('moving step %i to place %i gives %s', (from, target, after) => {
    const chain = chainOf('a', 'b', 'c');
    expect(moveStep(chain, from, target)).toBe(after !== 'abc');
    expect(order(chain)).toBe(after);
  });

  it('inserts at a clamped place with fresh ids', () => {
    const chain = chainOf('a', 'b');
    insertStep(chain, 'x', 99);
    insertStep(chain, 'y', -3);
    expect(order(chain)).toBe('yabx');
    expect(new Set(chain.steps.map((s) => s.id)).size).toBe(4);
  });
});

describe('sign-in and refresh', () => {
  it('takes a step that sends the sign-in out of the chain, and Undo puts it back', () => {
    const chain = chainOf('login', 'orders', 'login');
    const removed = chooseAuthRequest(chain, 'signIn', 'login', () => 'Log in');
    expect(order(chain)).toBe('orders');
    expect(chain.auth?.signIn).toBe('login');
    expect(removed.map((r) => r.name)).toEqual(['Log in', 'Log in']);
    for (const r of [...removed].reverse()) restoreStep(chain, r);
    expect(order(chain)).toBe('loginorderslogin');
  });

  it('clears the refresh when it becomes the sign-in', () => {
    const chain = chainOf();
    chooseAuthRequest(chain, 'refresh', 'r1', () => '');
    chooseAuthRequest(chain, 'signIn', 'r1', () => '');
    expect(chain.auth).toMatchObject({ signIn: 'r1', refresh: '' });
  });

  const rule = (path: string, variable = '') => ({ enabled: true, source: 'body' as const, path, variable, secret: true, environment: false });
  const last = (path: string) => path.split('.').pop() ?? '';
  it.each([
    ['a default token path is replaced', newAuth(), { tokenPath: 'data.accessToken', expiresPath: 'data.expires_in', tokenVariable: 'jwt' }],
    ['a chosen token path stays', { ...newAuth(), tokenPath: 'auth.key' }, { tokenPath: 'auth.key', expiresPath: 'data.expires_in' }],
    ['a set expiry path stays', { ...newAuth(), expiresPath: 'ttl' }, { tokenPath: 'data.accessToken', expiresPath: 'ttl' }],
  ])('fills paths from the sign-in captures: %s', (_, auth, expected) => {
    const filled = authFromCaptures(auth, [rule('data.accessToken', 'jwt'), rule('data.token'), rule('data.expires_in'), rule('data.refresh_token')], last);
    expect(filled).toMatchObject({ ...expected, refreshPath: 'data.refresh_token', refreshVariable: 'refreshToken' });
  });
});

describe('step fields', () => {
  it.each([
    ['0,5', 500],
    [' 2 ', 2000],
    ['', 0],
    ['1.2345', 1235],
    ['-1', null],
    ['abc', null],
    ['1,5,5', null],
  ])('reads seconds %j as %j ms', (text, ms) => expect(readSeconds(text)).toBe(ms));

  it('holds 20 conditions and no more; a repeat list starts with a JSON row', () => {
    const list: ChainStepDTO['expect'] = [];
    while (addCondition(list, false));
    expect(list).toHaveLength(MAX_CONDITIONS);
    expect(list[0]).toEqual({ kind: 'status', target: '', operator: '', value: '200-299' });
    expect(list[1]?.kind).toBe('json');
    const repeat: ChainStepDTO['expect'] = [];
    addCondition(repeat, true);
    expect(repeat).toEqual([{ kind: 'json', target: '', operator: 'equals', value: '' }]);
  });
});

describe('monitor budget', () => {
  const step = (pauseMs: number, limitMs = 0): ChainStepDTO => ({ ...chainOf('x').steps[0]!, pauseMs, until: limitMs ? { intervalMs: 1000, limitMs } : null });
  it.each([
    ['pauses of 200 s and 150 s stop every check before step 2', [step(200_000), step(150_000)], { kind: 'always', pausesMs: 350_000, step: 2 }],
    ['a wait that may run past the limit', [step(200_000), step(0, 120_000)], { kind: 'may', totalMs: 320_000 }],
    ['a chain that fits', [step(100_000), step(0, 200_000)], null],
  ])('%s', (_, steps, expected) => expect(monitorBudget(steps)).toEqual(expected));
});

describe('variable flow', () => {
  const request = (id: string, over: Partial<RequestDTO>): RequestDTO => ({
    id, name: id, method: 'GET', url: '', query: [], headers: [], body: { mode: 'none', text: '', form: [] },
    auth: { type: 'none', token: '', username: '', password: '', key: '', value: '', in: 'header' },
    settings: { timeoutMs: 0, followRedirects: true, insecureTls: false }, notes: '', captures: [], ...over,
  });
  it('names providers, missing names and what passes on', () => {
    const chain = chainOf('create', 'read');
    chain.auth = { ...newAuth(), signIn: 'login' };
    const requests: Record<string, RequestDTO> = {
      create: request('create', {
        url: '{{base}}/orders',
        headers: [{ key: 'Authorization', value: 'Bearer {{ token }}', enabled: true, description: '' } as never],
        captures: [{ enabled: true, source: 'body', path: 'id', variable: 'orderId', secret: false, environment: false }],
      }),
      read: request('read', { url: '{{base}}/orders/{{orderId}}?t={{$timestamp}}&x={{nope}}' }),
    };
    const flow = chainFlow(chain, (s) => requests[s.requestId], new Set(['base']));
    expect(flow.auth.passes).toEqual(['token']);
    expect(flow.steps[0]).toEqual({ uses: [{ name: 'token', provider: 0, secret: true }], missing: [], passes: ['orderId'] });
    expect(flow.steps[1]).toEqual({ uses: [{ name: 'orderId', provider: 1, secret: false }], missing: ['nope'], passes: [] });
  });
});

describe('the run panel part', () => {
  const call = (state: string, exchangeId = '') => ({ requestId: 'r', name: 'login', method: 'POST', url: '', state, statusCode: 200, statusText: '', durationMs: 1, size: 1, exchangeId, message: '', cause: '', startedAt: '', finishedAt: '' });
  const stepRun = (stepId: string, state: string, attempts = 1, reason = '') => ({ stepId, state, attempts, reason, exchangeId: `x-${stepId}` }) as never;
  const run = (over: object) => ({ id: 'r1', state: 'failed', failedStep: 1, auth: { state: 'signedIn', signIn: call('passed', 'x-auth'), refresh: call('notRun') }, steps: [stepRun('a', 'passed'), stepRun('b', 'failed', 0, 'override-path'), stepRun('c', 'notRun', 0)], ...over }) as never;
  it.each([
    ['the selected step with a result', 'a', 'step:0'],
    ['the failed step when the selected one has nothing', 'c', 'step:1'],
    ['the sign-in call when its block is selected', 'auth', 'auth:signIn'],
  ])('%s', (_, selected, expected) => {
    const part = panelPart(run({}), selected);
    expect(part?.kind === 'step' ? `step:${part.index}` : `auth:${part?.role}`).toBe(expected);
  });
  it('falls back to the last step that ended, then to the sign-in once the run is over', () => {
    const ended = panelPart(run({ failedStep: -1, steps: [stepRun('a', 'passed'), stepRun('b', 'stopped', 0)] }), null);
    expect(ended?.kind === 'step' && ended.index).toBe(1);
    expect(panelPart(run({ failedStep: -1, state: 'passed', steps: [] }), null)?.kind).toBe('auth');
    expect(panelPart(run({ failedStep: -1, state: 'running', steps: [] }), null)).toBeNull();
  });
});
