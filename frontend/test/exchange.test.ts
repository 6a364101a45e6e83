import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { effectScope, nextTick, ref } from 'vue';

import en from '../../resources/l10n/en.json';
import type { ExchangeDetailDTO, ExchangeSummaryDTO } from '../src/bridge/clients/traffic';
import { changePlaces, diffItems } from '../src/exchange/compare-lines';
import { useCurlCopy } from '../src/exchange/curl-copy';
import { useCompareStore } from '../src/exchange/compare-store';
import { hexDump } from '../src/exchange/hex';
import { mockAction } from '../src/exchange/mock-action';
import { MAX_NESTING, fieldMatches, fieldSteps, jsonLines, linesText, visibleLines } from '../src/exchange/json-doc';
import { expandedLines, formFields, formatJson, rawRequest, rawResponse } from '../src/exchange/text';
import { findAll, useFind } from '../src/ruvel/find-state';
import { phases } from '../src/exchange/timing';
import { register, setLanguage } from '../src/l10n/catalog';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
});

const summary = (sequence: number, extra: Partial<ExchangeSummaryDTO> = {}) =>
  ({ id: `e${sequence}`, sequence, state: 'completed', chaosNetwork: '', chaosError: '', ...extra }) as ExchangeSummaryDTO;

function detail(ms: Partial<ExchangeDetailDTO>, effects: object[] = []): ExchangeDetailDTO {
  return {
    summary: summary(1),
    durationMs: 100,
    timeToFirstByteMs: 60,
    dnsMs: 5,
    connectMs: 10,
    tlsMs: 15,
    chaos: effects.length ? { profileId: 'p', profileName: 'P', ruleLabel: '', effects } : null,
    ...ms,
  } as ExchangeDetailDTO;
}

const effect = (e: object) => ({ kind: '', ms: 0, moment: '', network: '', downKBps: 0, ...e });

describe('timing phases', () => {
  it.each([
    ['a plain exchange', detail({}), [['dns', 5], ['connect', 10], ['tls', 15], ['waiting', 30], ['download', 40]]],
    ['a chaos failure before the server is one chaos phase', detail({ durationMs: 80 }, [effect({ kind: 'network', network: 'drop', moment: 'before' })]), [['chaos', 80]]],
    [
      'a request delay comes first',
      detail({ durationMs: 300, timeToFirstByteMs: 260 }, [effect({ kind: 'request-delay', ms: 200 })]),
      [['chaos', 200], ['dns', 5], ['connect', 10], ['tls', 15], ['waiting', 30], ['download', 40]],
    ],
    [
      'a speed limit adds its response delay after waiting',
      detail({ durationMs: 400 }, [effect({ kind: 'speed', ms: 250, downKBps: 50 })]),
      [['dns', 5], ['connect', 10], ['tls', 15], ['waiting', 30], ['chaos', 250], ['download', 90]],
    ],
  ])('%s', (_name, d, expected) => {
    expect(phases(d).map((p) => [p.name, p.ms])).toEqual(expected);
  });

  it('shows no phases while a chaos hang holds the exchange', () => {
    expect(phases(detail({ summary: summary(1, { state: 'pending', chaosNetwork: 'hang' }) }))).toEqual([]);
  });
});

describe('hex dump', () => {
  it('gives 20 bytes as two lines, the second with 4 bytes, blank byte columns and its characters tight between the bars', () => {
    const bytes = Uint8Array.from({ length: 20 }, (_, i) => (i === 0 ? 0x41 : i === 17 ? 0x7e : i));
    const lines = hexDump(bytes);
    expect(lines).toEqual([
      '00000000  41 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |A...............|',
      `00000010  10 7e 12 13${' '.repeat(39)}|.~..|`,
    ]);
  });
});

describe('exchange texts', () => {
  it('lists a multipart file part with its name and size', () => {
    const body = ['--B', 'Content-Disposition: form-data; name="note"', '', 'hello', '--B', 'Content-Disposition: form-data; name="file"; filename="a.bin"', 'Content-Type: application/octet-stream', '', 'ünï', '--B--', ''].join('\r\n');
    expect(formFields('multipart/form-data; boundary=B', { kind: 'text', mediaType: '', size: 0, text: body, truncated: false, preview: false })).toEqual([
      { name: 'note', value: 'hello' },
      { name: 'file', value: '', file: { name: 'a.bin', size: 5 } },
    ]);
    expect(formFields('application/x-www-form-urlencoded', { kind: 'form', mediaType: '', size: 0, text: 'a=1&b=x+y%21', truncated: false, preview: false })).toEqual([
      { name: 'a', value: '1' },
      { name: 'b', value: 'x y!' },
    ]);
    expect(formFields('application/json', { kind: 'json', mediaType: '', size: 0, text: '{}', truncated: false, preview: false })).toBeUndefined();
  });

  it('writes raw HTTP with a Host line when the headers lack one', () => {
    const empty = { kind: 'empty', mediaType: '', size: 0, truncated: false, preview: false };
    expect(rawRequest('GET', '/x?a=1', '', 'h.test', [{ name: 'Accept', value: '*/*' }], empty)).toBe('GET /x?a=1 HTTP/1.1\nHost: h.test\nAccept: */*\n\n');
    expect(rawResponse('HTTP/2.0', 204, '', null, empty, [{ name: 'grpc-status', value: '0' }])).toBe('HTTP/2.0 204\n\n\ngrpc-status: 0');
  });

  it('pretty-prints JSON from its own tokens and leaves other text alone', () => {
    expect(formatJson('{"a":[1]}')).toBe('{\n  "a": [\n    1\n  ]\n}');
    // Digits and escapes as received: a parse and re-print would round the integer.
    expect(formatJson('{"id":12345678901234567890,"s":"\\u00e9","e":{},"f":[ ]}')).toBe(
      '{\n  "id": 12345678901234567890,\n  "s": "\\u00e9",\n  "e": {},\n  "f": []\n}',
    );
    for (const bad of ['{broken', '{"a":1,}', '[1 2]', '{"a":1} x', '{"a":01}', '["\t"]']) expect(formatJson(bad)).toBeUndefined();
    expect(formatJson('plain')).toBeUndefined();
  });

  it('folds by path and matches drifted fields by their generalised text', () => {
    const lines = jsonLines('{"items":[{"id":1,"tags":["a"]},{"id":2,"tags":[]}],"meta":{"a.b":true}}')!;
    const at = (path: string) => lines.findIndex((l) => l.path === path && !l.close);
    expect(lines.map((l) => l.path)[at('items[1].id')]).toBe('items[1].id');
    expect(lines[at('meta.a\\.b')]!.field).toEqual(['meta', 'a.b']);
    // Folding the first item hides its lines up to and with its closing line.
    const all = visibleLines(lines, new Set());
    const folded = visibleLines(lines, new Set(['items[0]']));
    expect(all.length - folded.length).toBe(lines[at('items[0]')]!.end - at('items[0]'));
    expect(folded).not.toContain(at('items[0].id'));
    const drifted = (field: string) => lines.filter((l) => !l.close && fieldMatches(l.field, fieldSteps(field))).map((l) => l.path);
    expect(drifted('items[].id')).toEqual(['items[0].id', 'items[1].id']);
    expect(drifted('$.meta.{key}')).toEqual(['meta.a\\.b']);
    expect(drifted('meta.a\\.b')).toEqual(['meta.a\\.b']);
    expect(drifted('items[].tags[]')).toEqual(['items[0].tags[0]']);
    expect(drifted('items')).toEqual(['items']);
  });

  it('expands JSON held in strings from its own tokens', () => {
    const expandEmbedded = (text: string) => {
      const lines = expandedLines(text);
      return lines && linesText(lines);
    };
    // Digits and escapes as received: the held document's integer is beyond 2^53.
    const body = '{"event":"{\\"id\\":12345678901234567890,\\"tags\\":[]}","n":1.50,"s":"\\u00e9","plain":"{not json"}';
    expect(expandEmbedded(body)).toBe('{\n  "event": {\n    "id": 12345678901234567890,\n    "tags": []\n  },\n  "n": 1.50,\n  "s": "\\u00e9",\n  "plain": "{not json"\n}');
    // A string inside a held string is expanded too; a body without any stays as formatted.
    expect(expandEmbedded(JSON.stringify([JSON.stringify([JSON.stringify({ a: true })])]))).toBe('[\n  [\n    {\n      "a": true\n    }\n  ]\n]');
    expect(expandEmbedded('{"a":"b"}')).toBe('{\n  "a": "b"\n}');
    expect(expandEmbedded('{"a":')).toBeUndefined();
  });

  it('reads JSON nested as deep as the limit and shows deeper bodies as text', () => {
    const nested = (levels: number) => '['.repeat(levels) + ']'.repeat(levels);
    expect(jsonLines(nested(MAX_NESTING))?.length).toBe(2 * MAX_NESTING - 1);
    // 100,000 levels fit under the highlighting limit; read line by line they held the page for minutes.
    expect(jsonLines(nested(MAX_NESTING + 1))).toBeUndefined();
    expect(jsonLines(nested(100_000))).toBeUndefined();
    expect(formatJson(nested(100_000))).toBeUndefined();
  });

  it('counts matches up to one beyond 10,000', () => {
    expect(findAll('aAaA', 'a', false).length).toBe(4);
    expect(findAll('aAaA', 'a', true)).toEqual([0, 2]);
    expect(findAll('x'.repeat(20_000), 'x', true).length).toBe(10_001);
  });

  it('steps through every match past the counted ones with its position, and back from the first to the last', async () => {
    const text = 'ab;'.repeat(12_000);
    const find = useFind(() => text);
    find.needle = 'AB';
    await nextTick();
    expect([find.current, find.at, find.total]).toEqual([0, 0, -1]);
    for (let i = 0; i < 10_500; i++) find.step(1);
    expect([find.current, find.at]).toEqual([10_500, 10_500 * 3]);
    find.step(-1);
    expect([find.current, find.at]).toEqual([10_499, 10_499 * 3]);
    for (let i = 0; i < 10_499; i++) find.step(-1);
    expect([find.current, find.at]).toEqual([0, 0]);
    find.step(-1);
    expect([find.current, find.at, find.total]).toEqual([11_999, 11_999 * 3, 12_000]);
    find.step(-1);
    expect([find.current, find.at]).toEqual([11_998, 11_998 * 3]);
    find.step(1);
    find.step(1);
    expect([find.current, find.at]).toEqual([0, 0]);
    // A new needle starts again at its first match, the count unknown again.
    find.needle = 'b;a';
    await nextTick();
    expect([find.current, find.at, find.total]).toEqual([0, 1, -1]);
  });
});

describe('the body comparison lines', () => {
  const cell = (line: number, text: string) => ({ line, parts: [{ text, changed: false }], cut: false, root: '' });
  const row = (kind: 'equal' | 'changed' | 'removed' | 'added', text: string, shape: number | null = null) => ({
    kind,
    a: kind === 'added' ? null : cell(1, text),
    b: kind === 'removed' ? null : cell(1, text),
    shape,
  });
  const hunks = [
    { skipped: 3, rows: [row('equal', '{'), row('changed', '"id": 2'), row('changed', '"total": 1')] },
    { skipped: 5, rows: [row('added', '"new": true', 0), row('added', '"more": 1', 0), row('equal', 'x'), row('removed', '"old": 1', 1)] },
  ];
  const kinds = (items: ReturnType<typeof diffItems>) => items.map((i) => (i.gap ? `gap ${i.gap}` : i.kind));

  it.each([
    ['everything', { onlyChanges: false, modelOnly: false }, ['gap 3', 'equal', 'changed', 'changed', 'gap 5', 'added', 'added', 'equal', 'removed', 'gap 2']],
    ['only changes', { onlyChanges: true, modelOnly: false }, ['gap 3', 'changed', 'changed', 'gap 5', 'added', 'added', 'removed', 'gap 2']],
    ['model changes only', { onlyChanges: false, modelOnly: true }, ['gap 3', 'equal', 'equal', 'equal', 'gap 5', 'added', 'added', 'equal', 'removed', 'gap 2']],
    ['both', { onlyChanges: true, modelOnly: true }, ['gap 3', 'gap 5', 'added', 'added', 'removed', 'gap 2']],
    ['a search drops the gaps', { onlyChanges: false, modelOnly: false, match: (r: { a: { parts: { text: string }[] } | null }) => !!r.a?.parts[0]?.text.includes('"') }, ['changed', 'changed', 'removed']],
  ])('%s', (_, options, expected) => {
    expect(kinds(diffItems(hunks as never, 2, options as never))).toEqual(expected);
  });

  it('finds the runs of structural changes, and none when only values differ', () => {
    const items = diffItems(hunks as never, 0, { onlyChanges: false, modelOnly: false });
    expect(changePlaces(items).map((i) => items[i]!.key)).toEqual(['r1.0', 'r1.3']);
    const values = [{ skipped: 0, rows: [row('equal', '{'), row('changed', '"a": 1'), row('changed', '"b": 2'), row('equal', '}')] }];
    const shown = diffItems(values as never, 0, { onlyChanges: false, modelOnly: true });
    expect(shown.every((i) => i.kind === 'equal')).toBe(true);
    expect(changePlaces(shown)).toEqual([]);
  });
});

describe('the comparison store', () => {
  it('takes the lower sequence as A, ignores the same exchange, and uses only the latest answer', async () => {
    const first = deferred<unknown>();
    core.answer('TrafficService', 'Compare', (a) => (a === 'e1' ? first.promise : { a: summary(3), b: summary(4), text: {}, headers: {}, structure: {} }));
    const store = useCompareStore();
    await store.compare(summary(5), summary(5));
    expect(core.count('TrafficService', 'Compare')).toBe(0);
    const older = store.compareTwo(summary(2), summary(1));
    expect(core.calls.at(-1)!.args).toEqual(['e1', 'e2']);
    await store.compare(summary(3), summary(4));
    first.resolve({ a: summary(1), b: summary(2) });
    await older;
    expect(store.result?.a.sequence).toBe(3);
  });

  it('says so when there is no earlier response of the endpoint', async () => {
    core.answer('TrafficService', 'CompareWithPrevious', () => null);
    const store = useCompareStore();
    await store.compareWithPrevious(summary(1), 'No earlier response of this endpoint with the same status');
    expect(store.pair).toBeNull();
    expect(store.notice).toBe('No earlier response of this endpoint with the same status');
  });

  it('closes on another selection unless it is one of the pair', async () => {
    core.answer('TrafficService', 'Compare', () => ({ a: summary(1), b: summary(2) }));
    const store = useCompareStore();
    await store.compare(summary(1), summary(2));
    store.selected('e2');
    expect(store.pair).not.toBeNull();
    store.selected('e9');
    expect(store.pair).toBeNull();
  });
});

describe('the inspector’s Create mock', () => {
  const upstream = { upstream: { statusCode: 200 } } as Partial<ExchangeDetailDTO>;
  it.each([
    ['a plain exchange', detail({}), 'traffic.inspector.create-mock-hint', false],
    ['a drop before the server left no response', detail({}, [effect({ kind: 'network', network: 'drop', moment: 'before' })]), 'traffic.inspector.create-mock-no-response-hint', true],
    ['a cut body still has its response', detail({}, [effect({ kind: 'network', network: 'cut-body', moment: 'before' })]), 'traffic.inspector.create-mock-hint', false],
    ['an error before the server', detail({}, [effect({ kind: 'error', status: 503, moment: 'before' })]), 'traffic.inspector.create-mock-before-hint', false],
    ['an error in place of the server’s answer', detail(upstream, [effect({ kind: 'error', status: 503, moment: 'after' })]), 'traffic.inspector.create-mock-server-hint', false],
    ['a drop after the server answered', detail(upstream, [effect({ kind: 'network', network: 'drop', moment: 'after' })]), 'traffic.inspector.create-mock-server-hint', false],
  ])('%s', (_name, d, hint, inert) => {
    expect(mockAction(d)).toEqual({ hint, inert });
  });

  it('is not offered while pending or when a mock answered', () => {
    expect(mockAction(detail({ summary: summary(1, { state: 'pending' }) }))).toBeNull();
    expect(mockAction(detail({ summary: summary(1, { mockId: 'm', mockName: 'Orders' }) }))).toBeNull();
  });
});

describe('copying an exchange as cURL', () => {
  beforeAll(() => {
    register({ en });
    setLanguage('en');
  });
  function copier() {
    const id = ref('e1');
    const scope = effectScope();
    const copy = scope.run(() => useCurlCopy(() => id.value))!;
    return { id, copy };
  }

  it('puts the command on the clipboard and keeps the warnings for the notice', async () => {
    core.answer('ClientService', 'CurlFromExchange', () => ({ command: "curl 'http://a/'", warnings: ['cut'] }));
    const written = vi.spyOn(core, 'writeClipboard');
    const { copy } = copier();
    await copy.copy();
    expect(written).toHaveBeenCalledWith("curl 'http://a/'");
    expect(copy.notice.value).toMatchObject({ tone: 'warning', lines: ['cut'] });
  });

  it('drops the answer for an exchange no longer shown', async () => {
    const answer = deferred<unknown>();
    core.answer('ClientService', 'CurlFromExchange', () => answer.promise);
    const written = vi.spyOn(core, 'writeClipboard');
    const { id, copy } = copier();
    const copying = copy.copy();
    id.value = 'e2';
    await nextTick();
    answer.resolve({ command: 'curl', warnings: null });
    await copying;
    expect(written).not.toHaveBeenCalled();
    expect(copy.notice.value).toBeNull();
  });

  it('shows a failure with the operation’s title', async () => {
    core.answer('ClientService', 'CurlFromExchange', () => {
      throw new Error('exchange not found');
    });
    const { copy } = copier();
    await copy.copy();
    expect(copy.notice.value?.tone).toBe('danger');
    expect(copy.notice.value?.title).toBe('Couldn’t finish building the cURL command.');
    expect(copy.notice.value?.lines).toEqual(['Exchange not found']);
  });
});
