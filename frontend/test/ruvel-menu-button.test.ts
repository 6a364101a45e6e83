// @vitest-environment happy-dom
import { DOMWrapper, mount } from '@vue/test-utils';
import { expect, it } from 'vitest';

import RuvelMenuButton from '../src/ruvel/RuvelMenuButton.vue';

it('arrow keys follow the shown order after the items changed while the menu was open', async () => {
  // A list that arrives while open (runs replacing "Loading…") keeps an entry it had before.
  const menu = mount(RuvelMenuButton, {
    props: { label: 'Actions', items: [{ key: '', label: 'Loading' }, { key: 'keep', label: 'Kept' }] },
    attachTo: document.body,
  });
  await menu.find('button').trigger('click');
  await menu.setProps({ items: [{ key: 'a', label: 'First' }, { key: 'b', label: 'Second' }, { key: 'keep', label: 'Kept' }] });
  const list = new DOMWrapper(document.querySelector<HTMLElement>('[role="menu"]')!);
  const shown = () => (document.activeElement as HTMLElement | null)?.textContent?.trim();
  (list.findAll('[role="menuitem"]')[0]!.element as HTMLElement).focus();
  await list.trigger('keydown', { key: 'ArrowDown' });
  expect(shown()).toBe('Second');
  await list.trigger('keydown', { key: 'ArrowDown' });
  expect(shown()).toBe('Kept');
  await list.trigger('keydown', { key: 'ArrowDown' });
  expect(shown()).toBe('First');
  menu.unmount();
});
