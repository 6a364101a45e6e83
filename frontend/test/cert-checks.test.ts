import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { CertSetDTO } from '../src/bridge/clients/cert-checks';
import { register, setLanguage } from '../src/l10n/catalog';
import { blankRow, blockedReason, mergePaste, type HostRow } from '../src/pages/monitoring/certs/cert-editor';
import { factsLine, scheduleTitle, setStatus, when } from '../src/pages/monitoring/certs/cert-format';
import { isValidHost, parseHost, portOf, punycode, rowProblem } from '../src/pages/monitoring/certs/cert-host';
import { canDrop } from '../src/pages/monitoring/certs/cert-rows';
import { folderKeys } from '../src/stores/folder-keys';
import { touchesFolder, useCertCheckStore } from '../src/stores/cert-check';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});
const flush = async () => {
  for (let i = 0; i < 6; i++) await Promise.resolve();
};

beforeAll(() => register({ en, ru }));
beforeEach(() => setLanguage('en'));

describe('host texts', () => {
  it.each([
    ['https://api.example.com:8443/v1?x#y', { host: 'api.example.com', port: 8443 }],
    ['  user:pw@Shop.Example.COM.  ', { host: 'shop.example.com', port: 443 }],
    ['[::1]:444', { host: '::1', port: 444 }],
    ['::1', { host: '::1', port: 443 }],
    ['example.com:http', { host: 'example.com', port: 0 }],
    ['https:///path', null],
  ])('%s parses', (text, parsed) => expect(parseHost(text)).toEqual(parsed));

  it.each([
    ['api.example.com', true],
    ['10.0.0.1', true],
    ['10.0.1', false],
    ['010.0.0.1', false],
    ['2001:db8::1', true],
    ['пример.рф', true],
    ['-api.example.com', false],
    ['api..example.com', false],
    ['api example.com', false],
    [`${'a'.repeat(64)}.com`, false],
    [`${'a'.repeat(63)}.com`, true],
    // Its Punycode form is longer than 63 characters.
    [`${'пример'.repeat(10)}.рф`, false],
  ])('%s is valid: %s', (host, valid) => expect(isValidHost(host)).toBe(valid));

  it('encodes labels as RFC 3492 does', () => {
    expect(punycode('пример')).toBe('e1afmkfd');
    expect(punycode('bücher')).toBe('bcher-kva');
  });

  it('judges a row by its host text with its port as default', () => {
    expect(rowProblem('[::1]:444', 443)).toBe('');
    expect(rowProblem('example.com', 70000)).toBe('port');
    expect(rowProblem('example.com:0', 443)).toBe('port');
    expect(rowProblem('a b', 443)).toBe('host');
    expect([portOf('0'), portOf('x'), portOf(''), portOf('8443.6')]).toEqual([443, 443, 443, 8444]);
  });
});

describe('pasting hosts', () => {
  const row = (host: string, port = 443): HostRow => ({ ...blankRow(), host, port });

  it('fills a blank row and counts a word without a dot; the repeated pair inside the text is dropped uncounted', () => {
    const rows = [{ ...blankRow(), purpose: 'Production' }];
    const merged = mergePaste(rows, 0, 'https://api.example.com:8443/v1, api.example.com:8443; nodot', false)!;
    expect(merged.rows.map((r) => [r.host, r.port, r.purpose])).toEqual([['api.example.com', 8443, 'Production']]);
    expect([merged.added, merged.repeated, merged.skipped]).toEqual([1, 0, 1]);
    expect(merged.rows[0]!.key).toBe(rows[0]!.key);
  });

  it('leaves a single plain host to the field', () => {
    expect(mergePaste([blankRow()], 0, ' api.example.com ', false)).toBeNull();
    expect(mergePaste([blankRow()], 0, 'not-a-host', false)).toBeNull();
  });

  it('inserts after a filled row and counts pairs already listed as duplicates', () => {
    const rows = [row('a.example.com'), row('b.example.com', 8443)];
    const merged = mergePaste(rows, 0, '"b.example.com:8443" «c.example.com» (d.example.com)', false)!;
    expect(merged.rows.map((r) => r.host)).toEqual(['a.example.com', 'c.example.com', 'd.example.com', 'b.example.com']);
    expect([merged.added, merged.repeated, merged.skipped]).toEqual([2, 1, 0]);
    expect(merged.focus).toBe(merged.rows[2]!.key);
  });

  it('replaces a row whose whole text was selected', () => {
    const merged = mergePaste([row('old.example.com')], 0, 'x.example.com y.example.com', true)!;
    expect(merged.rows.map((r) => r.host)).toEqual(['x.example.com', 'y.example.com']);
  });

  it('names the first reason that blocks saving', () => {
    const tt = (key: string) => key;
    expect(blockedReason([row('10.0.1')], 24, '15', null, 100, tt)).toBe('certs.editor.hosts.fix');
    expect(blockedReason([row('a.example.com')], 0, '', '9:00', 100, tt)).toBe('certs.editor.platforms.none');
    expect(blockedReason([row('a.example.com')], 24, '', '9:00', 100, tt)).toBe('certs.editor.schedule.time-missing');
    expect(blockedReason([row('a.example.com'), row('b.example.com')], 24, '', '09:00', 1, tt)).toBe('certs.editor.hosts.limit');
    expect(blockedReason([blankRow()], 24, '', null, 100, tt)).toBe('');
  });
});

describe('what the views say about a set', () => {
  const at = (d: number, h: number, m = 0) => new Date(2026, 2, d, h, m).toISOString();
  const NOW = new Date(2026, 2, 14, 15, 30);
  const set: CertSetDTO = {
    id: 's', name: 'Shop', folder: '', description: '', revision: 'r',
    hosts: [1, 2, 3].map((i) => ({ host: `h${i}.example.com`, port: 443, purpose: '' })),
    minAndroidApi: 24, minIos: '15', expiryWarnDays: 90,
    schedule: { every: 'day', at: '09:00', weekday: 0 }, nextRunAt: at(15, 9), nextRunReason: '',
  };
  const catalog = { android: [{ name: '7.0', api: 24, label: 'Android 7.0 (API 24)' }], ios: [], defaultAndroidApi: 24, defaultIos: '15', defaultExpiryWarnDays: 90, maxExpiryWarnDays: 365, maxHosts: 100 };

  it('lists the facts in order, joined and capitalised', () => {
    const snapshot = { setId: 's', checkedAt: at(14, 9), stale: false, report: null };
    expect(factsLine(set, snapshot, catalog, NOW)).toBe(
      'Checked today at 09:00\u00a0· next check tomorrow at 09:00\u00a0· Android 7.0 (API 24) and later\u00a0· iOS 15 and later\u00a0· 3 hosts',
    );
    setLanguage('ru');
    expect(factsLine({ ...set, minAndroidApi: 21 }, null, catalog, NOW)).toBe(
      'Следующая проверка завтра в 09:00\u00a0· Android, API 21 и новее\u00a0· iOS 15 и новее\u00a0· 3 хоста',
    );
  });

  it('says why the next run is when it is, and that none is planned', () => {
    const line = (over: Partial<CertSetDTO>) => factsLine({ ...set, ...over }, null, catalog, NOW).split('\u00a0· ')[0];
    expect(line({ nextRunAt: at(14, 16, 30), nextRunReason: 'retry-offline' })).toBe('Retry today at 16:30: no network');
    expect(line({ nextRunAt: at(14, 15, 31), nextRunReason: 'catch-up' })).toBe('Next check today at 15:31, for a missed one');
    expect(line({ nextRunAt: '' })).toBe('No check planned: the workspace is not trusted or the set has no hosts');
    expect(scheduleTitle({ ...set, nextRunAt: at(14, 16, 30), nextRunReason: 'retry-offline' }, NOW)).toBe('Retry today at 16:30: no network');
  });

  it.each([
    [at(13, 8), 'yesterday at 08:00'],
    [at(2, 18), 'March 2 at 18:00'],
    [new Date(2025, 11, 31, 7).toISOString(), 'December 31, 2025 at 07:00'],
    ['', ''],
    ['not a time', ''],
  ])('%s is %s', (value, text) => expect(when(value, NOW)).toBe(text));

  it('takes the status of a set from the first matching case', () => {
    const node = { id: 's', kind: 'set' as const, name: 'S', path: '', hostCount: 2, checked: true, checkedAt: at(14, 9), tone: 'bad', headline: '1 host fails', stale: false, running: false, schedule: null, nextRunAt: '', nextRunReason: '' as const, children: [] };
    expect(setStatus(node, true)).toMatchObject({ text: 'Checking…', tone: 'neutral' });
    expect(setStatus({ ...node, hostCount: 0 }, false)).toMatchObject({ text: 'No hosts', tone: 'muted' });
    expect(setStatus({ ...node, stale: true }, false).hint).toMatch(/^Checked .*\. The report was built/);
    expect(setStatus(node, false)).toMatchObject({ text: '1 host fails', tone: 'bad' });
    expect(setStatus({ ...node, checked: false }, false)).toEqual({ text: 'Not checked yet', tone: 'muted', hint: '' });
  });

  it('opens every leading folder, refuses drops into a folder itself or below it, and follows the set’s folder', () => {
    expect(folderKeys('a/b/c')).toEqual(['folder:a', 'folder:a/b', 'folder:a/b/c']);
    expect(folderKeys('')).toEqual([]);
    expect([canDrop('folder:a', 'a'), canDrop('folder:a', 'a/b'), canDrop('folder:a', 'ab'), canDrop('set:x', 'a')]).toEqual([false, false, true, true]);
    expect(touchesFolder('monitors/cert-checks/shop/Orders.certs.json', 'shop')).toBe(true);
    expect(touchesFolder('monitors/cert-checks', 'shop')).toBe(true);
    expect(touchesFolder('monitors/cert-checks/shop/deep/Orders.certs.json', 'shop')).toBe(false);
    expect(touchesFolder('monitors/cert-checks/other', 'shop')).toBe(false);
  });
});

describe('the store and progress events', () => {
  const node = (id: string, running = false) => ({ id, kind: 'set', name: id, path: id, hostCount: 1, running, children: [] });

  beforeEach(() => {
    setActivePinia(createPinia());
    core = new FakeCore()
      .answer('CertCheckService', 'Tree', () => [node('a', true)])
      .answer('CertCheckService', 'Get', (id) => ({ id, name: id, hosts: [{ host: 'a.example.com', port: 443, purpose: '' }] }))
      .answer('CertCheckService', 'LastReport', () => null)
      .answer('CertCheckService', 'Progress', () => null);
  });

  const progress = (workspaceId: string, stage: string, running: boolean) => ({ workspaceId, setId: 'a', trigger: 'schedule', stage, running, fraction: 1, text: '' });

  it('ignores another workspace and reloads once a scheduled run of the selected set is done', async () => {
    const store = useCertCheckStore();
    const stop = store.subscribe();
    store.attach('w1');
    await store.load();
    await store.select('a');
    await flush();
    const calls = () => core.calls.filter((c) => c.method === 'Tree' || c.method === 'LastReport').map((c) => c.method);
    const before = calls().length;

    core.emit('certcheck:progress', progress('w2', 'done', false));
    await flush();
    expect(store.isRunning('a')).toBe(true);
    expect(calls().length).toBe(before);

    core.emit('certcheck:progress', progress('w1', 'done', false));
    await flush();
    expect(store.isRunning('a')).toBe(false);
    expect(calls().slice(before).sort()).toEqual(['LastReport', 'Tree']);
    stop();
  });
});
