// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { nextTick } from 'vue';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { MonitorDTO, MonitorNodeDTO } from '../src/bridge/clients/monitoring';
import { CallFailure } from '../src/bridge/transport';
import { attachScopedStores } from '../src/frame/scoped';
import { register, setLanguage } from '../src/l10n/catalog';
import MonitorEditor from '../src/pages/monitoring/MonitorEditor.vue';
import {
  INTERVALS,
  RETRIES,
  changedFields,
  chooseChain,
  chooseInterval,
  editableCopy,
  formOf,
  parseTimeout,
  problemOf,
  switchKind,
  typeName,
  withValue,
} from '../src/pages/monitoring/monitor-editor';
import { useMonitoringStore } from '../src/pages/monitoring/store';
import { folderKeys } from '../src/stores/folder-keys';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const M = 'MonitoringService';
const monitor = (extra: Partial<MonitorDTO> = {}): MonitorDTO =>
  editableCopy({
    id: 'm1', name: 'Orders', folder: '', environmentId: '', intervalSeconds: 60, retries: 1, retryIntervalSeconds: 20, slowMs: 0,
    certificateDays: 0, shapeAlert: true, assertions: [], paused: false, chain: '',
    request: { url: 'http://h/orders', method: 'GET' } as MonitorDTO['request'], revision: 'r1', ...extra,
  });
const node = (id: string, extra: Partial<MonitorNodeDTO> = {}): MonitorNodeDTO => ({
  id, kind: 'monitor', name: id, path: id, method: 'GET', url: `http://h/${id}`, host: 'h', pathTemplate: `/${id}`,
  chain: '', chainName: '', paused: false, stands: [], children: [], ...extra,
});
const folder = (path: string, children: MonitorNodeDTO[]): MonitorNodeDTO => ({ ...node(path.split('/').pop()!, { kind: 'folder', path }), children });
const conflict = () => new CallFailure('the monitor changed', { errorCode: 'revision-conflict' });

describe('editor rules', () => {
  it.each([
    ['a listed value keeps the list', INTERVALS, 60, INTERVALS],
    ['45 s goes in order', INTERVALS, 45, [20, 30, 45, 60, 120, 300, 600, 900, 1800, 3600]],
    ['a day goes last', INTERVALS, 86400, [...INTERVALS, 86400]],
    ['4 retries go between 3 and 5', RETRIES, 4, [0, 1, 2, 3, 4, 5]],
  ])('choices: %s', (_, list, value, expected) => expect(withValue(list, value)).toEqual(expected));

  it.each([
    ['', 30000], ['abc', 30000], ['0', 30000], ['-5', 30000], ['400', 1000], ['1000', 1000], ['4400', 4000], [' 15000 ', 15000], [2600, 3000],
  ])('time-out entry %j gives %d ms', (entry, ms) => expect(parseTimeout(entry)).toBe(ms));

  it.each([
    ['an empty name first', { name: ' ', chain: '', request: { url: '' } }, 'chain', 'name-required'],
    ['a chain monitor without a chain', { chain: '' }, 'chain', 'chain-required'],
    ['a chain monitor whose chain was deleted', { chain: 'gone' }, 'chain', 'chain-required'],
    ['a request monitor without a URL', { request: { url: '  ' } }, 'request', 'url-required'],
    ['a chain monitor needs no URL', { chain: 'c1', request: { url: '' } }, 'chain', ''],
    ['a complete request monitor', {}, 'request', ''],
  ] as const)('validation: %s', (_, extra, kind, problem) => {
    const form = formOf(monitor(extra as Partial<MonitorDTO>));
    form.kind = kind;
    expect(problemOf(form, new Set(['c1']))).toBe(problem);
  });

  it('switching to a chain and back restores what the user did not change', () => {
    const form = formOf(monitor({ name: 'New monitor', intervalSeconds: 60 }));
    switchKind(form, 'chain');
    expect(form.monitor.intervalSeconds).toBe(300);
    chooseChain(form, { id: 'c1', name: 'Checkout' });
    expect(form.monitor.name).toBe('Checkout');
    switchKind(form, 'request');
    expect([form.monitor.intervalSeconds, form.monitor.name, form.monitor.chain]).toEqual([60, 'New monitor', '']);
  });

  it('a typed name and a chosen interval survive switching and choosing chains', () => {
    const form = formOf(monitor({ name: 'New monitor' }));
    typeName(form, 'x'.repeat(130));
    chooseInterval(form, 120);
    switchKind(form, 'chain');
    chooseChain(form, { id: 'c1', name: 'Checkout' });
    expect([form.monitor.name.length, form.monitor.intervalSeconds]).toEqual([120, 120]);
    switchKind(form, 'request');
    expect([form.monitor.name.length, form.monitor.intervalSeconds]).toEqual([120, 120]);
  });

  it('names the changed fields, the request ones by part', () => {
    const a = monitor();
    const b = monitor({ retries: 3, request: { ...a.request, url: 'http://h/other' } });
    expect(changedFields(a, b)).toEqual(['retries', 'request.url']);
    expect(folderKeys('shop/eu/')).toEqual(['folder:shop', 'folder:shop/eu']);
  });
});

const workspace = (id: string) => ({ id, name: id, directory: `/w/${id}`, displayDirectory: `~/w/${id}`, createdAt: '', trusted: true });

let tree: MonitorNodeDTO[];
async function openStore() {
  useWorkspaceStore().current = workspace('w1');
  const store = useMonitoringStore();
  attachScopedStores('w1');
  await vi.waitFor(() => expect(store.loaded).toBe(true));
  return store;
}

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  tree = [node('m1')];
  core
    .answer(M, 'Tree', () => tree)
    .answer(M, 'Overview', () => ({ states: [{ id: 'm1', monitorId: 'm1' }, { id: 'm2~eu', monitorId: 'm2' }], recent: { m1: [], 'm2~eu': [] } }))
    .answer(M, 'Get', (id) => monitor({ id: id as string }))
    .answer(M, 'Beats', () => [])
    .answer(M, 'Stats', () => ({}));
  localStorage.clear();
  setLanguage('en');
});
afterEach(() => vi.useRealTimers());

describe('catalogue changes', () => {
  it('a saved monitor is shown in its opened folder; a conflict is told apart from other failures', async () => {
    const store = await openStore();
    core.answer(M, 'Save', (_folder, m) => {
      tree = [folder('shop', [folder('shop/eu', [node('m9')])])];
      return { ...(m as MonitorDTO), id: 'm9', folder: 'shop/eu', revision: 'r2' };
    });
    const saved = await store.save('shop/eu', monitor({ id: 'm9', revision: '' }));
    expect(saved.ok).toBe(true);
    expect([...store.expanded]).toEqual(['folder:shop', 'folder:shop/eu']);
    expect(store.selectedMonitor).toBe('m9');

    core.answer(M, 'Save', () => Promise.reject(conflict()));
    expect(await store.save('', monitor())).toMatchObject({ ok: false, conflict: true });
    core.answer(M, 'Save', () => Promise.reject(new CallFailure('disk full')));
    expect(await store.save('', monitor())).toMatchObject({ ok: false, conflict: false, message: 'Disk full' });
  });

  it('deleting a monitor drops its states and recent beats and deselects it', async () => {
    tree = [node('m1'), node('m2', { stands: ['eu'] })];
    const store = await openStore();
    await store.select('m2');
    core.answer(M, 'Delete', () => {
      tree = [node('m1')];
    });
    expect(await store.remove('m2')).toBe(true);
    expect(Object.keys(store.states)).toEqual(['m1']);
    expect(Object.keys(store.recent)).toEqual(['m1']);
    expect(store.selectedMonitor).toBe('');
  });

  it('an open editor closes when another workspace opens, so its copy is not saved there', async () => {
    const store = await openStore();
    core.answer(M, 'Draft', () => monitor({ id: 'd1' }));
    await store.openEditor('shop');
    expect(store.editor).toMatchObject({ folder: 'shop', isNew: true, monitor: { id: 'd1', revision: '' } });
    useWorkspaceStore().current = workspace('w2');
    await vi.waitFor(() => expect(store.editor).toBeNull());
  });

  it('a monitor made from an exchange is selected in the uptime section', async () => {
    const store = await openStore();
    store.setSection('certs');
    core.answer(M, 'FromExchange', (id, where) => {
      expect([id, where]).toEqual(['x1', '']);
      tree = [node('m1'), folder('traffic', [node('m5')])];
      return monitor({ id: 'm5', folder: 'traffic' });
    });
    await store.fromExchange('x1');
    expect([store.section, store.selectedMonitor, store.expanded.has('folder:traffic')]).toEqual(['uptime', 'm5', true]);
  });
});

describe('the editor dialog', () => {
  const mountEditor = (session: { folder: string; monitor: MonitorDTO; isNew: boolean }) =>
    mount(MonitorEditor, { props: { session }, attachTo: document.body });
  const click = async (selector: string) => {
    document.querySelector<HTMLElement>(selector)!.click();
    await vi.waitFor(() => undefined);
  };

  beforeEach(() => {
    core
      .answer('ClientService', 'Environments', () => [{ id: 'e1', name: 'Staging', variables: [] }])
      .answer('ClientService', 'Tree', () => [{ id: 'f', kind: 'folder', name: 'f', path: 'f', children: [{ id: 'c1', kind: 'chain', name: 'Checkout', children: [] }] }]);
  });
  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('a new chain monitor is made from the chain, then saved with the edited name and timing', async () => {
    await openStore();
    core.answer(M, 'FromChain', (chain, where) => monitor({ id: 'm7', chain: chain as string, folder: where as string, name: 'Checkout', intervalSeconds: 60 }));
    core.answer(M, 'Save', (_f, m) => m);
    const wrapper = mountEditor({ folder: 'shop', monitor: monitor({ id: 'd1', name: 'New monitor', revision: '' }), isNew: true });
    await vi.waitFor(() => expect(document.querySelectorAll('.monitor-editor select').length).toBeGreaterThan(0));
    document.querySelectorAll<HTMLElement>('.monitor-editor__kind [role="radio"]')[1]!.click();
    await vi.waitFor(() => expect(document.querySelector('.monitor-editor__chain')).not.toBeNull());
    const chain = document.querySelector<HTMLSelectElement>('.monitor-editor__chain select')!;
    chain.value = 'c1';
    chain.dispatchEvent(new Event('change'));
    await click('.monitor-editor__save');
    await vi.waitFor(() => expect(core.count(M, 'Save')).toBe(1));
    const saved = core.calls.find((c) => c.method === 'Save')!.args;
    expect(core.calls.find((c) => c.method === 'FromChain')!.args).toEqual(['c1', 'shop']);
    expect(saved[1]).toMatchObject({ id: 'm7', name: 'Checkout', intervalSeconds: 300 });
    await vi.waitFor(() => expect(wrapper.emitted('close')).toHaveLength(1));
  });

  it('a conflict offers overwrite, which saves again over the file', async () => {
    await openStore();
    let calls = 0;
    core.answer(M, 'Save', (_f, m, overwrite) => (++calls === 1 ? Promise.reject(conflict()) : { ...(m as MonitorDTO), revision: overwrite ? 'r3' : '' }));
    const wrapper = mountEditor({ folder: '', monitor: monitor(), isNew: false });
    await click('.monitor-editor__save');
    await vi.waitFor(() => expect(document.querySelector('.monitor-conflict__overwrite')).not.toBeNull());
    await click('.monitor-conflict__overwrite');
    await vi.waitFor(() => expect(wrapper.emitted('close')).toHaveLength(1));
    expect(core.calls.filter((c) => c.method === 'Save').map((c) => c.args[2])).toEqual([false, true]);
  });

  it('reopening reads the file into the editor and marks the changed fields for a moment', async () => {
    await openStore();
    core.answer(M, 'Save', () => Promise.reject(conflict()));
    mountEditor({ folder: '', monitor: monitor(), isNew: false });
    core.answer(M, 'Get', () => monitor({ retries: 3, revision: 'r2' }));
    const name = document.querySelector<HTMLInputElement>('.monitor-editor__name')!;
    name.value = 'Mine';
    name.dispatchEvent(new Event('input'));
    await click('.monitor-editor__save');
    await vi.waitFor(() => expect(document.querySelector('.monitor-conflict__reopen')).not.toBeNull());
    vi.useFakeTimers();
    await click('.monitor-conflict__reopen');
    const marked = () => [...document.querySelectorAll('.monitor-editor__field--changed .monitor-editor__label')].map((l) => l.textContent);
    await vi.waitFor(() => expect(marked()).toEqual(['Name', 'Retries']));
    expect(name.value).toBe('Orders');
    expect(document.querySelector('.monitor-conflict__reopen')).toBeNull();
    vi.advanceTimersByTime(2400);
    await nextTick();
    expect(marked()).toEqual([]);
  });

  it('an empty name is refused before anything is sent', async () => {
    await openStore();
    mountEditor({ folder: '', monitor: monitor({ name: '', request: { url: '' } as MonitorDTO['request'] }), isNew: false });
    await click('.monitor-editor__save');
    await vi.waitFor(() => expect(document.querySelector('.ruvel-dialog__error')?.textContent).toBe('Enter a name'));
    expect(core.count(M, 'Save')).toBe(0);
  });
});
