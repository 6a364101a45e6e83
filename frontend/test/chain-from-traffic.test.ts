// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ChainTrafficLinkDTO, ChainTrafficPlanDTO, ChainTrafficRowDTO } from '../src/bridge/clients/chain-traffic';
import { register, setLanguage } from '../src/l10n/catalog';
import ChainFromTrafficDialog from '../src/pages/traffic/ChainFromTrafficDialog.vue';
import { ChainTrafficChoices, keptSecrets, linkLineOff, stepList, usedBy } from '../src/pages/traffic/chain-from-traffic';
import { deferred, FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  core = new FakeCore();
  setActivePinia(createPinia());
  setLanguage('en');
});

const settle = async () => {
  for (let i = 0; i < 4; i++) {
    await nextTick();
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
};

const row = (id: string, step: number, extra: Partial<ChainTrafficRowDTO> = {}): ChainTrafficRowDTO => ({
  exchangeId: id, method: 'GET', url: `http://127.0.0.1:8080/${id}`, name: `GET ${id}`, status: 200, service: '', included: step > 0, step, reuse: null, ...extra,
});
const link = (id: string, steps: number[], secret = false): ChainTrafficLinkDTO => ({
  id, step: 1, from: 'body', path: 'userId', variable: 'userId', secret, value: secret ? '' : 'a7f3c9e1',
  uses: steps.map((s) => ({ id: `${id}|use${s}`, step: s, place: 'path', name: '', template: '/users/{{userId}}/orders', was: 'a7f3c9e1' })),
});
const plan = (extra: Partial<ChainTrafficPlanDTO> = {}): ChainTrafficPlanDTO => ({
  exchanges: 3, steps: 2, rows: [row('login', 1, { method: 'POST' }), row('orders', 2), row('logo', 0, { service: 'image' })],
  links: [link('L1', [2])], rejected: [], addresses: [], secrets: [], auth: null, name: 'orders', folder: 'From traffic', environment: '', problem: null, ...extra,
});

describe('chain from traffic: how values read', () => {
  it('lists steps with runs of three or more joined by a dash', () => {
    const cases: [number[], string][] = [
      [[1, 2, 3, 5], '1\u20133, 5'],
      [[5, 3, 2, 1, 2], '1\u20133, 5'],
      [[1, 2], '1, 2'],
      [[4], '4'],
      [[1, 2, 3, 4, 7, 8, 10, 11, 12], '1\u20134, 7, 8, 10\u201312'],
    ];
    for (const [steps, text] of cases) expect(stepList(steps)).toBe(text);
  });

  it('greys a switched-off link and counts its secret uses as kept', () => {
    const secret = link('S', [2, 3], true);
    const p = plan({ links: [secret], secrets: [{ step: 2, place: 'header', name: 'X-Key', variable: '', known: false }] });
    expect(linkLineOff(secret, new Set())).toBe(false);
    expect(keptSecrets(p, new Set())).toBe(1);
    expect(linkLineOff(secret, new Set(['S']))).toBe(true);
    expect(keptSecrets(p, new Set(['S']))).toBe(3);
    // One use off: the line stays on and reads the steps still using it.
    expect(usedBy(secret, new Set(['S|use2']))).toEqual([3]);
    expect(linkLineOff(secret, new Set(['S|use2', 'S|use3']))).toBe(true);
  });

  it('drops older answers, keeps an edited name, forgets addresses with the environment and sends only changed names', () => {
    const c = new ChainTrafficChoices(['login', 'orders', 'logo'], 'env1');
    const first = c.ask();
    const second = c.ask();
    expect(c.accept(first.sequence, plan({ name: 'stale' }))).toBe(false);
    expect(c.accept(second.sequence, plan())).toBe(true);
    expect(c.name).toBe('orders');
    c.rename('My flow');
    expect(c.dirty).toBe(true);
    expect(c.accept(c.ask().sequence, plan({ name: 'other' }))).toBe(true);
    expect(c.name).toBe('My flow');

    c.addresses = { 'http://127.0.0.1:8080': '' };
    c.setEnvironment('env2');
    expect(c.addresses).toEqual({});
    c.names = { login: ' Sign in ', orders: 'GET orders', logo: 'x' };
    const sent = c.creation();
    expect(sent.names).toEqual({ login: 'Sign in' });
    expect(sent.environmentId).toBe('env2');
    expect(sent.auth).toBe(false);
  });
});

describe('ChainFromTrafficDialog', () => {
  it('plans again when a service request is included and moves it into the steps', async () => {
    core.answer('ClientService', 'Environments', () => []);
    core.answer('ChainService', 'PlanFromTraffic', (request) => {
      const include = (request as { include: Record<string, boolean> }).include;
      if (!include.logo) return plan();
      return plan({ steps: 3, rows: [row('login', 1, { method: 'POST' }), row('orders', 2), row('logo', 3, { service: 'image', included: true })] });
    });
    const dialog = mount(ChainFromTrafficDialog, { props: { exchangeIds: ['login', 'orders', 'logo'] }, attachTo: document.body });
    await settle();
    const rows = () => [...document.body.querySelectorAll<HTMLElement>('.chain-traffic__row')].map((r) => r.dataset.exchange);
    expect(rows()).toEqual(['login', 'orders']);
    expect(document.body.textContent).toContain('/users/{{userId}}/orders');
    expect(document.body.textContent).toContain('used by step 2');
    document.body.querySelector<HTMLButtonElement>('.chain-traffic__service button')!.click();
    await settle();
    expect(rows()).toEqual(['login', 'orders', 'logo']);
    expect(core.count('ChainService', 'PlanFromTraffic')).toBe(2);
    dialog.unmount();
  });

  it('keeps only the newest plan when answers arrive out of order, and reads in Russian', async () => {
    setLanguage('ru');
    const slow = deferred<ChainTrafficPlanDTO>();
    let calls = 0;
    core.answer('ClientService', 'Environments', () => [{ id: 'e1', name: 'Dev', variables: [] }]);
    core.answer('ChainService', 'PlanFromTraffic', () => (++calls === 2 ? slow.promise : plan({ name: `plan ${calls}` })));
    const dialog = mount(ChainFromTrafficDialog, { props: { exchangeIds: ['login', 'orders', 'logo'] }, attachTo: document.body });
    await settle();
    const boxes = () => [...document.body.querySelectorAll<HTMLInputElement>('.chain-traffic__line input[type=checkbox]')];
    boxes()[1]!.click(); // second plan, held back
    await settle();
    boxes()[0]!.click(); // third plan, answered at once
    await settle();
    slow.resolve(plan({ name: 'stale' }));
    await settle();
    expect(document.body.querySelector<HTMLInputElement>('.chain-traffic__name')!.value).toBe('plan 3');
    expect(document.body.textContent).toContain('Создать цепочку');
    dialog.unmount();
  });
});
