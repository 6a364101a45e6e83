import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ChainDTO, ChainRunDTO } from '../src/bridge/clients/chains';
import { register, setLanguage } from '../src/l10n/catalog';
import { useRunFromTree } from '../src/pages/api-client/collections/run-from-tree';
import { useApiClientStore } from '../src/stores/api-client';
import { useChainRunsStore } from '../src/stores/chain-runs';
import { useChainsStore } from '../src/stores/chains';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const S = 'ChainService';
const step = { id: 's1', requestId: 'r1', pauseMs: 0, until: null, repeat: null, override: null, expect: [] };
const chain = (): ChainDTO => ({ id: 'c1', name: 'orders', saveTo: 'run', auth: null, steps: [step] });
const finished = (state: ChainRunDTO['state']): ChainRunDTO => ({
  id: 'run1', chainId: 'c1', chainName: 'orders', number: 1, environment: 'env1', state, startedAt: '2026-12-28T10:00:00Z',
  finishedAt: '2026-12-28T10:00:01Z', durationMs: 1000, failedStep: -1, message: '', auth: null, steps: [], variables: [],
});

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  setLanguage('en');
  core = new FakeCore();
  core
    .answer(S, 'LastRuns', () => [])
    .answer(S, 'Active', () => [])
    .answer(S, 'Get', () => ({ chain: chain(), folder: '', requests: [], auth: null }))
    .answer(S, 'Describe', (c) => ({ chain: c, folder: '', requests: [], auth: null }))
    .answer('ClientService', 'Tree', () => []);
  useChainRunsStore().attach('w1');
  useChainsStore().attach('w1');
  useApiClientStore().activeEnvironmentId = 'env1';
});

const runArgs = () => core.calls.filter((c) => c.method === 'Run').map((c) => c.args);

describe('a chain run from its tree row', () => {
  it.each([
    ['no open tab runs the saved file', false, false, null],
    ['a clean tab runs the saved file', true, false, null],
    ['a tab with edits runs the edited chain', true, true, 'orders, edited'],
  ])('%s', async (_, open, edit, sentName) => {
    core.answer(S, 'Run', () => ({ run: finished('passed'), problem: null }));
    const chains = useChainsStore();
    if (open) {
      chains.openChain('c1', 'orders');
      await vi.waitFor(() => expect(chains.tabById('c1')?.chain).toBeTruthy());
      if (edit) chains.tabById('c1')!.chain!.name = 'orders, edited';
    }
    await useRunFromTree().runOrStop('c1');
    const [[id, sent, environment]] = runArgs() as [[string, ChainDTO | null, string]];
    expect([id, sent?.name ?? null, environment]).toEqual(['c1', sentName, 'env1']);
  });

  it('shows running while the run is under way, stops it from the row, then shows how it ended', async () => {
    const answer = deferred<unknown>();
    core.answer(S, 'Run', () => answer.promise).answer(S, 'Stop', () => undefined);
    const tree = useRunFromTree();
    expect(tree.view('c1')).toMatchObject({ dot: 'none', running: false, action: 'Run chain', tooltip: 'Not run yet' });

    const running = tree.runOrStop('c1');
    expect(tree.view('c1')).toMatchObject({ dot: 'running', running: true, action: 'Stop run' });
    await tree.runOrStop('c1');
    expect(core.count(S, 'Stop')).toBe(1);
    expect(core.count(S, 'Run')).toBe(1);

    answer.resolve({ run: finished('stopped'), problem: null });
    await running;
    expect(tree.view('c1')).toMatchObject({ dot: 'stopped', running: false, action: 'Run chain' });
    expect(tree.view('c1').tooltip).toMatch(/^Stopped/);
    setLanguage('ru');
    expect(tree.view('c1').action).toBe('Запустить цепочку');
  });
});
