// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';

import RuvelDialog from '../src/ruvel/RuvelDialog.vue';

const settle = async () => {
  await nextTick();
  await new Promise((resolve) => setTimeout(resolve, 0));
};

// A page with a button that opens a dialog of two fields.
const Host = defineComponent(() => {
  const open = ref(false);
  return () =>
    h('div', [
      h('button', { id: 'opener', onClick: () => (open.value = true) }, 'open'),
      open.value
        ? h(
            RuvelDialog,
            { title: 'Rename', initialFocus: '#second', onClose: () => (open.value = false) },
            () => [h('input', { id: 'first' }), h('input', { id: 'second' })],
          )
        : null,
    ]);
});

function tab(shift = false) {
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Tab', shiftKey: shift, bubbles: true, cancelable: true }));
}

describe('RuvelDialog', () => {
  it('takes focus, keeps Tab inside, closes on Escape and gives focus back', async () => {
    const wrapper = mount(Host, { attachTo: document.body });
    const opener = document.getElementById('opener') as HTMLButtonElement;
    opener.focus();
    opener.click();
    await settle();
    expect(document.activeElement?.id).toBe('second');

    // The trap wraps at both ends (happy-dom moves no focus on its own, so only wraps show).
    // Tab order: the close button, then the two fields.
    tab();
    expect(document.activeElement?.classList.contains('ruvel-dialog__close')).toBe(true);
    tab(true);
    expect(document.activeElement?.id).toBe('second');
    expect(document.querySelector('[role="dialog"]')?.getAttribute('aria-modal')).toBe('true');

    document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await settle();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(document.activeElement).toBe(opener);
    wrapper.unmount();
  });
});
