// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, describe, expect, it } from 'vitest';

import en from '../../resources/l10n/en.json';
import type { CollectionNodeDTO } from '../src/bridge/clients/client';
import { register, setLanguage } from '../src/l10n/catalog';
import RequestLinkDialog from '../src/pages/notes/RequestLinkDialog.vue';
import { useApiClientStore } from '../src/stores/api-client';

const request = (id: string, name: string): CollectionNodeDTO => ({ id, kind: 'request', name, path: name, method: 'GET', url: '', children: [] });

beforeAll(() => {
  register({ en });
  setLanguage('en');
});

describe('the request link picker', () => {
  function picker() {
    setActivePinia(createPinia());
    useApiClientStore().tree = [request('a', 'Orders'), request('b', 'Order lines'), request('c', 'Health')];
    const wrapper = mount(RequestLinkDialog, { global: { stubs: { RuvelDialog: { template: '<div><slot /></div>' } } } });
    const input = wrapper.find('input');
    const key = (name: string) => input.trigger('keydown', { key: name });
    const picked = () => (wrapper.emitted('pick') ?? []).map(([r]) => (r as { id: string }).id);
    const active = () => wrapper.find('[aria-selected="true"]').attributes('id');
    return { wrapper, input, key, picked, active };
  }

  it('takes the first row on Enter, the one the arrows reach otherwise, and starts over when the filter changes', async () => {
    const p = picker();
    expect(p.active()).toBe('request-link-a');
    await p.key('ArrowDown');
    await p.key('ArrowDown');
    await p.key('ArrowDown');
    expect(p.input.attributes('aria-activedescendant')).toBe('request-link-c');
    await p.input.setValue('order');
    expect(p.active()).toBe('request-link-a');
    await p.key('ArrowDown');
    await p.key('Enter');
    expect(p.picked()).toEqual(['b']);
  });

  it('picks nothing on Enter while an input method composes, or when nothing is listed', async () => {
    const p = picker();
    await p.input.trigger('keydown', { key: 'Enter', isComposing: true });
    await p.input.setValue('nothing like it');
    await p.key('Enter');
    expect(p.picked()).toEqual([]);
  });
});
