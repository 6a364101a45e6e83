import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { computed } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ChainDTO } from '../src/bridge/clients/chains';
import { CallFailure } from '../src/bridge/transport';
import { register, setLanguage } from '../src/l10n/catalog';
import { useChainMonitoring } from '../src/pages/api-client/chains/chain-monitoring';
import { useChainsStore } from '../src/stores/chains';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});
const push = vi.fn();
vi.mock('vue-router', () => ({ useRouter: () => ({ push }) }));

const step = { id: 's1', requestId: 'r1', pauseMs: 0, until: null, repeat: null, override: null, expect: [] };
const chain = (): ChainDTO => ({ id: 'c1', name: 'orders', saveTo: 'run', auth: null, steps: [step] });
const view = (c: ChainDTO) => ({ chain: c, folder: 'shop', requests: [], auth: null });

async function editedTab() {
  useWorkspaceStore().current = { id: 'w1', name: 'w1', directory: '/w', displayDirectory: '~/w', createdAt: '', trusted: true };
  const chains = useChainsStore();
  chains.attach('w1');
  chains.openChain('c1', 'orders');
  await vi.waitFor(() => expect(chains.tabById('c1')?.chain).toBeTruthy());
  chains.tabById('c1')!.chain!.name = 'orders, edited';
  return { chains, monitor: useChainMonitoring(computed(() => chains.tabById('c1')!)) };
}
const order = () => core.calls.filter((c) => ['Save', 'FromChain'].includes(c.method)).map((c) => c.method);

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  setLanguage('en');
  push.mockReset();
  core = new FakeCore();
  core
    .answer('ChainService', 'Get', () => view(chain()))
    .answer('ChainService', 'Describe', (c) => view(c as ChainDTO))
    .answer('ChainService', 'Locate', () => 'shop')
    .answer('ChainService', 'Save', (_, c) => ({ chain: c, problem: null }))
    .answer('ClientService', 'Tree', () => [])
    .answer('MonitoringService', 'Tree', () => [])
    .answer('MonitoringService', 'Get', () => null)
    .answer('MonitoringService', 'Beats', () => [])
    .answer('MonitoringService', 'FromChain', () => ({ id: 'm1', name: 'orders', folder: '', chain: 'c1', revision: 'r1' }));
});

it('saves a dirty tab first, then makes the monitor of what was saved and goes to monitoring', async () => {
  const { monitor } = await editedTab();
  await monitor.add();
  expect(order()).toEqual(['Save', 'FromChain']);
  expect(push).toHaveBeenCalledWith({ name: 'monitoring' });
});

it('stops when the save leaves the tab dirty', async () => {
  const { chains, monitor } = await editedTab();
  core.answer('ChainService', 'Save', () => ({ chain: null, problem: { code: 'nameEmpty', step: -1, condition: -1, field: '', part: '', row: -1, message: 'Name it.' } }));
  await monitor.add();
  expect(order()).toEqual(['Save']);
  expect(chains.tabById('c1')!.problem?.message).toBe('Name it.');
  expect(push).not.toHaveBeenCalled();
});

it('shows a failure of the monitoring store on the tab', async () => {
  const { monitor } = await editedTab();
  core.answer('MonitoringService', 'FromChain', () => {
    throw new CallFailure('the chain has no steps');
  });
  await monitor.add();
  expect(monitor.failure.value?.message).toBe('The chain has no steps');
  expect(monitor.failure.value?.title).not.toBe('');
  expect(push).not.toHaveBeenCalled();
});
