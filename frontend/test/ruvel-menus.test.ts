// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';

import RuvelMenuItem from '../src/ruvel/RuvelMenuItem.vue';
import RuvelTreeSearchField from '../src/ruvel/RuvelTreeSearchField.vue';

describe('RuvelMenuItem', () => {
  it.each([
    ['compact, by click', false, false, 'click', 1],
    ['compact, by Enter', false, false, 'keydown.enter', 1],
    ['compact, by Space', false, false, 'keydown.space', 1],
    ['compact, disabled', false, true, 'click', 0],
    ['compact, disabled, by Enter', false, true, 'keydown.enter', 0],
    ['detailed, by click', true, false, 'click', 1],
  ] as const)('%s', async (_, detailed, disabled, trigger, chosen) => {
    const item = mount(RuvelMenuItem, { props: { label: 'Rename', hint: 'F2', detailed, disabled } });
    await item.trigger(trigger);
    expect(item.emitted('choose')?.length ?? 0).toBe(chosen);
    expect(item.attributes('role')).toBe('menuitem');
  });

  it('shows the hint under the label when detailed, as the tooltip when compact', () => {
    const detailed = mount(RuvelMenuItem, { props: { label: 'Open', hint: '~/work/orders', detailed: true } });
    expect(detailed.find('.ruvel-menu-item__hint').text()).toBe('~/work/orders');
    const compact = mount(RuvelMenuItem, { props: { label: 'Open', hint: '~/work/orders', shortcut: 'Ctrl+O' } });
    expect(compact.find('.ruvel-menu-item__hint').exists()).toBe(false);
    expect(compact.attributes('title')).toBe('~/work/orders');
    expect(compact.find('.ruvel-menu-item__shortcut').text()).toBe('Ctrl+O');
    expect(mount(RuvelMenuItem, { props: { label: 'Off', disabled: true } }).attributes('tabindex')).toBeUndefined();
  });
});

describe('RuvelTreeSearchField', () => {
  const field = (status?: string) => mount(RuvelTreeSearchField, { props: { modelValue: 'pet', label: 'Find a request', status }, attrs: { class: 'tree__search' } });

  it('steps with the arrows, chooses with Enter and clears with Escape', async () => {
    const search = field('2 of 5');
    const input = search.find('input');
    await input.trigger('keydown', { key: 'ArrowDown' });
    await input.trigger('keydown', { key: 'ArrowUp' });
    await input.trigger('keydown', { key: 'Enter' });
    await input.trigger('keydown', { key: 'Enter', isComposing: true });
    expect(search.emitted('step')).toEqual([[1], [-1]]);
    expect(search.emitted('choose')).toHaveLength(1);
    await input.trigger('keydown', { key: 'Escape' });
    expect(search.emitted('update:modelValue')?.at(-1)).toEqual(['']);
    expect(search.emitted('cleared')).toHaveLength(1);
  });

  it('announces its status, and the class places the whole field', () => {
    const search = field('2 of 5');
    expect(search.classes()).toContain('tree__search');
    expect(search.find('input').attributes('aria-label')).toBe('Find a request');
    const status = search.find('.ruvel-tree-search-field__status');
    expect(status.text()).toBe('2 of 5');
    expect(status.attributes('aria-live')).toBe('polite');
    expect(field().find('.ruvel-tree-search-field__status').exists()).toBe(false);
  });
});
