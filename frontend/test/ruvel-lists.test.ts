// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';

import en from '../../resources/l10n/en.json';
import { register } from '../src/l10n/catalog';
import RuvelRowAction from '../src/ruvel/RuvelRowAction.vue';
import { latest } from '../src/ruvel/latest';
import { rovingStep, useRovingList } from '../src/ruvel/roving-list';
import { useSuggestions } from '../src/ruvel/suggestions';

const key = (name: string, extra: Partial<KeyboardEvent> = {}) => ({ key: name, altKey: false, ctrlKey: false, metaKey: false, ...extra });

describe('rovingStep', () => {
  it.each([
    ['ArrowDown', 0, 3, 1],
    ['ArrowDown', 2, 3, 2],
    ['ArrowUp', 0, 3, 0],
    ['ArrowUp', 2, 3, 1],
    ['ArrowDown', -1, 3, 0],
    ['ArrowUp', -1, 3, 2],
    ['Home', 2, 3, 0],
    ['End', 0, 3, 2],
    ['ArrowDown', 0, 0, null],
    ['ArrowRight', 0, 3, null],
    ['a', 0, 3, null],
  ] as const)('%s from %i of %i rows goes to %s', (name, at, count, to) => {
    expect(rovingStep(key(name), at, count)).toBe(to);
  });

  it('leaves modified keys to the page and follows a horizontal list', () => {
    expect(rovingStep(key('ArrowDown', { altKey: true }), 0, 3)).toBeNull();
    expect(rovingStep(key('End', { ctrlKey: true }), 0, 3)).toBeNull();
    expect(rovingStep(key('ArrowRight'), 0, 3, 'horizontal')).toBe(1);
    expect(rovingStep(key('ArrowDown'), 0, 3, 'horizontal')).toBeNull();
  });
});

describe('useRovingList', () => {
  function host(initial: string[], selected = '') {
    const rows = ref(initial);
    const moved: string[] = [];
    const reordered: [string, number][] = [];
    const Host = defineComponent({
      setup() {
        const roving = useRovingList({
          keys: () => rows.value,
          selected: () => selected,
          moved: (k) => void moved.push(k),
          reorder: (k, to) => void reordered.push([k, to]),
        });
        return () => h('ul', rows.value.map((r) => h('li', { key: r, ...roving.row(r) }, r)));
      },
    });
    const wrapper = mount(Host, { attachTo: document.body });
    const item = (name: string) => wrapper.findAll('li').find((l) => l.text() === name)!;
    const focused = () => (document.activeElement === document.body ? undefined : document.activeElement?.textContent);
    const tabStops = () => wrapper.findAll('li').filter((l) => l.attributes('tabindex') === '0').map((l) => l.text());
    return { rows, moved, reordered, wrapper, item, focused, tabStops };
  }
  const settle = async () => {
    for (let i = 0; i < 4; i++) await nextTick();
  };

  it('has one tab stop, the selected row until another is focused', async () => {
    const { tabStops, item, wrapper } = host(['a', 'b', 'c'], 'b');
    expect(tabStops()).toEqual(['b']);
    (item('c').element as HTMLElement).focus();
    await nextTick();
    expect(tabStops()).toEqual(['c']);
    wrapper.unmount();
  });

  it('moves with the arrows, Home and End, clamped at the ends', async () => {
    const { item, focused, moved, wrapper } = host(['a', 'b', 'c']);
    (item('a').element as HTMLElement).focus();
    for (const [name, expected] of [
      ['ArrowUp', 'a'],
      ['ArrowDown', 'b'],
      ['End', 'c'],
      ['ArrowDown', 'c'],
      ['Home', 'a'],
    ] as const) {
      await item(focused()!).trigger('keydown', { key: name });
      await settle();
      expect(focused(), name).toBe(expected);
    }
    expect(moved).toEqual(['a', 'b', 'c', 'c', 'a']);
    wrapper.unmount();
  });

  it('reorders with Alt and the arrows, not past the ends', async () => {
    const { item, reordered, focused, wrapper } = host(['a', 'b', 'c']);
    (item('b').element as HTMLElement).focus();
    await item('b').trigger('keydown', { key: 'ArrowUp', altKey: true });
    await item('a').trigger('keydown', { key: 'ArrowUp', altKey: true });
    await item('c').trigger('keydown', { key: 'ArrowDown', altKey: true });
    expect(reordered).toEqual([['b', 0]]);
    expect(focused()).toBe('b');
    wrapper.unmount();
  });

  it.each([
    ['a middle row', ['a', 'b', 'c'], 'b', ['a', 'c'], 'c'],
    ['the last row', ['a', 'b', 'c'], 'c', ['a', 'b'], 'b'],
    ['the only row', ['a'], 'a', [], undefined],
  ] as const)('keeps the focus when %s disappears', async (_, before, gone, after, heir) => {
    const { rows, item, focused, tabStops, wrapper } = host([...before]);
    (item(gone).element as HTMLElement).focus();
    await nextTick();
    rows.value = [...after];
    await settle();
    expect(focused()).toBe(heir);
    expect(tabStops()).toEqual(heir ? [heir] : []);
    wrapper.unmount();
  });
});

describe('useSuggestions', () => {
  function box(list: string[], options: { tab?: 'take' | 'close' | 'ignore'; always?: boolean } = {}) {
    const items = ref(list);
    const taken: string[] = [];
    const s = useSuggestions(() => items.value, { take: (i) => void taken.push(i), ...options });
    const press = (name: string, extra: Partial<KeyboardEventInit> = {}) => s.onKeydown(new KeyboardEvent('keydown', { key: name, cancelable: true, ...extra }));
    return { s, items, taken, press };
  }

  it.each([
    [['ArrowDown'], 0],
    [['ArrowDown', 'ArrowDown'], 1],
    [['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown'], 2],
    [['ArrowDown', 'ArrowUp'], 0],
    [['ArrowDown', 'ArrowDown', 'ArrowUp', 'ArrowUp', 'ArrowUp'], 0],
  ])('clamps at both ends: %j ends on %i', (keys, at) => {
    const { s, press } = box(['a', 'b', 'c']);
    for (const k of keys) press(k);
    expect(s.index.value).toBe(at);
  });

  it('opens on an arrow, takes with Enter, closes with Escape', () => {
    const { s, press, taken } = box(['a', 'b']);
    expect(press('Enter')).toBe(false);
    press('ArrowUp');
    expect(s.open.value).toBe(true);
    press('ArrowDown');
    expect(press('Enter', { ctrlKey: true })).toBe(false);
    press('Enter');
    expect(taken).toEqual(['b']);
    expect(s.open.value).toBe(false);
    press('ArrowDown');
    expect(press('Escape')).toBe(true);
    expect(s.open.value).toBe(false);
    expect(press('Escape')).toBe(false);
  });

  it('keeps the active index inside a list that shrank, and never opens an empty one', () => {
    const { s, items, press } = box(['a', 'b', 'c'], { always: true });
    s.point(2);
    items.value = ['a'];
    expect(s.active.value).toBe('a');
    items.value = [];
    expect(s.open.value).toBe(false);
    expect(press('ArrowDown')).toBe(false);
  });

  it.each([
    ['take', ['a'], false],
    ['close', [], false],
    ['ignore', [], true],
  ] as const)('Tab with tab "%s"', (tab, taken, stillOpen) => {
    const b = box(['a'], { tab });
    b.s.show();
    b.press('Tab');
    expect(b.taken).toEqual(taken);
    expect(b.s.open.value).toBe(stillOpen);
  });
});

describe('latest', () => {
  it('keeps only the answer of the last load started', async () => {
    const loads = latest();
    const first = loads();
    expect(first()).toBe(true);
    const second = loads();
    expect([first(), second()]).toEqual([false, true]);
    loads.drop();
    expect(second()).toBe(false);
    const other = latest();
    const third = loads();
    other();
    expect(third()).toBe(true);
  });

  it('drops an answer that comes back after a later one', async () => {
    const loads = latest();
    const shown: string[] = [];
    const load = async (answer: string, delay: number) => {
      const current = loads();
      await new Promise((r) => setTimeout(r, delay));
      if (current()) shown.push(answer);
    };
    await Promise.all([load('slow', 20), load('fast', 1)]);
    expect(shown).toEqual(['fast']);
  });

  it('peeks without outdating the load in flight, and gives way to the next load or a drop', () => {
    const loads = latest();
    const load = loads();
    const action = loads.peek();
    expect([load(), action()]).toEqual([true, true]);
    const next = loads();
    expect([load(), action(), next()]).toEqual([false, false, true]);
    const again = loads.peek();
    loads.drop();
    expect([again(), next()]).toEqual([false, false]);
  });
});

describe('RuvelRowAction', () => {
  register({ en });
  it.each([
    ['', 'Remove', undefined],
    ['Ctrl+D', 'Remove (Ctrl+D)', 'Ctrl+D'],
  ])('with shortcut "%s" its tooltip is "%s"', (shortcut, title, keys) => {
    const button = mount(RuvelRowAction, { props: { icon: 'trash', label: 'Remove', shortcut } });
    expect(button.attributes('aria-label')).toBe('Remove');
    expect(button.attributes('title')).toBe(title);
    expect(button.attributes('aria-keyshortcuts')).toBe(keys);
    expect(button.find('svg').exists()).toBe(true);
  });
});
