// @vitest-environment happy-dom
import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { register, setLanguage } from '../src/l10n/catalog';
import { useApiClientStore } from '../src/stores/api-client';
import { chainTabKey, useChainsStore } from '../src/stores/chains';
import { CallFailure } from '../src/bridge/transport';
import { TABS_KEY_PREFIX } from '../src/requests/saved-tabs';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const view = (id: string, name: string) => ({ chain: { id, name, saveTo: 'run', auth: null, steps: null }, folder: '', requests: null, auth: null });

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  localStorage.clear();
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

describe('chain tabs kept for the next start', () => {
  const step = { id: 's1', requestId: 'r1', pauseMs: 0, until: null, repeat: null, override: null, expect: [] };

  it('come back in their place with the chosen one active, edits kept, a deleted chain closed and named', async () => {
    core.answer('ChainService', 'Get', (id) => view(String(id), `chain ${String(id)}`));
    core.answer('ChainService', 'Locate', () => 'orders');
    core.answer('ChainService', 'Describe', (chain) => ({ chain, folder: 'orders', requests: [], auth: null }));
    let client = useApiClientStore();
    let chains = useChainsStore();
    client.attach('w1');
    chains.attach('w1');
    for (const id of ['c1', 'c2', 'c3', 'c4']) chains.openChain(id, id);
    await vi.waitFor(() => expect(chains.tabById('c4')?.chain).not.toBeNull());
    chains.insertStep('c2', 'r1');
    chains.tabById('c2')!.chain!.steps[0]!.id = step.id;
    chains.tabById('c4')!.error = 'broken file';
    client.activate(chainTabKey('c2'));
    client.flushTabs();

    // The next start: c3 was deleted meanwhile, c1 changed on disk.
    setActivePinia(createPinia());
    core = new FakeCore();
    core.answer('ChainService', 'Get', (id) => {
      if (id === 'c3') throw new CallFailure('chain not found', { errorCode: 'chain-not-found' });
      return view(String(id), id === 'c1' ? 'renamed on disk' : String(id));
    });
    core.answer('ChainService', 'Locate', () => 'orders');
    client = useApiClientStore();
    chains = useChainsStore();
    client.attach('w1');
    chains.attach('w1');
    client.restore();

    await vi.waitFor(() => expect(client.strip.map((s) => s.key)).toEqual([chainTabKey('c1'), chainTabKey('c2')]));
    expect(client.activeKey).toBe(chainTabKey('c2'));
    await vi.waitFor(() => expect(chains.tabById('c1')?.name).toBe('renamed on disk'));
    const edited = chains.tabById('c2')!;
    expect(edited.chain!.steps).toEqual([step]);
    expect(chains.isDirty(edited)).toBe(true);
    expect(core.count('ChainService', 'Get')).toBe(2);
    expect(client.error).toBeNull();
    expect(chains.closedMissing).toEqual(['chain c3']);
  });

  it('keep an edited tab whose chain is gone, and one whose read the core never answered', async () => {
    const file = { id: 'c1', name: 'orders', saveTo: 'run', auth: null, steps: [] };
    const edited = { ...file, name: 'orders draft' };
    localStorage.setItem(
      TABS_KEY_PREFIX + 'w7',
      JSON.stringify({
        tabs: [],
        chains: [
          { chain: edited, snapshot: JSON.stringify(file), folderPath: 'shop' },
          { chain: { ...file, id: 'c2', name: 'payments' }, snapshot: JSON.stringify({ ...file, id: 'c2', name: 'payments' }), folderPath: '' },
        ],
        order: [chainTabKey('c1'), chainTabKey('c2')],
        active: chainTabKey('c1'),
      }),
    );
    core.answer('ChainService', 'Locate', () => {
      throw new CallFailure('chain not found', { errorCode: 'chain-not-found' });
    });
    // The connection went before the core answered: no message, no detail.
    core.answer('ChainService', 'Get', () => {
      throw new CallFailure('');
    });
    const saved = { ...edited, name: 'orders draft' };
    core.answer('ChainService', 'Save', (_folder, chain) => ({ chain: { ...(chain as object), id: (chain as { id: string }).id || 'c9' }, problem: null }));
    core.answer('ClientService', 'Tree', () => []);
    const client = useApiClientStore();
    const chains = useChainsStore();
    client.attach('w7');
    chains.attach('w7');
    client.restore();

    await vi.waitFor(() => expect(chains.tabById('c1')?.gone).toBe(true));
    expect(chains.tabById('c1')!.chain).toEqual(edited);
    await vi.waitFor(() => expect(chains.tabById('c2')?.away).toBe(true));
    expect(chains.closedMissing).toEqual([]);
    client.flushTabs();
    const kept = JSON.parse(localStorage.getItem(TABS_KEY_PREFIX + 'w7')!);
    expect(kept.chains.map((c: { chain: { id: string; name: string } }) => c.chain.name)).toEqual(['orders draft', 'payments']);

    // Saved as a new chain: the tab takes the new identity in its place, in the same folder.
    expect(await chains.saveAsNew('c1')).toBe(true);
    expect(core.calls.find((c) => c.method === 'Save')!.args).toEqual(['shop', { ...saved, id: '' }]);
    expect(client.strip.map((s) => s.key)).toEqual([chainTabKey('c9'), chainTabKey('c2')]);
    expect(client.activeKey).toBe(chainTabKey('c9'));
    const now = chains.tabById('c9')!;
    expect([now.gone, chains.isDirty(now), now.chain!.id]).toEqual([false, false, 'c9']);
    chains.discard('c2');
    expect(client.strip.map((s) => s.key)).toEqual([chainTabKey('c9')]);
  });

  it('restore waits for the chains store when the tabs are read before it exists', async () => {
    const saved = { chain: { id: 'c9', name: 'kept', saveTo: 'run', auth: null, steps: [step] }, snapshot: '', folderPath: null };
    localStorage.setItem(TABS_KEY_PREFIX + 'w5', JSON.stringify({ tabs: [], chains: [saved, { chain: { name: 'no id' } }], order: [], active: chainTabKey('c9') }));
    core.answer('ChainService', 'Get', () => view('c9', 'from file'));
    const client = useApiClientStore();
    client.attach('w5');
    client.restore();
    expect(client.activeKey).toBe(chainTabKey('c9'));
    const chains = useChainsStore();
    await vi.waitFor(() => expect(chains.tabOf(chainTabKey('c9'))?.name).toBe('from file'));
  });

  it('keeps no secret value that an override row holds in the clear', async () => {
    core.answer('ChainService', 'Get', (id) => view(String(id), 'orders'));
    const client = useApiClientStore();
    const chains = useChainsStore();
    client.attach('w6');
    chains.openChain('c1', 'orders');
    await vi.waitFor(() => expect(chains.tabById('c1')?.chain).not.toBeNull());
    chains.tabById('c1')!.chain!.steps = [{ ...step, override: { query: [], headers: [{ name: 'X-Key', op: 'set', value: 'Key sekret-4242' }], body: [] } }];
    client.runVariables = [{ key: 'key', value: 'sekret-4242', secret: true } as never];
    client.flushTabs();
    const stored = localStorage.getItem(TABS_KEY_PREFIX + 'w6')!;
    expect(stored).toContain('X-Key');
    expect(stored).not.toContain('sekret-4242');
  });
});
