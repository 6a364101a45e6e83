// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';

import RuvelSplitter from '../src/ruvel/RuvelSplitter.vue';

const base = { label: 'Resize', value: 50, min: 20, max: 90 };

describe.each([
  { orientation: undefined, shown: 'vertical', back: 'ArrowLeft', forth: 'ArrowRight', across: ['ArrowUp', 'ArrowDown'], axis: 'clientX', other: 'clientY' },
  { orientation: 'horizontal', shown: 'horizontal', back: 'ArrowUp', forth: 'ArrowDown', across: ['ArrowLeft', 'ArrowRight'], axis: 'clientY', other: 'clientX' },
] as const)('a $shown splitter', ({ orientation, shown, back, forth, across, axis, other }) => {
  const make = () => mount(RuvelSplitter, { props: orientation ? { ...base, orientation } : base, attachTo: document.body });

  it('tells its orientation and follows the arrows of its own axis only', async () => {
    const splitter = make();
    expect(splitter.attributes('aria-orientation')).toBe(shown);
    for (const key of [back, forth, ...across, 'Enter']) await splitter.trigger('keydown', { key });
    expect(splitter.emitted('move')).toEqual([[-16], [16]]);
    expect(splitter.emitted('end')).toHaveLength(2);
    expect(splitter.emitted('reset')).toHaveLength(1);
    splitter.unmount();
  });

  it('reports a drag by its movement along the axis, then its end', async () => {
    const splitter = make();
    const el = splitter.element as HTMLElement;
    el.setPointerCapture = () => {};
    const pointer = (type: string, at: number, off: number) =>
      el.dispatchEvent(new PointerEvent(type, { button: 0, pointerId: 1, [axis]: at, [other]: off, bubbles: true }));
    pointer('pointerdown', 100, 0);
    pointer('pointermove', 130, 40);
    pointer('pointermove', 130, 90);
    pointer('pointermove', 110, 90);
    pointer('pointerup', 110, 90);
    pointer('pointermove', 200, 0);
    expect(splitter.emitted('move')).toEqual([[30], [-20]]);
    expect(splitter.emitted('end')).toHaveLength(1);
    splitter.unmount();
  });
});
