import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { register, setLanguage } from '../src/l10n/catalog';
import { createdSummary } from '../src/mocks/summary';
import { useCasesStore } from '../src/stores/cases';
import { FakeCore, deferred } from './fake-core';

import { EMPTY_BODY, type MockDTO } from '../src/bridge/clients/mocks';
import {
  caseMatches,
  conditionProblems,
  forEditor,
  hostRecorded,
  isDirty,
  reindentJson,
  sortCases,
  topLevelFields,
  withDownload,
  withField,
  withoutField,
} from '../src/mocks/draft';
import { buildTree, flatten, matchesSearch, variantLabels, type MockFolder } from '../src/mocks/tree';
import { useMocksStore } from '../src/stores/mocks';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

let next = 0;
function mock(over: Partial<MockDTO> = {}): MockDTO {
  return {
    id: `m${++next}`,
    name: '',
    description: '',
    enabled: true,
    method: 'GET',
    host: 'api.test',
    path: '/',
    conditions: [],
    folder: '',
    status: 200,
    headers: [],
    body: { ...EMPTY_BODY },
    delayMs: 0,
    ...over,
  };
}
const q = (name: string, value: string) => ({ source: 'query', name, value });
const labels = (rows: ReturnType<typeof flatten>) =>
  rows.map((r) => `${'  '.repeat(r.depth)}${r.node.kind === 'folder' ? r.node.label : r.node.mock.name || r.node.mock.path}`);

describe('the mock tree', () => {
  it('groups by host and segment, merges single-child chains and puts any host last', () => {
    const mocks = [
      mock({ name: 'user', host: 'API.test', path: '/v1/users/{id}' }),
      mock({ name: 'list', host: 'api.test', path: '/v1/users' }),
      mock({ name: 'deep', host: 'b.test', path: '/a/b/c/d' }),
      mock({ name: 'anywhere', host: '', path: '/health' }),
      mock({ name: 'root', host: 'a.test', path: '' }),
    ];
    const tree = buildTree(mocks, 'Any host');
    expect(labels(flatten(tree, new Set(), false))).toEqual([
      'a.test',
      '  root',
      'api.test',
      '  v1/users',
      '    {id}',
      '      user',
      '    list',
      'b.test',
      '  a/b/c/d',
      '    deep',
      'Any host',
      '  health',
      '    anywhere',
    ]);
    // A merged chain keeps the identifier of its deepest folder, and collapsing it hides its rows.
    const merged = flatten(tree, new Set(), false).find((r) => r.node.kind === 'folder' && r.node.label === 'v1/users')!;
    expect(merged.node.id).toBe('host:api.test/v1/users');
    expect(labels(flatten(tree, new Set([merged.node.id]), false))).toContain('  v1/users');
    expect(labels(flatten(tree, new Set([merged.node.id]), false))).not.toContain('    list');
    // While searching, collapsed folders stay open.
    expect(labels(flatten(tree, new Set([merged.node.id]), true))).toContain('    list');
    expect((tree[1] as MockFolder).mocks.map((m) => m.name)).toEqual(['user', 'list']);
  });

  it.each([
    ['empty method first, then method', [mock({ name: 'b', method: 'POST' }), mock({ name: 'a', method: '' }), mock({ name: 'c', method: 'GET' })], ['a', 'c', 'b']],
    [
      'no conditions first, numeric-aware values',
      [mock({ name: 'p10', conditions: [q('page', '10')] }), mock({ name: 'p2', conditions: [q('page', '2')] }), mock({ name: 'none' })],
      ['none', 'p2', 'p10'],
    ],
    [
      'Cyrillic labels by base letters',
      [mock({ name: 'Ёлка' }), mock({ name: 'ёж' }), mock({ name: 'Яблоко' }), mock({ name: 'арбуз' })],
      ['арбуз', 'ёж', 'Ёлка', 'Яблоко'],
    ],
  ])('sorts mocks: %s', (_, mocks, names) => {
    const host = buildTree(mocks, 'Any host')[0]!;
    expect(host.mocks.map((m) => m.name)).toEqual(names);
  });

  it.each([
    ['users', true],
    ['any', true],
    ['ROLE = ADMIN', true],
    ['  api.test  ', true],
    ['post', false],
  ])('search %j matches: %s', (query, expected) => {
    const m = mock({ name: 'Users', method: '', path: '/users', conditions: [q('role', 'admin')] });
    expect(matchesSearch(m, query)).toBe(expected);
  });

  it('labels variants by the values that tell them apart', () => {
    const admin = mock({ name: 'Users · admin', path: '/users', conditions: [q('role', 'admin')] });
    const guest = mock({ name: 'Users · guest', path: '/users', conditions: [q('role', 'guest')] });
    const plain = mock({ name: 'Users', path: '/users' });
    const mixed = mock({ name: 'Paged', path: '/orders', conditions: [q('page', '2'), q('sort', '')] });
    const other = mock({ name: 'Other', path: '/orders', conditions: [q('page', '3')] });
    const alone = mock({ name: 'Alone', path: '/alone' });
    const labelsOf = variantLabels([admin, guest, plain, mixed, other, alone], 'no conditions');
    expect(labelsOf.get(admin.id)).toBe('admin');
    expect(labelsOf.get(guest.id)).toBe('guest');
    expect(labelsOf.get(plain.id)).toBe('no conditions');
    // Only the shared condition shows its value alone; different names stay.
    expect(labelsOf.get(mixed.id)).toBe('2 · sort="" · Paged');
    expect(labelsOf.get(other.id)).toBe('3 · Other');
    expect(labelsOf.has(alone.id)).toBe(false);
  });
});

describe('the mock draft', () => {
  it('keeps a JSON body’s own numbers when re-indenting and is not dirty from that alone', () => {
    expect(reindentJson('{"id":12345678901234567890,"a":[],"s":"x,\\"{y}","o":{"b":[1,2]}}')).toBe(
      '{\n  "id": 12345678901234567890,\n  "a": [],\n  "s": "x,\\"{y}",\n  "o": {\n    "b": [\n      1,\n      2\n    ]\n  }\n}',
    );
    expect(reindentJson('{"a":')).toBeNull();
    const m = mock({ headers: [{ name: 'content-type', value: 'application/json' }], body: { ...EMPTY_BODY, text: '{"a":1}' } });
    const shown = forEditor(m);
    expect(shown.body.text).toBe('{\n  "a": 1\n}');
    expect(isDirty(shown, forEditor(m), false)).toBe(false);
    expect(forEditor(mock({ body: { ...EMPTY_BODY, text: '{"a":1}' } })).body.text).toBe('{"a":1}');
  });

  it.each<[string, (m: MockDTO) => void, boolean]>([
    ['unchanged', () => {}, false],
    ['condition order', (m) => m.conditions.reverse(), true],
    ['header value', (m) => (m.headers[0]!.value = 'b'), true],
    ['header switched off', (m) => (m.headers[0]!.off = true), true],
    ['body file source', (m) => (m.body.source = 'grant'), true],
    ['delay', (m) => (m.delayMs = 100), true],
  ])('dirty test: %s', (_, change, dirty) => {
    const saved = mock({ conditions: [q('a', '1'), q('b', '2')], headers: [{ name: 'X', value: 'a' }] });
    const draft = structuredClone(saved);
    change(draft);
    expect(isDirty(draft, saved, false)).toBe(dirty);
    expect(isDirty(saved, saved, true)).toBe(true);
    expect(isDirty(saved, null, false)).toBe(true);
  });

  it('edits the top-level fields of a JSON object body, keeping the other values as written', () => {
    const body = '{"id": 12345678901234567890, "tags": ["a,b", {"x": "}"}], "note": "q\\"uote", "gone": null}';
    expect(topLevelFields(body)).toEqual(['id', 'tags', 'note', 'gone']);
    expect(topLevelFields('[1]')).toBeNull();
    expect(topLevelFields('{}')).toEqual([]);
    const less = withoutField(body, 'gone');
    expect(less).toContain('12345678901234567890');
    expect(JSON.parse(less)).toEqual({ id: 12345678901234567890, tags: ['a,b', { x: '}' }], note: 'q"uote' });
    expect(JSON.parse(withField(less, 'count', '3'))).toMatchObject({ count: 3 });
    expect(JSON.parse(withField(less, 'count', 'three'))).toMatchObject({ count: 'three' });
    expect(JSON.parse(withField(less, 'note', '{"a":1}')).note).toEqual({ a: 1 });
    expect(withField('{}', 'a', 'true')).toBe('{\n  "a": true\n}');
  });

  it('finds condition problems', () => {
    expect(
      conditionProblems([
        { source: 'body', name: '$.user.id', value: '1' },
        { source: 'body', name: 'user.id', value: '2' },
        { source: 'query', name: 'user.id', value: '' },
        { source: 'query', name: ' ', value: '' },
        { source: 'query', name: '', value: 'x' },
        { source: 'body', name: '$[0]', value: '' },
        { source: 'body', name: '[0]', value: '' },
      ]),
    ).toEqual(['', 'duplicate', '', '', 'name-required', '', 'duplicate']);
  });

  it('turns a download on and off', () => {
    const headers = [{ name: 'content-disposition', value: 'inline' }, { name: 'X', value: '1' }];
    expect(withDownload(headers, 'Report "Q1".body.pdf', true)).toEqual([
      { name: 'X', value: '1' },
      { name: 'Content-Disposition', value: 'attachment; filename="Report _Q1_.pdf"' },
    ]);
    expect(withDownload(headers, '', true).at(-1)!.value).toBe('attachment');
    expect(withDownload(headers, 'a.pdf', false)).toEqual([{ name: 'X', value: '1' }]);
  });

  it.each([
    ['all', [], 'x.test', true],
    ['include', ['*.example.com'], 'https://API.example.com:8443/v1', true],
    ['include', ['*.example.com'], 'example.com', true],
    ['include', ['*.example.com'], 'badexample.com', false],
    ['include', ['api.test'], 'api.test:80', true],
    ['exclude', ['api.test'], 'api.test', false],
    ['exclude', ['api.test'], 'other.test', true],
  ] as const)('recording filter %s %j records %s: %s', (mode, hosts, host, recorded) => {
    expect(hostRecorded(host, { mode, hosts: [...hosts] })).toBe(recorded);
  });

  it('orders cases and finds a typed name', () => {
    const c = (name: string) => ({ id: name, name, overrideCount: 0 });
    const all = [c('Корзина/Пусто'), c('Zeta'), c('Auth/Expired'), c('alpha'), c('Корзина/Нет в наличии'), c('Auth/Locked')];
    // The Russian collation puts Cyrillic before Latin.
    expect(sortCases(all).map((x) => x.name)).toEqual(['alpha', 'Zeta', 'Корзина/Нет в наличии', 'Корзина/Пусто', 'Auth/Expired', 'Auth/Locked']);
    const found = caseMatches(all, '  КОРЗИНА/пусто ');
    expect(found.exact?.name).toBe('Корзина/Пусто');
    expect(found.suggestions).toEqual([]);
    expect(caseMatches(all, '').suggestions.length).toBe(5);
    expect(caseMatches(all, 'a').suggestions.map((x) => x.name)).toEqual(['alpha', 'Zeta', 'Auth/Expired', 'Auth/Locked']);
  });
});

describe('the mock store', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    core = new FakeCore();
  });

  it('drops a late list answer and holds a selection behind unsaved changes', async () => {
    const a = mock({ name: 'A' });
    const b = mock({ name: 'B' });
    const lists = [deferred<MockDTO[]>(), deferred<MockDTO[]>()];
    let at = 0;
    core.answer('MocksService', 'List', () => lists[at++]!.promise).answer('MocksService', 'Problems', () => []);
    const store = useMocksStore();
    const first = store.load();
    const second = store.load();
    lists[1]!.resolve([b]);
    await second;
    lists[0]!.resolve([a, b]);
    await first;
    expect(store.items.map((m) => m.name)).toEqual(['B']);

    await store.request({ kind: 'select', id: b.id });
    store.draft!.status = 503;
    expect(await store.request({ kind: 'create' })).toBe(false);
    expect(store.pending?.kind).toBe('create');
    core.answer('MocksService', 'New', () => mock({ id: '', name: 'New mock' }));
    await store.resolve('discard');
    expect(store.isNew).toBe(true);
    expect(store.items.find((m) => m.id === b.id)!.status).toBe(200);
    // A never-saved draft is only dropped.
    const before = core.calls.length;
    await store.remove();
    expect(store.draft).toBeNull();
    expect(core.calls.length).toBe(before);
  });

  it('switches a partly enabled folder off and drops blank conditions on save', async () => {
    const on = mock({ name: 'on' });
    const off = mock({ name: 'off', enabled: false });
    core
      .answer('MocksService', 'List', () => [on, off])
      .answer('MocksService', 'Problems', () => [])
      .answer('MocksService', 'SetEnabledMany', (ids, enabled) => [on, off].filter((m) => (ids as string[]).includes(m.id)).map((m) => ({ ...m, enabled })))
      .answer('MocksService', 'Save', (m) => m);
    const store = useMocksStore();
    await store.load();
    await store.switchFolder('host:api.test', [on, off]);
    expect(core.calls.find((c) => c.method === 'SetEnabledMany')!.args[1]).toBe(false);
    expect(store.items.every((m) => !m.enabled)).toBe(true);

    await store.request({ kind: 'select', id: on.id });
    store.draft!.conditions = [q('page', '1'), { source: 'query', name: ' ', value: '' }];
    store.draft!.headers = [{ name: 'X-Off', value: '1', off: true }, { name: ' ', value: 'unnamed' }, { name: 'X-On', value: '2' }];
    expect(await store.save()).toBe(true);
    const sent = core.calls.find((c) => c.method === 'Save')!.args[0] as MockDTO;
    expect(sent.conditions).toEqual([q('page', '1')]);
    expect(sent.headers).toEqual([{ name: 'X-On', value: '2' }]);
    expect(store.dirty).toBe(false);
  });
});

describe('the cases store', () => {
  beforeEach(() => {
    setActivePinia(createPinia());
    core = new FakeCore();
  });

  it('follows the active case from its event and drops an older answer', async () => {
    const overrides = { a: [deferred<unknown[]>(), deferred<unknown[]>()] };
    let at = 0;
    core
      .answer('CasesService', 'List', () => [{ id: 'c1', name: 'Down', overrideCount: 1 }])
      .answer('CasesService', 'Active', () => ({ id: '' }))
      .answer('CasesService', 'Overrides', () => overrides.a[at++]!.promise);
    const store = useCasesStore();
    await store.load();
    expect(store.activeId).toBe('');
    core.emit('cases:active-changed', { id: 'c1' });
    core.emit('cases:active-changed', { id: 'c1' });
    await vi.waitFor(() => expect(at).toBe(2));
    overrides.a[1]!.resolve([{ mockId: 'm1', enabled: true, status: 503, headers: [], body: EMPTY_BODY }]);
    await vi.waitFor(() => expect(store.activeOverrides.get('m1')?.status).toBe(503));
    overrides.a[0]!.resolve([]);
    await Promise.resolve();
    expect(store.activeOverrides.size).toBe(1);
    expect(store.active?.name).toBe('Down');
    core.emit('cases:active-changed', {});
    await vi.waitFor(() => expect(store.activeOverrides.size).toBe(0));
    expect(store.activeId).toBe('');
  });
});

describe('the summary of mocks made from traffic', () => {
  const batch = (created: number, skipped: number, variants: [string, string, number, string[]][], warnings: string[] = []) => ({
    mocks: Array.from({ length: created }, () => mock()),
    skipped,
    variants: variants.map(([method, path, count, fields]) => ({ method, host: 'h', path, count, fields: fields.map((name) => ({ source: 'query', name })) })),
    warnings,
  });

  it.each([
    ['en', batch(1, 0, []), 'Created 1 mock. New mocks are off. Turn on the ones you need in “Mocks”.', [], 1],
    ['en', batch(0, 2, []), 'Created 0 mocks, 2 skipped.', [], 0],
    [
      'en',
      batch(3, 0, [['GET', '/api/v1/users', 2, ['role', 'page']], ['POST', '/v1/users', 2, ['kind']], ['GET', '/', 1, []]], ['slow']),
      'Created 3 mocks. New mocks are off. Turn on the ones you need in “Mocks”.',
      ['GET v1/users: 2 variants by role and page', 'POST v1/users: 2 variants by kind', 'slow'],
      3,
    ],
    ['ru', batch(5, 1, [['GET', '/a', 3, ['x', 'y', 'z']]]), 'Создано 5 моков, 1 пропущен. Новые моки выключены. Включите нужные в разделе «Моки».', ['a: 3 варианта по x, y и z'], 5],
    ['ru', batch(21, 0, []), 'Создан 21 мок. Новые моки выключены. Включите нужные в разделе «Моки».', [], 8],
  ])('%s: %j', (lang, input, text, lines, listed) => {
    register({ en, ru });
    setLanguage(lang);
    const summary = createdSummary(input);
    expect({ text: summary.text, lines: summary.lines }).toEqual({ text, lines });
    expect(summary.mocks).toHaveLength(listed);
  });

  it('lists the created mocks by name, the ninth and later counted', () => {
    register({ en, ru });
    setLanguage('en');
    const named = batch(9, 0, []);
    named.mocks.forEach((m, i) => (m.name = `GET /m${i}`));
    expect(createdSummary(named).mocks).toEqual(['GET /m0', 'GET /m1', 'GET /m2', 'GET /m3', 'GET /m4', 'GET /m5', 'GET /m6', 'and 2 more mocks']);
    setLanguage('ru');
    expect(createdSummary(named).mocks.at(-1)).toBe('и ещё 2 мока');
  });

  it('folds more than five split endpoints into four and the rest', () => {
    register({ en, ru });
    setLanguage('en');
    const many = batch(6, 0, Array.from({ length: 7 }, (_, i) => ['GET', `/e${i}`, 2, ['q']] as [string, string, number, string[]]));
    expect(createdSummary(many).lines).toEqual(['e0: 2 variants by q', 'e1: 2 variants by q', 'e2: 2 variants by q', 'e3: 2 variants by q', 'and 3 more endpoints']);
  });
});
