// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';

import RuvelButtonGroup from '../src/ruvel/RuvelButtonGroup.vue';
import RuvelChip from '../src/ruvel/RuvelChip.vue';
import RuvelChipToggleGroup from '../src/ruvel/RuvelChipToggleGroup.vue';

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
