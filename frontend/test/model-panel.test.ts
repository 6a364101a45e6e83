// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import type { BodyModelDTO, ContractSummaryDTO, ModelFieldDTO } from '../src/bridge/clients/contracts';
import ModelPanel from '../src/contracts/ModelPanel.vue';
import { register, setLanguage } from '../src/l10n/catalog';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

beforeAll(() => {
  register({ en });
  setLanguage('en');
});
beforeEach(() => {
  core = new FakeCore();
  setActivePinia(createPinia());
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const field = (path: string): ModelFieldDTO =>
  ({ path, name: path, depth: 0, types: ['string'], count: 1, of: 1, members: 0, items: 0, example: '', optional: false, seen: 1, present: true, change: null }) as ModelFieldDTO;
const model = (path: string, contract: number | null = null): BodyModelDTO => ({
  rootTypes: ['object'],
  partial: { body: false, depth: false, paths: false, limitBytes: 0 },
  problem: null,
  contract: contract === null ? null : ({ id: contract, formed: true } as ContractSummaryDTO),
  node: null,
  changes: 0,
  groups: [],
  fields: [field(path)],
});

async function settle() {
  await Promise.resolve();
  await nextTick();
}

describe('the body model panel', () => {
  it('says it is loading only after the delay, keeps the newest text’s answer and follows its contract', async () => {
    const answers: ReturnType<typeof deferred<BodyModelDTO>>[] = [];
    const load = vi.fn(() => {
      const answer = deferred<BodyModelDTO>();
      answers.push(answer);
      return answer.promise;
    });
    const panel = mount(ModelPanel, { props: { loadKey: 'a', load, slowAfterMs: 150, followContract: true } });
    const loadingShown = () => panel.text().includes('Loading the model…');

    vi.advanceTimersByTime(100);
    await settle();
    expect(loadingShown()).toBe(false);
    vi.advanceTimersByTime(60);
    await settle();
    expect(loadingShown()).toBe(true);
    answers[0]!.resolve(model('first', 4));
    await settle();
    expect(loadingShown()).toBe(false);
    expect(panel.find('[data-path="first"]').exists()).toBe(true);

    // Two edits in a row: the answer for the older text arrives last and is dropped.
    await panel.setProps({ loadKey: 'b' });
    await panel.setProps({ loadKey: 'c' });
    answers[2]!.resolve(model('third', 4));
    await settle();
    answers[1]!.resolve(model('second', 4));
    await settle();
    expect(panel.find('[data-path="third"]').exists()).toBe(true);
    expect(panel.find('[data-path="second"]').exists()).toBe(false);

    core.emit('traffic:contract-changed', { contracts: [{ id: 9 }] });
    expect(load).toHaveBeenCalledTimes(3);
    core.emit('traffic:contract-changed', { contracts: [{ id: 9 }, { id: 4 }] });
    expect(load).toHaveBeenCalledTimes(4);
    panel.unmount();
  });
});
