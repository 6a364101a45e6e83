import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ChainDTO } from '../src/bridge/clients/chains';
import { register, setLanguage } from '../src/l10n/catalog';
import { chainTabKey, useChainsStore } from '../src/stores/chains';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const step = (id: string, requestId: string) => ({ id, requestId, pauseMs: 0, until: null, repeat: null, override: null, expect: [] });
const chain = (): ChainDTO => ({ id: 'c1', name: 'orders', saveTo: 'run', auth: null, steps: [step('s1', 'login'), step('s2', 'items')] });
const view = (c: ChainDTO) => ({ chain: c, folder: 'shop', requests: [], auth: null });

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  setLanguage('en');
  core.answer('ChainService', 'Get', () => view(chain()));
  core.answer('ChainService', 'Describe', (c) => view(c as ChainDTO));
  core.answer('ChainService', 'Locate', () => 'shop');
  core.answer('ClientService', 'Tree', () => []);
});

async function opened() {
  const chains = useChainsStore();
  chains.attach('w1');
  chains.openChain('c1', 'orders');
  await vi.waitFor(() => expect(chains.tabById('c1')?.chain).toBeTruthy());
  return { chains, tab: () => chains.tabById('c1')! };
}

describe('editing a chain tab', () => {
  it('takes a sign-in that is also a step out with Undo, and puts it back at its place', async () => {
    const { chains, tab } = await opened();
    chains.chooseAuth('c1', 'signIn', 'login', () => 'Log in');
    expect(tab().chain!.steps.map((s) => s.id)).toEqual(['s2']);
    expect(tab().removedNotice?.name).toBe('Log in');
    expect(tab().selected).toBe('auth');
    expect(chains.isDirty(tab())).toBe(true);
    expect(chains.restoreStep('c1')).toBe('s1');
    expect(tab().chain!.steps.map((s) => s.id)).toEqual(['s1', 's2']);
    expect(tab().removedNotice).toBeNull();
    expect(chains.restoreStep('c1')).toBeNull();
  });

  it('keeps a refused save dirty with its problem, and a saved one clean with edits made meanwhile', async () => {
    const { chains, tab } = await opened();
    const problem = { code: 'nameEmpty', step: -1, condition: -1, field: '', part: '', row: -1, message: 'Name the chain.' };
    core.answer('ChainService', 'Save', () => ({ chain: null, problem }));
    tab().chain!.name = '';
    expect(await chains.saveChain('c1')).toBe(false);
    expect(tab().problem).toEqual(problem);
    expect(chains.isDirty(tab())).toBe(true);

    const answer = deferred<unknown>();
    core.answer('ChainService', 'Save', (_folder, c) => answer.promise.then(() => ({ chain: c, problem: null })));
    tab().chain!.name = 'orders v2';
    chains.removeStep('c1', 's2', 'items');
    const saving = chains.saveChain('c1');
    chains.insertStep('c1', 'late');
    answer.resolve(null);
    expect(await saving).toBe(true);
    expect(JSON.parse(tab().snapshot).name).toBe('orders v2');
    expect(tab().chain!.steps.map((s) => s.requestId)).toEqual(['login', 'late']);
    expect(tab().removed).toEqual([]);
  });

  it('renames a clean tab clean and a dirty one dirty', async () => {
    const { chains, tab } = await opened();
    core.answer('ChainService', 'Rename', () => ({ chain: null, problem: null }));
    await chains.renameChain('c1', 'renamed');
    expect([tab().chain!.name, chains.isDirty(tab())]).toEqual(['renamed', false]);
    chains.insertStep('c1', 'more');
    await chains.renameChain('c1', 'again');
    expect([tab().chain!.name, chains.isDirty(tab())]).toEqual(['again', true]);
    expect(core.count('ChainService', 'Rename')).toBe(2);
    expect(chainTabKey('c1')).toBe(tab().key);
  });
});
