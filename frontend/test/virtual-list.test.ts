// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { h, nextTick } from 'vue';

import RuvelVirtualList from '../src/ruvel/RuvelVirtualList.vue';

const ROW = 28;
const VIEW = 280; // ten rows
const POOL = VIEW / ROW + 1 + 2 * 8;

let clientHeight: PropertyDescriptor | undefined;
beforeEach(() => {
  clientHeight = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'clientHeight');
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => VIEW });
});
afterEach(() => {
  if (clientHeight) Object.defineProperty(HTMLElement.prototype, 'clientHeight', clientHeight);
});

function list(count: number, keep = -1) {
  const items = Array.from({ length: count }, (_, i) => ({ id: `r${i}` }));
  return mount(RuvelVirtualList, {
    props: { items, itemKey: (r: unknown) => (r as { id: string }).id, rowHeight: ROW, keep },
    slots: { default: ({ item }: { item: unknown }) => h('span', { class: 'cell' }, (item as { id: string }).id) },
    attachTo: document.body,
  });
}

async function scrollTo(wrapper: ReturnType<typeof list>, top: number) {
  const el = wrapper.element as HTMLElement;
  el.scrollTop = top;
  await wrapper.trigger('scroll');
  await nextTick();
}

const shown = (wrapper: ReturnType<typeof list>) => wrapper.findAll('.cell').map((c) => c.text());

describe('virtual list', () => {
  it('reuses the same row elements wherever it is scrolled', async () => {
    const wrapper = list(5000);
    await nextTick();
    await scrollTo(wrapper, 50 * ROW);
    const elements = new Set(wrapper.findAll('.ruvel-virtual__row').map((r) => r.element));
    expect(elements.size).toBe(POOL);
    // Screens at a time, views not aligned to a row, jumps, the end and back to the top.
    for (const top of [VIEW, 2 * VIEW, 3 * VIEW + 14, 100 * ROW + 3, 4990 * ROW, 5000 * ROW, 1234 * ROW + 27, 0]) {
      await scrollTo(wrapper, top);
      const rows = wrapper.findAll('.ruvel-virtual__row').map((r) => r.element);
      expect(rows.length).toBe(POOL);
      expect(rows.every((r) => elements.has(r))).toBe(true);
      // The rows partly in view are rendered, whatever the window's overscan.
      const firstInView = Math.floor(Math.min(top, 5000 * ROW - VIEW) / ROW);
      const ids = new Set(shown(wrapper));
      for (let i = firstInView; i < Math.min(5000, firstInView + VIEW / ROW + 1); i++) expect(ids.has(`r${i}`)).toBe(true);
    }
    wrapper.unmount();
  });

  it('keeps the kept row on its own element while scrolled out of the window, and the window whole', async () => {
    const wrapper = list(5000, 3);
    await nextTick();
    const kept = wrapper.findAll('.cell').find((c) => c.text() === 'r3')!.element;
    for (const top of [100 * ROW, (3 + POOL) * ROW, 4990 * ROW, 0]) {
      await scrollTo(wrapper, top);
      expect(wrapper.findAll('.cell').find((c) => c.text() === 'r3')?.element).toBe(kept);
      const firstInView = Math.floor(Math.min(top, 5000 * ROW - VIEW) / ROW);
      const ids = new Set(shown(wrapper));
      for (let i = firstInView; i < firstInView + VIEW / ROW; i++) expect(ids.has(`r${i}`)).toBe(true);
    }
    wrapper.unmount();
  });

  it('renders every row of a list shorter than its window', async () => {
    const wrapper = list(5);
    await nextTick();
    expect(shown(wrapper)).toEqual(['r0', 'r1', 'r2', 'r3', 'r4']);
    wrapper.unmount();
  });
});
