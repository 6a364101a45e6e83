import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { register, setLanguage } from '../src/l10n/catalog';
import { useApiClientStore } from '../src/stores/api-client';
import { chainTabKey, useChainsStore } from '../src/stores/chains';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const view = (id: string, name: string) => ({ chain: { id, name, saveTo: 'run', auth: null, steps: null }, folder: '', requests: null, auth: null });

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  setLanguage('en');
});

describe('chain tabs', () => {
  it('opens one tab per chain in the strip, reads it, and drops a read answered after another attach', async () => {
    const late = deferred<unknown>();
    core.answer('ChainService', 'Get', (id) => (id === 'c2' ? late.promise : view(String(id), 'orders')));
    const client = useApiClientStore();
    const chains = useChainsStore();
    chains.attach('w1');
    chains.openChain('c1', 'draft');
    chains.openChain('c1', 'draft');
    expect(client.strip.filter((s) => s.kind === 'chain')).toEqual([{ kind: 'chain', key: chainTabKey('c1') }]);
    expect(client.activeKey).toBe(chainTabKey('c1'));
    await vi.waitFor(() => expect(chains.tabOf(chainTabKey('c1'))?.name).toBe('orders'));
    expect(chains.tabOf(chainTabKey('c1'))?.view?.chain.steps).toEqual([]);
    expect(core.count('ChainService', 'Get')).toBe(1);

    chains.openChain('c2', 'other');
    chains.attach('w2');
    late.resolve(view('c2', 'renamed'));
    await Promise.resolve();
    expect(chains.tabs).toEqual({});
  });
});
