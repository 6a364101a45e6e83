// @vitest-environment happy-dom
import { DOMWrapper, mount } from '@vue/test-utils';
import { h } from 'vue';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

import en from '../../resources/l10n/en.json';
import { register } from '../src/l10n/catalog';

import RuvelButtonGroup from '../src/ruvel/RuvelButtonGroup.vue';
import RuvelChip from '../src/ruvel/RuvelChip.vue';
import RuvelChipToggleGroup from '../src/ruvel/RuvelChipToggleGroup.vue';
import RuvelDropZone from '../src/ruvel/RuvelDropZone.vue';
import RuvelSidebarSwitcher from '../src/ruvel/RuvelSidebarSwitcher.vue';
import RuvelSwatchPicker from '../src/ruvel/RuvelSwatchPicker.vue';
import RuvelSwatchToggleGroup from '../src/ruvel/RuvelSwatchToggleGroup.vue';
import { PALETTE } from '../src/ruvel/palette';

beforeAll(() => register({ en }));

afterEach(() => {
  document.body.innerHTML = '';
});

describe('RuvelChip', () => {
  it.each([
    [undefined, null],
    [false, 'false'],
    [true, 'true'],
    ['mixed' as const, 'mixed'],
  ])('pressed %s is aria-pressed %s', (pressed, attribute) => {
    const chip = mount(RuvelChip, { props: { pressed }, slots: { default: 'GET' } });
    expect(chip.attributes('aria-pressed') ?? null).toBe(attribute);
    expect(chip.attributes('type')).toBe('button');
  });
});

describe('RuvelChipToggleGroup', () => {
  const options = [
    { value: 500, label: '500' },
    { value: 502, label: '502', title: 'Bad gateway' },
    { value: 503, label: '503' },
  ];
  const group = (modelValue: number[], lastHint?: string) => mount(RuvelChipToggleGroup<number>, { props: { modelValue, options, label: 'Codes', lastHint } });
  const chips = (wrapper: ReturnType<typeof group>) => wrapper.findAll('button');

  it('is one named group whose chips show the chosen values', () => {
    const wrapper = group([502]);
    expect(wrapper.attributes('role')).toBe('group');
    expect(wrapper.attributes('aria-label')).toBe('Codes');
    expect(chips(wrapper).map((c) => c.attributes('aria-pressed'))).toEqual(['false', 'true', 'false']);
    expect(chips(wrapper)[1]!.attributes('title')).toBe('Bad gateway');
  });

  it.each([
    ['turns a chip on', [502], 0, 500, [502, 500]],
    ['turns a chip off', [500, 502], 0, 500, [502]],
    ['turns the last chip off without a hint', [503], 2, 503, []],
  ])('%s', async (_, model, at, toggled, next) => {
    const wrapper = group(model);
    await chips(wrapper)[at]!.trigger('click');
    expect(wrapper.emitted('toggle')).toEqual([[toggled]]);
    expect(wrapper.emitted('update:modelValue')).toEqual([[next]]);
  });

  it('keeps the last chip on when told why, and says why on it alone', async () => {
    const wrapper = group([502], 'Keep one code');
    const [off, last] = chips(wrapper);
    expect(last!.attributes('aria-disabled')).toBe('true');
    expect(last!.attributes('title')).toBe('Keep one code');
    expect(off!.attributes('aria-disabled')).toBeUndefined();
    await last!.trigger('click');
    expect(wrapper.emitted('toggle')).toBeUndefined();
    await off!.trigger('click');
    expect(wrapper.emitted('toggle')).toEqual([[500]]);
  });

  it('with two chosen, neither is locked', () => {
    const wrapper = group([500, 502], 'Keep one code');
    expect(chips(wrapper).map((c) => c.attributes('aria-disabled'))).toEqual([undefined, undefined, undefined]);
  });
});

describe('RuvelButtonGroup', () => {
  const options = [
    { value: 'ios', label: 'iPhone' },
    { value: 'android', label: 'Android' },
    { value: 'other', label: 'Other', disabled: true },
  ];
  const group = (modelValue: string) => mount(RuvelButtonGroup<string>, { props: { modelValue, options, label: 'Platform' } });

  it('presses the chosen button alone, each button its own tab stop', () => {
    const wrapper = group('android');
    expect(wrapper.attributes('role')).toBe('group');
    expect(wrapper.attributes('aria-label')).toBe('Platform');
    const buttons = wrapper.findAll('button');
    expect(buttons.map((b) => b.attributes('aria-pressed'))).toEqual(['false', 'true', 'false']);
    expect(buttons.map((b) => b.attributes('tabindex'))).toEqual([undefined, undefined, undefined]);
    expect(buttons[2]!.attributes('disabled')).toBeDefined();
  });

  it.each([
    ['another button chooses it', 0, [['ios']]],
    ['the pressed one again changes nothing', 1, undefined],
  ])('%s', async (_, at, emitted) => {
    const wrapper = group('android');
    await wrapper.findAll('button')[at]!.trigger('click');
    expect(wrapper.emitted('update:modelValue')).toEqual(emitted);
  });
});

describe('RuvelSwatchToggleGroup', () => {
  const colours = [
    { value: 'red', label: 'Red' },
    { value: 'blue', label: 'Blue' },
  ];

  it('puts the slot first and presses the chosen colours, each named and painted', async () => {
    const wrapper = mount(RuvelSwatchToggleGroup, { props: { modelValue: ['blue'], colours, label: 'Bookmark' }, slots: { default: '<button class="any">Any</button>' } });
    const buttons = wrapper.findAll('button');
    expect(buttons[0]!.classes()).toContain('any');
    expect(buttons.slice(1).map((b) => [b.attributes('aria-label'), b.attributes('aria-pressed')])).toEqual([
      ['Red', 'false'],
      ['Blue', 'true'],
    ]);
    expect(buttons[1]!.attributes('style')).toContain('--ruvel-swatch-colour: var(--ruvel-palette-red)');
    await buttons[2]!.trigger('click');
    await buttons[1]!.trigger('click');
    expect(wrapper.emitted('toggle')).toEqual([['blue'], ['red']]);
    expect(wrapper.emitted('update:modelValue')).toEqual([[[]], [['blue', 'red']]]);
  });
});

describe('RuvelSwatchPicker', () => {
  const picker = (props: Record<string, unknown>) => mount(RuvelSwatchPicker, { props: { modelValue: 'blue', label: 'Colour', ...props }, attachTo: document.body });
  const radios = (wrapper: ReturnType<typeof picker>) => wrapper.findAll('[role="radio"]');

  it('offers the whole palette by default, every colour named, the chosen one the only tab stop', () => {
    const wrapper = picker({});
    expect(wrapper.attributes('role')).toBe('radiogroup');
    expect(radios(wrapper)).toHaveLength(PALETTE.length);
    expect(radios(wrapper).every((r) => !r.attributes('aria-label')!.startsWith('ruvel.'))).toBe(true);
    expect(radios(wrapper).filter((r) => r.attributes('tabindex') === '0').map((r) => r.attributes('aria-label'))).toEqual(['Blue']);
    expect(radios(wrapper).filter((r) => r.attributes('aria-checked') === 'true')).toHaveLength(1);
  });

  it('marks used colours in look and name, and keeps them choosable', async () => {
    const wrapper = picker({ colours: ['red', 'blue'], used: ['red'] });
    const [red] = radios(wrapper);
    expect(red!.classes()).toContain('ruvel-swatch--used');
    expect(red!.attributes('aria-label')).toBe('Red, in use');
    await red!.trigger('click');
    expect(wrapper.emitted('update:modelValue')).toEqual([['red']]);
  });

  it('offers the automatic colour first as the empty value; a value of none of them leaves the first as tab stop', () => {
    const wrapper = picker({ colours: ['red', 'blue'], automatic: true, modelValue: 'teal' });
    expect(radios(wrapper).map((r) => r.attributes('aria-label'))).toEqual(['Automatic', 'Red', 'Blue']);
    expect(radios(wrapper).map((r) => r.attributes('tabindex'))).toEqual(['0', '-1', '-1']);
    expect(radios(wrapper).some((r) => r.attributes('aria-checked') === 'true')).toBe(false);
  });

  const colours = ['red', 'orange', 'amber', 'green', 'blue', 'violet', 'teal', 'sky', 'navy', 'plum'];
  it.each([
    // [keys pressed, from, digits, automatic, chosen]
    [['ArrowRight'], 'plum', false, false, 'red'],
    [['ArrowLeft'], 'red', false, false, 'plum'],
    [['ArrowDown', 'ArrowDown'], 'red', false, false, 'amber'],
    [['End'], 'amber', false, true, 'plum'],
    [['Home'], 'amber', false, true, ''],
    [['3'], 'red', true, false, 'amber'],
    [['9'], 'red', true, true, 'navy'],
    [['0'], 'red', true, true, ''],
  ])('%j from %s (digits %s, automatic %s) chooses %j', async (keys, from, digits, automatic, chosen) => {
    const wrapper = picker({ colours, modelValue: from, digits, automatic });
    for (const key of keys) {
      await wrapper.trigger('keydown', { key });
      const last = wrapper.emitted('update:modelValue')?.at(-1)?.[0];
      if (last !== undefined) await wrapper.setProps({ modelValue: last });
    }
    expect(wrapper.props('modelValue')).toBe(chosen);
    expect(document.activeElement?.getAttribute('aria-checked')).toBe('true');
  });

  it.each([
    ['a digit without digits', { key: '3' }, false],
    ['0 without the automatic colour', { key: '0' }, true],
    ['a digit with Ctrl', { key: '3', ctrlKey: true }, true],
  ])('%s chooses nothing', async (_, event, digits) => {
    const wrapper = picker({ colours, modelValue: 'red', digits });
    await wrapper.trigger('keydown', event);
    expect(wrapper.emitted('update:modelValue')).toBeUndefined();
  });

  it('shows its digit as the shortcut', () => {
    const wrapper = picker({ colours: ['red'], digits: true, automatic: true });
    expect(radios(wrapper).map((r) => [r.attributes('aria-keyshortcuts'), r.attributes('title')])).toEqual([
      ['0', 'Automatic (0)'],
      ['1', 'Red (1)'],
    ]);
  });
});

describe('RuvelDropZone', () => {
  const file = (name: string) => new File(['{}'], name);
  const files = [file('a.json'), file('b.json')];
  const carrying = (types: string[], dropped: File[] = []) => ({ dataTransfer: { types, files: dropped, dropEffect: 'none' } });
  const zone = (props: Record<string, unknown> = {}) =>
    mount(RuvelDropZone, { props, slots: { default: ({ over }: { over: boolean }) => h('section', { class: 'inner' }, over ? 'Drop it' : 'Drag here') } });

  it('is over while a drag of files is above it or its children, and not for other drags', async () => {
    const wrapper = zone();
    const inner = wrapper.find('.inner');
    await wrapper.trigger('dragenter', carrying(['text/plain']));
    expect(wrapper.classes()).not.toContain('ruvel-drop-zone--over');
    await wrapper.trigger('dragenter', carrying(['Files']));
    // Into a child: the child is entered before the zone is left.
    await inner.trigger('dragenter', carrying(['Files']));
    await wrapper.trigger('dragleave', carrying(['Files']));
    expect(wrapper.classes()).toContain('ruvel-drop-zone--over');
    expect(inner.text()).toBe('Drop it');
    await inner.trigger('dragleave', carrying(['Files']));
    expect(wrapper.classes()).not.toContain('ruvel-drop-zone--over');
    expect(inner.text()).toBe('Drag here');
  });

  it.each([
    ['one file: the first of several', {}, files, [[[files[0]]]]],
    ['multiple: all of them', { multiple: true }, files, [[files]]],
    ['disabled: none, the drop still taken', { disabled: true }, files, undefined],
    ['a drop without files: nothing', {}, [], undefined],
  ])('%s', async (_, props, dropped, emitted) => {
    const wrapper = zone(props);
    await wrapper.trigger('dragenter', carrying(['Files']));
    const event = new Event('drop', { cancelable: true });
    Object.assign(event, carrying(['Files'], dropped));
    wrapper.element.dispatchEvent(event);
    await wrapper.vm.$nextTick();
    expect(wrapper.emitted('files')).toEqual(emitted);
    expect(event.defaultPrevented).toBe(dropped.length > 0);
    expect(wrapper.classes()).not.toContain('ruvel-drop-zone--over');
  });

  it('tells the drag whether it may drop', async () => {
    for (const [disabled, effect] of [[false, 'copy'], [true, 'none']] as const) {
      const wrapper = zone({ disabled });
      const event = new Event('dragover', { cancelable: true });
      Object.assign(event, carrying(['Files']));
      wrapper.element.dispatchEvent(event);
      expect([event.defaultPrevented, (event as unknown as { dataTransfer: DataTransfer }).dataTransfer.dropEffect]).toEqual([true, effect]);
    }
  });
});

describe('RuvelSidebarSwitcher', () => {
  const items = [
    { key: 'rename', label: 'Rename' },
    { key: 'recent:/w/b', label: 'Billing', hint: '~/b', heading: 'Recent', separator: true },
  ];
  const switcher = (props: Record<string, unknown> = {}) =>
    mount(RuvelSidebarSwitcher, { props: { name: 'Shop', hint: 'Workspace', detail: '~/work/shop', items, ...props }, attachTo: document.body });

  it.each([
    [false, 'ShopWorkspace', 2],
    [true, '', 1],
  ])('collapsed %s shows %j and %i icons, named by what is open either way', (collapsed, text, icons) => {
    const wrapper = switcher({ collapsed });
    const trigger = wrapper.find('button[aria-haspopup="menu"]');
    expect(trigger.attributes('aria-label')).toBe('Shop');
    expect(trigger.text()).toBe(text);
    expect(trigger.findAll('svg')).toHaveLength(icons);
  });

  it('opens on its menu with the name, the detail and the failure, and hands on the choice', async () => {
    const wrapper = switcher({ error: 'Folder is gone' });
    await wrapper.find('button[aria-haspopup="menu"]').trigger('click');
    // The menu stands in the body, over everything.
    const menu = new DOMWrapper(document.querySelector<HTMLElement>('[role="menu"]')!);
    expect(menu.find('.ruvel-sidebar-switcher__current').text()).toBe('Shop~/work/shopFolder is gone');
    expect(menu.find('[role="alert"]').text()).toBe('Folder is gone');
    const entries = menu.findAll('[role="menuitem"]');
    expect(entries.map((e) => e.text())).toEqual(['Rename', 'Billing~/b']);
    await entries[1]!.trigger('click');
    expect(wrapper.emitted('select')).toEqual([['recent:/w/b']]);
    expect(document.querySelector('[role="menu"]')).toBeNull();
  });
});
