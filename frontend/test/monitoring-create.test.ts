// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { MonitorCandidateDTO, MonitorNodeDTO } from '../src/bridge/clients/monitoring';
import { CallFailure } from '../src/bridge/transport';
import { attachScopedStores } from '../src/frame/scoped';
import { register, setLanguage } from '../src/l10n/catalog';
import MonitorFromTrafficDialog from '../src/pages/traffic/MonitorFromTrafficDialog.vue';
import { addsAtOnce, toggleMethod } from '../src/pages/traffic/monitor-candidates';
import { useMonitoringStore } from '../src/pages/monitoring/store';
import { useMonitorsStore } from '../src/stores/monitors';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const M = 'MonitoringService';
const monitor = (id: string, extra: Partial<MonitorNodeDTO> = {}): MonitorNodeDTO => ({
  id, kind: 'monitor', name: id, path: id, method: 'GET', url: '', host: 'h', pathTemplate: '', chain: '', chainName: '', paused: false,
  stands: [], children: [], ...extra,
});
const folder = (path: string, children: MonitorNodeDTO[]): MonitorNodeDTO => ({ ...monitor(path), id: '', kind: 'folder', path, children });
const candidate = (method: string, template: string, state: MonitorCandidateDTO['state'], monitorId = ''): MonitorCandidateDTO => ({
  key: `${method} ${template}`, host: 'shop.test', method, template, name: `${method} ${template.slice(1)}`, url: `https://shop.test${template}`,
  state, monitorId,
});

let tree: MonitorNodeDTO[];
let candidates: MonitorCandidateDTO[];
const node = { host: 'shop.test', path: '', method: '' };

async function openStore() {
  useWorkspaceStore().current = { id: 'w1', name: 'w1', directory: '/w', displayDirectory: '~/w', createdAt: '', trusted: true };
  const store = useMonitoringStore();
  attachScopedStores('w1');
  await vi.waitFor(() => expect(store.loaded).toBe(true));
  return store;
}
const sent = (method: string) => core.calls.filter((c) => c.method === method).map((c) => c.args);

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  setLanguage('en');
  localStorage.clear();
  core = new FakeCore();
  tree = [monitor('old')];
  candidates = [candidate('GET', '/a', 'safe'), candidate('POST', '/c', 'unsafe'), candidate('GET', '/d', 'unanswered'), candidate('GET', '/e', 'existing', 'old')];
  core
    .answer(M, 'Tree', () => tree)
    .answer(M, 'Get', (id) => ({ id, name: id, folder: '', revision: 'r1' }))
    .answer(M, 'Beats', () => [])
    .answer(M, 'Stats', () => ({ series: [], incidents: [] }))
    .answer(M, 'PlanFromTraffic', () => ({ intervalSeconds: 60, safe: 1, unsafe: 1, unanswered: 1, existing: 1, candidates }));
});

describe('monitors from traffic', () => {
  it('without a choice makes only what is safe to repeat, then opens the folder and focuses the answered monitor', async () => {
    const store = await openStore();
    store.setSection('certs');
    core.answer(M, 'FromTraffic', () => {
      tree = [monitor('old'), folder('shop.test', [folder('shop.test/a', [monitor('new-a')])])];
      return { folder: 'shop.test/a', monitorId: 'new-a', created: 1, existing: 1, skipped: 0 };
    });
    const made = await store.fromTraffic({ host: 'shop.test', path: '/a', method: 'GET' });
    expect(made?.created).toBe(1);
    // Existing ones make nothing; an unsafe one is never sent unasked, nor unconfirmed.
    expect(sent('FromTraffic')).toEqual([[{ host: 'shop.test', path: '/a', method: 'GET' }, ['GET /a', 'GET /e'], false]]);
    expect([...store.expanded]).toEqual(['folder:shop.test', 'folder:shop.test/a']);
    expect(store.selectedMonitor).toBe('new-a');
    expect(store.section).toBe('uptime');
  });

  it('clears the selection when no single monitor is answered, and sends an explicit choice as it is', async () => {
    const store = await openStore();
    await store.select('old');
    core.answer(M, 'FromTraffic', () => {
      tree = [monitor('old'), folder('shop.test', [folder('shop.test/a', [monitor('a')]), folder('shop.test/c', [monitor('c')])])];
      return { folder: 'shop.test', monitorId: '', created: 2, existing: 0, skipped: 0, withheld: ['Authorization'] };
    });
    await store.fromTraffic(node, ['GET /a', 'POST /c'], true);
    // The folders of what a host made open below it.
    expect([...store.expanded]).toEqual(['folder:shop.test', 'folder:shop.test/a', 'folder:shop.test/c']);
    expect(sent('PlanFromTraffic')).toEqual([]);
    expect(sent('FromTraffic')[0]).toEqual([node, ['GET /a', 'POST /c'], true]);
    expect(store.selectedMonitor).toBe('');
    expect(store.withheld).toEqual(['Authorization']);
    // The note belongs to the workspace it was made in.
    useWorkspaceStore().current = { id: 'w2', name: 'w2', directory: '/w2', displayDirectory: '~/w2', createdAt: '', trusted: true };
    expect(store.withheld).toEqual([]);
  });

  it('opens the watching monitor of an existing endpoint with the folders above it', async () => {
    tree = [folder('api', [folder('api/v1', [monitor('watch')])])];
    const store = await openStore();
    core.answer(M, 'FromTraffic', () => ({ folder: '', monitorId: 'watch', created: 0, existing: 1, skipped: 0 }));
    await store.fromTraffic({ ...node, method: 'GET', path: '/e' }, ['GET /e']);
    expect(store.selectedMonitor).toBe('watch');
    expect([...store.expanded]).toEqual(['folder:api', 'folder:api/v1']);
  });

  it('asks the core for nothing when no endpoint got a response', async () => {
    candidates = [candidate('GET', '/d', 'unanswered')];
    const store = await openStore();
    const made = await store.fromTraffic({ ...node, path: '/d', method: 'GET' });
    expect(made).toMatchObject({ created: 0, monitorId: '', skipped: 1 });
    expect(sent('FromTraffic')).toEqual([]);
  });

  it.each([
    ['the plan', 'PlanFromTraffic'],
    ['the making', 'FromTraffic'],
  ])('keeps the failure of %s for the calling page', async (_, method) => {
    const store = await openStore();
    core.answer(M, method, () => {
      throw new CallFailure('the store is gone');
    });
    expect(await store.fromTraffic(node)).toBeNull();
    expect(store.error).toBe('The store is gone');
    expect(store.errorTitle).not.toBe('');
  });
});

describe('monitors from the requests page', () => {
  it('a chain monitor is selected in its opened folder; a collection folder answers how many were made', async () => {
    const store = await openStore();
    core
      .answer(M, 'FromChain', () => {
        tree = [folder('flows', [monitor('chain-1', { chain: 'c1' })])];
        return { id: 'chain-1', name: 'Checkout', folder: 'flows', chain: 'c1', revision: 'r1' };
      })
      .answer(M, 'FromCollectionFolder', () => ({ folder: 'shop/orders', created: 3 }));
    expect((await store.fromChain('c1'))?.id).toBe('chain-1');
    expect(sent('FromChain')).toEqual([['c1', '']]);
    expect(store.selectedMonitor).toBe('chain-1');
    expect(await store.fromCollectionFolder('shop/orders')).toBe(3);
    expect([...store.expanded]).toEqual(['folder:flows', 'folder:shop', 'folder:shop/orders']);
  });

  it('a chain monitor made before the monitoring page ever opened shows its detail when it does', async () => {
    useWorkspaceStore().current = { id: 'w1', name: 'w1', directory: '/w', displayDirectory: '~/w', createdAt: '', trusted: true };
    const shared = useMonitorsStore();
    await shared.load();
    core.answer(M, 'FromChain', () => {
      tree = [folder('flows', [monitor('chain-1', { chain: 'c1' })])];
      return { id: 'chain-1', name: 'Checkout', folder: 'flows', chain: 'c1', revision: 'r1' };
    });
    expect((await shared.fromChain('c1'))?.id).toBe('chain-1');
    expect(sent('Beats')).toEqual([]);
    const store = useMonitoringStore();
    await vi.waitFor(() => expect(store.monitor?.id).toBe('chain-1'));
    expect([store.selectedMonitor, store.selectedTarget, sent('Beats').map((args) => args[0])]).toEqual(['chain-1', 'chain-1', ['chain-1']]);
  });

  it('a failed request monitor leaves the selection and the store keeps its message', async () => {
    const store = await openStore();
    await store.select('old');
    core.answer(M, 'FromRequest', () => {
      throw new CallFailure('the URL is empty');
    });
    expect(await store.fromRequest({ name: 'r' } as never)).toBeNull();
    expect(store.error).toBe('The URL is empty');
    expect(store.selectedMonitor).toBe('old');
  });
});

describe('the choice of endpoints', () => {
  it.each([
    [{ kind: 'method', method: 'GET' }, true],
    [{ kind: 'method', method: 'head' }, true],
    [{ kind: 'method', method: 'POST' }, false],
    [{ kind: 'segment', method: '' }, false],
    [{ kind: 'host', method: '' }, false],
  ])('%o is added at once: %s', (n, once) => expect(addsAtOnce(n)).toBe(once));

  it('a method chip chooses all of its method that can be chosen, then none', () => {
    const list = [candidate('GET', '/a', 'safe'), candidate('GET', '/b', 'safe'), candidate('GET', '/d', 'unanswered'), candidate('POST', '/c', 'unsafe')];
    const some = toggleMethod(list, new Set(['GET /a']), 'GET');
    expect([...some].sort()).toEqual(['GET /a', 'GET /b']);
    expect([...toggleMethod(list, some, 'GET')]).toEqual([]);
  });

  it('chooses safe ones first, warns once an unsafe one is chosen, and creates with the chosen keys', async () => {
    const plan = { intervalSeconds: 60, safe: 1, unsafe: 1, existing: 1, unanswered: 1, candidates };
    const dialog = mount(MonitorFromTrafficDialog, { props: { label: 'shop.test', plan, busy: false, error: '' }, attachTo: document.body });
    const box = (key: string) => document.querySelector<HTMLInputElement>(`[data-key="${key}"] input`)!;
    expect([box('GET /a').checked, box('POST /c').checked, box('GET /d').disabled, box('GET /e').disabled]).toEqual([true, false, true, true]);
    expect(document.body.textContent).not.toContain(en['traffic.monitor.unsafe-selected']);
    box('POST /c').click();
    await dialog.vm.$nextTick();
    expect(document.body.textContent).toContain(en['traffic.monitor.unsafe-selected']);
    document.querySelector<HTMLButtonElement>('.monitor-candidates__create')!.click();
    expect(dialog.emitted('create')).toEqual([[['GET /a', 'POST /c'], true]]);
    document.querySelector<HTMLButtonElement>('.monitor-candidates__existing')!.click();
    expect(dialog.emitted('open')).toEqual([['old']]);
    dialog.unmount();
  });
});
