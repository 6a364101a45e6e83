// @vitest-environment happy-dom
import fs from 'node:fs';
import path from 'node:path';

import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { CaptureDTO, CaptureHintsDTO, RequestDTO, SendResultDTO } from '../src/bridge/clients/client';
import { CallFailure } from '../src/bridge/transport';
import { attachScopedStores } from '../src/frame/scoped';
import { register, setLanguage } from '../src/l10n/catalog';
import { MASK, capturedFields, ruleForField, shownValue, validVariableName } from '../src/requests/captures';
import { applyTypedUrl, fromDTO, jsonProblem, formatJson, shownUrl, timeoutOf } from '../src/requests/request-record';
import { RESPONSE_FRACTION_KEY, SIDEBAR_WIDTH_KEY, responseFraction, sidebarLimit, sidebarWidth, storeResponseFraction } from '../src/pages/api-client/layout';
import { TABS_KEY_PREFIX } from '../src/requests/saved-tabs';
import { isDirty, useApiClientStore } from '../src/stores/api-client';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const C = 'ClientService';
let ids = 0;
const request = (over: Partial<RequestDTO> = {}): RequestDTO => fromDTO({ id: `r${++ids}`, name: '', method: 'GET', url: 'http://h/x', ...over });

function sendResult(id: string, over: Partial<SendResultDTO> = {}): SendResultDTO {
  return {
    exchange: { summary: { id, state: 'completed', statusClass: 'success', statusCode: 200 } } as SendResultDTO['exchange'],
    missing: [],
    captures: [],
    environment: '',
    problem: null,
    ...over,
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeAll(() => {
  register({ en, ru });
  setLanguage('en');
});

beforeEach(() => {
  localStorage.clear();
  core = new FakeCore();
  core
    .answer(C, 'Tree', () => [])
    .answer(C, 'Environments', () => [])
    .answer(C, 'ActiveEnvironment', () => '')
    .answer(C, 'History', () => [])
    .answer(C, 'RunVariables', () => [])
    .answer(C, 'NewRequest', () => request())
    .answer(C, 'CaptureHints', () => ({ body: [], headers: [], cookies: [], complete: true }));
  setActivePinia(createPinia());
});

afterEach(() => attachScopedStores(''));

function store(workspace = 'w1') {
  const s = useApiClientStore();
  attachScopedStores(workspace);
  return s;
}

describe('the request record', () => {
  it('splits a stored query into decoded rows after the stored ones', () => {
    const r = fromDTO({ id: 'a', url: 'http://h/p?page=2&q=a+b&flag&=&bad=%E0', query: [{ key: 'k', value: 'v', enabled: false, description: 'd' }] });
    expect(r.url).toBe('http://h/p');
    expect(r.query.map((q) => [q.key, q.value, q.enabled])).toEqual([
      ['k', 'v', false],
      ['page', '2', true],
      ['q', 'a b', true],
      ['flag', '', true],
      ['bad', '%E0', true],
    ]);
    expect(r.body.mode).toBe('none');
    expect(r.auth).toMatchObject({ type: 'none', in: 'header' });
    expect(r.captures).toEqual([]);
  });

  it('merges a retyped URL: enabled rows replaced in order, disabled rows kept, braces unencoded', () => {
    const r = fromDTO({ id: 'a', url: 'http://h/p', query: [
      { key: 'a', value: '1', enabled: true, description: 'first' },
      { key: 'off', value: 'kept', enabled: false, description: '' },
      { key: 'b', value: '2', enabled: true, description: '' },
      { key: 'c', value: '3', enabled: true, description: '' },
    ] });
    applyTypedUrl(r, 'http://h/q?x={{id}}&y=a b');
    expect(r.url).toBe('http://h/q');
    expect(r.query.map((q) => [q.key, q.value, q.enabled, q.description])).toEqual([
      ['x', '{{id}}', true, 'first'],
      ['off', 'kept', false, ''],
      ['y', 'a b', true, ''],
    ]);
    expect(shownUrl(r)).toBe('http://h/q?x={{id}}&y=a%20b');
    applyTypedUrl(r, 'http://h/q?x=1&y=2&z');
    expect(r.query.map((q) => q.key)).toEqual(['x', 'off', 'y', 'z']);
    applyTypedUrl(r, 'http://h/q');
    expect(r.query.map((q) => q.key)).toEqual(['off']);
    expect(shownUrl(r)).toBe('http://h/q');
  });

  it.each([
    ['{"id": {{id}}, "name": "{{name}}"}', true],
    ['{"a": [1, {{n}}]}', true],
    ['{"a": "}} {{"}', true],
    ['   ', true],
    ['{"a": }', false],
  ])('checks the JSON body %s', (body, valid) => {
    expect(jsonProblem(body) === '').toBe(valid);
  });

  // An engine whose parser names no reason still gets a phrase in the interface language.
  it.each([
    ['en', 'Invalid JSON'],
    ['ru', 'Некорректный JSON'],
  ])('names a body the parser rejects without a message in %s', (language, text) => {
    const parse = vi.spyOn(JSON, 'parse').mockImplementation(() => {
      throw new SyntaxError('');
    });
    setLanguage(language);
    try {
      expect(jsonProblem('{"a": }')).toBe(text);
    } finally {
      parse.mockRestore();
      setLanguage('en');
    }
  });

  it('formats JSON and leaves a body with bare placeholders unchanged', () => {
    expect(formatJson('{"a":1}')).toBe('{\n  "a": 1\n}');
    expect(formatJson('{"a":{{n}}}')).toBe('{"a":{{n}}}');
  });

  it.each([['', 30000], ['0', 30000], ['abc', 30000], ['2500', 2500]])('stores the timeout "%s" as %i', (typed, ms) => {
    expect(timeoutOf(typed)).toBe(ms);
  });
});

describe('the page layout', () => {
  it.each([
    [null, 264, 0.5],
    ['abc', 264, 0.5],
    ['100', 200, 0.9],
    ['0.05', 200, 0.2],
    ['9999', 480, 0.9],
    ['300.6', 301, 0.9],
  ])('reads the stored value %s as width %i and fraction %d', (stored, width, fraction) => {
    if (stored === null) localStorage.clear();
    else {
      localStorage.setItem(SIDEBAR_WIDTH_KEY, stored);
      localStorage.setItem(RESPONSE_FRACTION_KEY, stored);
    }
    expect(sidebarWidth()).toBe(width);
    expect(responseFraction()).toBe(fraction);
  });

  it('keeps 528 px for the main area and writes fractions with three decimals', () => {
    expect(sidebarLimit(1000)).toBe(472);
    expect(sidebarLimit(600)).toBe(200);
    storeResponseFraction(0.33333);
    expect(localStorage.getItem(RESPONSE_FRACTION_KEY)).toBe('0.333');
  });
});

describe('capture rules', () => {
  it('reads variable names by the rule the core uses', () => {
    const fixture = JSON.parse(fs.readFileSync(path.resolve(__dirname, '../../src/domain/apiclient/testdata/variable_names.json'), 'utf8')) as {
      valid: string[];
      invalid: string[];
    };
    expect(fixture.valid.filter((n) => !validVariableName(n))).toEqual([]);
    expect(fixture.invalid.filter((n) => validVariableName(n))).toEqual([]);
  });

  it('names the variable of a saved field', () => {
    const hints: CaptureHintsDTO = { body: [{ path: 'items[0].access_token', field: 'items[].access_token', kind: 'string', example: 'x' }], headers: [], cookies: [], complete: true };
    expect(ruleForField('items[].access_token', hints, [])).toEqual({ enabled: true, source: 'body', path: 'items[0].access_token', variable: 'token', secret: true, environment: false });
    expect(ruleForField('items[].access_token', null, ['token']).variable).toBe('token2');
    expect(ruleForField('items[].access_token', null, ['token', 'token2']).variable).toBe('token3');
    expect(ruleForField('data.userId', null, [])).toMatchObject({ path: 'data.userId', variable: 'userId', secret: false });
    expect(ruleForField('data.sessionID[]', null, [])).toMatchObject({ path: 'data.sessionID[0]', variable: 'sessionId', secret: true });
    expect(ruleForField('["__"]', null, []).variable).toBe('value');
    // A field the product names a token is saved to a secret variable, shown masked.
    const jwt = ruleForField('items[].jwt', null, ['token', 'token2', 'token3']);
    expect(jwt).toMatchObject({ path: 'items[0].jwt', variable: 'token4', secret: true });
    const jwtHints: CaptureHintsDTO = { body: [{ path: 'items[0].jwt', field: 'items[].jwt', kind: 'string', example: 'eyJ.abc' }], headers: [], cookies: [], complete: true };
    expect(shownValue(jwt, 0, sendResult('j1'), [], jwtHints)).toEqual({ kind: 'value', text: MASK });
    expect(ruleForField('id_token', null, []).secret).toBe(true);
  });

  it('finds the response field each enabled body rule saves', () => {
    const rule = (over: Partial<CaptureDTO>): CaptureDTO => ({ enabled: true, source: 'body', path: '', variable: 'v', secret: false, environment: false, ...over });
    const hints: CaptureHintsDTO = { body: [{ path: 'users.u7.id', field: 'users.{key}.id', kind: 'number', example: '7' }], headers: [], cookies: [], complete: true };
    const fields = capturedFields(
      [
        rule({ path: '$.users.u7.id', variable: ' userId ' }),
        rule({ path: 'items[3].access_token', variable: 'token', secret: true }),
        rule({ path: 'items[0].access_token', variable: 'second' }),
        rule({ path: 'constructor', variable: 'ctor' }),
        rule({ path: 'off', enabled: false }),
        rule({ path: 'X-Id', source: 'header' }),
        rule({ path: 'unnamed', variable: '  ' }),
      ],
      hints,
    );
    expect(Object.fromEntries(fields)).toEqual({
      'users.{key}.id': { variable: 'userId', secret: false },
      'items[].access_token': { variable: 'token', secret: true },
      constructor: { variable: 'ctor', secret: false },
    });
  });

  it('shows a preview from the hints once a rule was edited after the send', () => {
    const rule: CaptureDTO = { enabled: true, source: 'body', path: 'id', variable: 'id', secret: false, environment: false };
    const hints: CaptureHintsDTO = { body: [{ path: 'name', field: 'name', kind: 'string', example: 'Ann' }], headers: [{ name: 'X-Id', example: '7' }], cookies: [], complete: true };
    const response = sendResult('e1', { captures: [{ index: 0, variable: 'id', value: '42', secret: false, environment: false, status: 'captured' }] });
    expect(shownValue(rule, 0, response, [rule], hints)).toEqual({ kind: 'value', text: '42' });
    expect(shownValue({ ...rule, path: '$.name' }, 0, response, [rule], hints)).toEqual({ kind: 'value', text: 'Ann' });
    expect(shownValue({ ...rule, path: 'gone' }, 0, response, [rule], hints).kind).toBe('missing');
    expect(shownValue({ ...rule, source: 'header', path: 'x-id', secret: true }, 0, response, [rule], hints)).toEqual({ kind: 'value', text: MASK });
    expect(shownValue(rule, 0, null, [], hints).kind).toBe('pending');
    expect(shownValue({ ...rule, enabled: false }, 0, response, [rule], hints).kind).toBe('none');
    const failed = sendResult('e2');
    failed.exchange.summary.statusClass = 'client-error';
    expect(shownValue(rule, 0, failed, [rule], hints).kind).toBe('skipped');
  });
});

describe('the api-client store', () => {
  it('opens a saved request once, and a history entry as a new tab every time', async () => {
    const saved = request({ name: 'Saved' });
    let fresh = 0;
    core
      .answer(C, 'GetRequest', () => saved)
      .answer(C, 'LocateRequest', () => 'orders')
      .answer(C, 'FromExchange', () => request({ id: `copy${++fresh}` }));
    const s = store();
    await s.openRequest(saved.id);
    await s.openRequest(saved.id);
    expect(s.tabs.map((t) => t.key)).toEqual([saved.id]);
    expect(core.count(C, 'GetRequest')).toBe(1);
    expect(isDirty(s.tabs[0]!)).toBe(false);
    expect(s.tabs[0]!.folderPath).toBe('orders');
    await s.openFromHistory({ id: 'e1' } as never);
    await s.openFromHistory({ id: 'e1' } as never);
    expect(s.tabs.map((t) => t.key)).toEqual([saved.id, 'copy1', 'copy2']);
    expect(isDirty(s.tabs[1]!)).toBe(true);
  });

  it('activates the tab now in the closed one’s place, the last one, or none', async () => {
    const s = store();
    for (let i = 0; i < 3; i++) await s.newRequest();
    const [a, b, c] = s.strip.map((x) => x.key);
    s.activate(b!);
    s.closeTab(b!);
    expect(s.activeKey).toBe(c);
    s.closeTab(c!);
    expect(s.activeKey).toBe(a);
    s.closeTab(a!);
    expect(s.activeKey).toBeNull();
    expect(s.strip).toEqual([]);
  });

  it('restores tabs once per workspace, falling back from a stale active key, without secrets', async () => {
    const secretEnv = { id: 'env', name: 'Prod', variables: [{ key: 'apiKey', value: 'hunter22', enabled: true, secret: true }] };
    core.answer(C, 'Environments', () => [secretEnv]).answer(C, 'ActiveEnvironment', () => 'env');
    const s = store();
    await s.initialize();
    await s.newRequest();
    const tab = s.tabs[0]!;
    tab.definition.auth = { ...tab.definition.auth, type: 'bearer', token: 'real-token-value' };
    tab.definition.headers.push({ key: 'X-Key', value: 'hunter22', enabled: true, description: '' });
    tab.definition.auth.password = '{{password}}';
    s.touch();
    s.flushTabs();
    const stored = localStorage.getItem(TABS_KEY_PREFIX + 'w1')!;
    expect(stored).not.toContain('real-token-value');
    expect(stored).not.toContain('hunter22');
    expect(stored).toContain('{{password}}');

    const record = JSON.parse(stored);
    record.active = 'no-such-tab';
    localStorage.setItem(TABS_KEY_PREFIX + 'w2', JSON.stringify(record));
    attachScopedStores('w2');
    await s.initialize();
    expect(s.tabs.map((t) => t.key)).toEqual([tab.key]);
    expect(s.activeKey).toBe(tab.key);
    expect(s.tabs[0]!.redacted).toBe(true);
    expect(s.tabs[0]!.definition.auth.token).toBe('');
    expect(s.tabs[0]!.response).toBeNull();
    // Read once: a later initialise does not bring back a closed tab.
    s.closeTab(tab.key);
    localStorage.setItem(TABS_KEY_PREFIX + 'w2', JSON.stringify(record));
    await s.initialize();
    expect(s.tabs).toEqual([]);

    localStorage.setItem(TABS_KEY_PREFIX + 'w3', '{not json');
    attachScopedStores('w3');
    await s.initialize();
    expect(s.tabs).toEqual([]);
  });

  it('renames a dirty tab keeping it dirty, and a clean one keeping it clean', async () => {
    const files = new Map<string, RequestDTO>();
    const clean = request({ name: 'Clean' });
    const dirty = request({ name: 'Dirty' });
    files.set(clean.id, clean).set(dirty.id, dirty);
    core
      .answer(C, 'GetRequest', (id) => files.get(id as string))
      .answer(C, 'LocateRequest', () => 'api')
      .answer(C, 'SaveRequest', (_folder, r) => {
        files.set((r as RequestDTO).id, r as RequestDTO);
        return r;
      });
    const s = store();
    await s.openRequest(clean.id);
    await s.openRequest(dirty.id);
    s.tabOf(dirty.id)!.definition.url = 'http://h/edited';
    await s.renameRequest(clean.id, 'Clean 2');
    await s.renameRequest(dirty.id, 'Dirty 2');
    expect(s.tabOf(clean.id)!.definition.name).toBe('Clean 2');
    expect(isDirty(s.tabOf(clean.id)!)).toBe(false);
    expect(s.tabOf(dirty.id)!.definition.name).toBe('Dirty 2');
    expect(isDirty(s.tabOf(dirty.id)!)).toBe(true);
    expect(files.get(dirty.id)!.url).toBe('http://h/x');
  });

  it('leaves the tabs of a deleted folder open without a file', async () => {
    const inside = request();
    const outside = request();
    core
      .answer(C, 'GetRequest', (id) => (id === inside.id ? inside : outside))
      .answer(C, 'LocateRequest', (id) => (id === inside.id ? 'api/v1' : 'apiary'))
      .answer(C, 'DeleteFolder', () => undefined);
    const s = store();
    await s.openRequest(inside.id);
    await s.openRequest(outside.id);
    await s.removeFolder('api');
    expect(s.tabOf(inside.id)).toMatchObject({ folderPath: null, snapshot: '' });
    expect(s.tabOf(outside.id)!.folderPath).toBe('apiary');
  });

  it('makes a request inside a folder as a saved tab, and follows it when moved', async () => {
    let folder = 'api/v1';
    core
      .answer(C, 'SaveRequest', (_f, r) => r)
      .answer(C, 'LocateRequest', () => folder)
      .answer(C, 'MoveRequest', (_id, to) => {
        folder = to as string;
      });
    const s = store();
    await s.newRequestIn('api/v1');
    const tab = s.activeTab!;
    expect(tab.folderPath).toBe('api/v1');
    expect(isDirty(tab)).toBe(false);
    expect(s.expandedFolders.has('folder:api/v1')).toBe(true);
    await s.moveRequest(tab.key, 'archive');
    expect(s.tabOf(tab.key)!.folderPath).toBe('archive');
    s.revealFolder('archive');
    expect(s.revealedFolder).toBe('folder:archive');
    s.forgetRevealed('folder:other');
    expect(s.revealedFolder).toBe('folder:archive');
    s.forgetRevealed('folder:archive');
    expect(s.revealedFolder).toBeNull();
  });

  it.each([
    ['a saved request keeps its id and name', 'api', 'Saved'],
    ['a request without a file takes the parsed name', null, 'Parsed'],
  ])('replaces the request by a pasted curl command: %s', async (_case, folder, name) => {
    const original = request({ name: 'Saved', captures: [{ enabled: true, source: 'body', path: 'id', variable: 'id', secret: false, environment: false }] });
    core
      .answer(C, 'GetRequest', () => original)
      .answer(C, 'LocateRequest', () => folder)
      .answer(C, 'FromExchange', () => original)
      .answer(C, 'ImportCurl', () => ({ request: request({ id: 'parsed', name: 'Parsed', method: 'POST', url: 'http://h/p?a=1' }), warnings: ['w'] }));
    const s = store();
    if (folder) await s.openRequest(original.id);
    else await s.openFromExchange('e1');
    await s.applyCurl(original.id, "curl 'http://h/p?a=1' -X POST");
    const tab = s.tabOf(original.id)!;
    expect(tab.definition).toMatchObject({ id: original.id, name, method: 'POST', url: 'http://h/p', captures: [] });
    expect(tab.definition.query.map((q) => [q.key, q.value])).toEqual([['a', '1']]);
    expect(tab.notices).toEqual(['w']);
  });

  it('clears an active environment that was deleted outside', async () => {
    core.answer(C, 'ActiveEnvironment', () => 'gone').answer(C, 'SetActiveEnvironment', () => undefined);
    const s = store();
    await s.loadEnvironments();
    expect(s.activeEnvironmentId).toBe('');
    expect(core.calls.filter((c) => c.method === 'SetActiveEnvironment').map((c) => c.args)).toEqual([['']]);
  });

  it('ignores events of another workspace', async () => {
    core.answer('TrafficService', 'Get', () => ({ summary: { id: 'e1', state: 'completed' } }));
    const s = store();
    const stop = s.subscribe();
    core.emit('client:run-variables', { workspaceId: 'other', variables: [{ key: 'k', value: 'v' }] });
    core.emit('client:history-masked', { workspaceId: 'other', exchangeIds: ['e1'] });
    core.emit('client:history-stored', { workspaceId: 'other', exchangeId: 'e1' });
    await flush();
    expect(s.runVariables).toEqual([]);
    expect(core.count(C, 'History')).toBe(0);
    core.emit('client:run-variables', { workspaceId: 'w1', variables: [{ key: 'k', value: 'v' }] });
    expect(s.runVariables.map((v) => v.key)).toEqual(['k']);
    // A send of this workspace stored: the history is read again.
    core.answer(C, 'History', () => [{ id: 'e2' }]);
    core.emit('client:history-stored', { workspaceId: 'w1', exchangeId: 'e2' });
    await flush();
    expect(s.history.map((h) => h.id)).toEqual(['e2']);
    stop();
  });

  it('ignores a second send, and a cancel keeps the previous response', async () => {
    const answers: ReturnType<typeof deferred<SendResultDTO>>[] = [];
    core.answer(C, 'Send', () => {
      const d = deferred<SendResultDTO>();
      answers.push(d);
      return d.promise;
    });
    const s = store();
    await s.newRequest();
    const key = s.activeKey!;
    const first = s.send(key);
    void s.send(key);
    expect(core.count(C, 'Send')).toBe(1);
    answers[0]!.resolve(sendResult('e1'));
    await first;
    expect(s.tabOf(key)!.response?.exchange.summary.id).toBe('e1');

    const second = s.send(key);
    s.cancelSend(key);
    answers[1]!.reject(new CallFailure('canceled', undefined, true));
    await second;
    expect(s.tabOf(key)!.response?.exchange.summary.id).toBe('e1');
    expect(s.tabOf(key)!.error).toBe('Request canceled');
    expect(s.tabOf(key)!.sending).toBe(false);
  });

  it('drops results that arrive after a workspace switch or for a closed tab', async () => {
    const answer = deferred<SendResultDTO>();
    core.answer(C, 'Send', () => answer.promise);
    const history = deferred<unknown[]>();
    const s = store();
    await s.newRequest();
    const key = s.activeKey!;
    const sending = s.send(key);
    core.answer(C, 'History', () => history.promise);
    const loading = s.loadHistory();
    attachScopedStores('w2');
    answer.resolve(sendResult('late'));
    history.resolve([{ id: 'late' }]);
    await Promise.all([sending, loading]);
    expect(s.tabs).toEqual([]);
    expect(s.history).toEqual([]);
  });

  it('saves a response field to a variable and takes its value at once', async () => {
    core
      .answer(C, 'Send', () => sendResult('e1'))
      .answer(C, 'CaptureHints', () => ({ body: [{ path: 'items[0].access_token', field: 'items[].access_token', kind: 'string', example: 'abc' }], headers: [], cookies: [], complete: true }))
      .answer(C, 'CaptureNow', (_id, _r, index) => ({ capture: { index, variable: 'token', value: 'abc', secret: true, environment: false, status: 'captured' }, environment: '', problem: null }));
    const s = store();
    await s.newRequest();
    const key = s.activeKey!;
    await s.send(key);
    const index = await s.captureField(key, 'items[].access_token');
    const tab = s.tabOf(key)!;
    expect(index).toBe(0);
    expect(tab.definition.captures[0]).toMatchObject({ path: 'items[0].access_token', variable: 'token', secret: true });
    expect(shownValue(tab.definition.captures[0]!, 0, tab.response, tab.sentCaptures, tab.hints?.value ?? null)).toEqual({ kind: 'value', text: MASK });
    expect(core.count(C, 'CaptureHints')).toBe(1);
  });
});
