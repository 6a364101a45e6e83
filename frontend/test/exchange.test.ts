import { createPinia, setActivePinia } from 'pinia';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { ExchangeDetailDTO, ExchangeSummaryDTO } from '../src/bridge/clients/traffic';
import { useCompareStore } from '../src/exchange/compare-store';
import { hexDump } from '../src/exchange/hex';
import { findAll, formFields, formatJson, rawRequest, rawResponse } from '../src/exchange/text';
import { phases } from '../src/exchange/timing';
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
  it('gives 20 bytes as two lines, the second with 4 bytes and blank columns', () => {
    const bytes = Uint8Array.from({ length: 20 }, (_, i) => (i === 0 ? 0x41 : i === 17 ? 0x7e : i));
    const lines = hexDump(bytes);
    expect(lines).toEqual([
      '00000000  41 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f  |A...............|',
      `00000010  10 7e 12 13${' '.repeat(39)}|.~..            |`,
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

  it('pretty-prints JSON and leaves other text alone', () => {
    expect(formatJson('{"a":[1]}')).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(formatJson('{broken')).toBeUndefined();
    expect(formatJson('plain')).toBeUndefined();
  });

  it('counts matches up to one beyond 10,000', () => {
    expect(findAll('aAaA', 'a', false).length).toBe(4);
    expect(findAll('aAaA', 'a', true)).toEqual([0, 2]);
    expect(findAll('x'.repeat(20_000), 'x', true).length).toBe(10_001);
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
