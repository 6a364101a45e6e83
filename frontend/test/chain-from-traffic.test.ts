// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ChainTrafficLinkDTO, ChainTrafficPlanDTO, ChainTrafficResultDTO, ChainTrafficRowDTO } from '../src/bridge/clients/chain-traffic';
import type { CollectionNodeDTO } from '../src/bridge/clients/client';
import { register, setLanguage } from '../src/l10n/catalog';
import ChainFromTrafficDialog from '../src/pages/traffic/ChainFromTrafficDialog.vue';
import { createdNotice } from '../src/pages/api-client/chains/created-notice';
import { ChainTrafficChoices, choiceHints, folderChoices, keptSecrets, linkLineOff, stepList, usedBy } from '../src/pages/traffic/chain-from-traffic';
import { useApiClientStore } from '../src/stores/api-client';
import { chainTabKey } from '../src/stores/chains';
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

describe('chain from traffic: hints and folders', () => {
  const reuse = (requestId: string, label: string) => ({ requestId, folder: 'shop', label });
  const secretLink = link('S', [2], true);

  it('tells what creating writes: new and reused requests, then where secrets go', () => {
    const cases: [string, Partial<ChainTrafficPlanDTO>, Set<string>, boolean, string[]][] = [
      ['one reused beside a new one', { rows: [row('login', 1, { reuse: reuse('r1', 'shop › Sign in') }), row('orders', 2)] }, new Set(), false,
        ['1 new request will be saved.', '“shop › Sign in” is taken from the collection and gets the capture rules it needs.']],
      ['two steps sending one reused request count it once', { rows: [row('a', 1, { reuse: reuse('r1', 'A') }), row('b', 2, { reuse: reuse('r1', 'A') })] }, new Set(), false,
        ['Every step uses a request of the collection.', '“A” is taken from the collection and gets the capture rules it needs.']],
      ['several reused beside new ones', { rows: [row('a', 1, { reuse: reuse('r1', 'A') }), row('b', 2, { reuse: reuse('r2', 'B') }), row('c', 3)] }, new Set(), false,
        ['1 new request will be saved.', '2 requests of the collection are reused and get the capture rules they need.']],
      ['several reused and nothing new', { rows: [row('a', 1, { reuse: reuse('r1', 'A') }), row('b', 2, { reuse: reuse('r2', 'B') })] }, new Set(), false,
        ['Every step uses a request of the collection.']],
      ['a linked secret and one an environment holds', { links: [secretLink], secrets: [{ step: 2, place: 'header', name: 'X-Key', variable: 'key', known: true }] }, new Set(), true,
        ['2 new requests will be saved.', 'Linked secret values pass between steps as run variables and aren’t written to any file.', '1 secret value is replaced by the environment variable that already holds it.']],
      ['a secret link switched off stays in the requests', { links: [secretLink] }, new Set(['S']), false,
        ['2 new requests will be saved.', '1 secret value stays in the request files as recorded: choose an environment to keep it out of them.']],
    ];
    for (const [what, extra, off, withEnvironment, texts] of cases) {
      expect(choiceHints(plan(extra), off, withEnvironment).map((h) => h.text), what).toEqual(texts);
    }
    const warned = choiceHints(plan({ links: [secretLink] }), new Set(['S']), false);
    expect(warned.map((h) => h.warning)).toEqual([false, true]);
    const sent = choiceHints(plan({ links: [secretLink], environment: 'Dev' }), new Set(['S']), true);
    expect(sent.at(-1)).toEqual({ text: '1 secret value goes to the “Dev” environment.', warning: false });
  });

  it('offers every folder of the tree, and the proposed one first when it is new', () => {
    const folder = (path: string, children: CollectionNodeDTO[] = []): CollectionNodeDTO =>
      ({ id: `folder:${path}`, kind: 'folder', name: path.split('/').at(-1)!, path, method: '', url: '', children }) as CollectionNodeDTO;
    const request = { id: 'r1', kind: 'request', name: 'Sign in', path: 'shop', method: 'POST', url: '', children: [] } as CollectionNodeDTO;
    const tree = [folder('shop', [request, folder('shop/orders')]), folder('admin')];
    expect(folderChoices(tree, 'shop/From traffic')).toEqual([
      { value: 'shop/From traffic', label: 'shop › From traffic — new folder' },
      { value: 'shop', label: 'shop' },
      { value: 'shop/orders', label: 'shop › orders' },
      { value: 'admin', label: 'admin' },
    ]);
    expect(folderChoices(tree, 'shop/orders').map((f) => f.value)).toEqual(['shop', 'shop/orders', 'admin']);
    // A folder the user chose from the tree survives a new plan; one the plan proposed follows it.
    const c = new ChainTrafficChoices(['login']);
    c.accept(c.ask().sequence, plan({ folder: 'From traffic' }), ['shop']);
    expect(c.folder).toBe('From traffic');
    c.folder = 'shop';
    c.accept(c.ask().sequence, plan({ folder: 'Other' }), ['shop']);
    expect(c.folder).toBe('shop');
  });

  it('sums up the created chain with its counts, in English and Russian', () => {
    const result = (extra: Partial<ChainTrafficResultDTO>): ChainTrafficResultDTO => ({
      chain: null, folder: '', exchanges: 3, steps: 2, links: 0, leftOut: 0, created: 2, reused: 0, updated: 0, environment: '', variables: [], kept: 0, problem: null, ...extra,
    });
    expect(createdNotice(result({ exchanges: 1, steps: 1 }))).toEqual({
      title: 'Chain created from 1 exchange.',
      text: '1 step. Each step expects the status code it got when recorded.',
    });
    expect(createdNotice(result({ links: 2, leftOut: 1, updated: 1, environment: 'Dev', variables: ['token', 'key'], kept: 3 })).text).toBe(
      '2 steps, 2 values passed on, 1 exchange left out. Each step expects the status code it got when recorded. 1 request of the collection got capture rules. ' +
        'Secret values went to the “Dev” environment: token, key. 3 secret values stay in the requests as recorded.',
    );
    setLanguage('ru');
    const ru = createdNotice(result({ exchanges: 5, steps: 22, links: 1, leftOut: 3 }));
    expect(ru.title).toBe('Цепочка создана из 5 обменов.');
    expect(ru.text).toMatch(/^22 шага, 1 значение передаётся дальше, 3 обмена не вошли\. /);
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

  it('creates into a folder chosen from the tree and opens the chain in a tab for its notice', async () => {
    const folder = { id: 'folder:shop', kind: 'folder', name: 'shop', path: 'shop', method: '', url: '', children: [] };
    const saved = { id: 'c1', name: 'orders', saveTo: 'run', auth: null, steps: [{ id: 's1', requestId: 'r1', pauseMs: 0, until: null, repeat: null, override: null, expect: [] }] };
    core.answer('ClientService', 'Tree', () => [folder]);
    core.answer('ClientService', 'Environments', () => [{ id: 'e1', name: 'Dev', variables: [] }]);
    core.answer('ClientService', 'ActiveEnvironment', () => 'e1');
    core.answer('ChainService', 'PlanFromTraffic', () => plan());
    core.answer('ChainService', 'CreateFromTraffic', () => ({ chain: saved, folder: 'shop', exchanges: 3, steps: 2, links: 1, leftOut: 1, created: 2, reused: 0, updated: 0, environment: 'Dev', variables: ['token'], kept: 0, problem: null }));
    core.answer('ChainService', 'Locate', () => 'shop');
    const dialog = mount(ChainFromTrafficDialog, { props: { exchangeIds: ['login', 'orders', 'logo'] }, attachTo: document.body });
    await settle();
    const select = document.body.querySelector<HTMLSelectElement>('select[aria-label="Save to folder"]')!;
    expect([...select.options].map((o) => o.textContent)).toEqual(['From traffic — new folder', 'shop']);
    expect(select.value).toBe('From traffic');
    select.value = 'shop';
    select.dispatchEvent(new Event('change'));
    document.body.querySelector<HTMLButtonElement>('.chain-traffic__create')!.click();
    await settle();
    const sent = core.calls.find((c) => c.method === 'CreateFromTraffic')!.args[0] as { folder: string; environmentId: string };
    expect(sent).toMatchObject({ folder: 'shop', environmentId: 'e1' });
    expect(dialog.emitted('created')).toEqual([['c1']]);
    const client = useApiClientStore();
    expect(client.activeKey).toBe(chainTabKey('c1'));
    expect(client.createdFromTraffic?.created.leftOut).toBe(1);
    expect(client.expandedFolders.has('folder:shop')).toBe(true);
    // New variables were written into an environment: the page reads them again.
    expect(core.count('ClientService', 'Environments')).toBe(2);
    dialog.unmount();
  });
});
