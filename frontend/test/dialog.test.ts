// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick, ref } from 'vue';

import en from '../../resources/l10n/en.json';
import { register } from '../src/l10n/catalog';
import RuvelDialog from '../src/ruvel/RuvelDialog.vue';
import RuvelNotice from '../src/ruvel/RuvelNotice.vue';
import RuvelQrCode from '../src/ruvel/RuvelQrCode.vue';
import { autoCloseDelay } from '../src/ruvel/notice-delay';

beforeAll(() => register({ en }));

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

describe('RuvelDialog with changes', () => {
  it('asks before Escape, its close button or a click beside it drop the changes', async () => {
    const closed = ref(0);
    const wrapper = mount(
      defineComponent(() => () => h(RuvelDialog, { title: 'Recording', dirty: true, onClose: () => closed.value++ }, () => h('input', { id: 'field' }))),
      { attachTo: document.body },
    );
    await settle();
    const question = () => [...document.querySelectorAll('[role="dialog"]')].find((d) => d.textContent?.includes('Discard your changes?'));
    const escape = () => document.activeElement!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));

    escape();
    await settle();
    expect(question()).toBeDefined();
    expect(document.activeElement?.textContent?.trim()).toBe('Keep editing');
    // Escape in the question goes back to the dialog, which keeps its changes.
    escape();
    await settle();
    expect(question()).toBeUndefined();
    expect(closed.value).toBe(0);

    (document.querySelector('.ruvel-dialog__close') as HTMLButtonElement).click();
    await settle();
    [...question()!.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Discard')!.click();
    await settle();
    expect(closed.value).toBe(1);

    (document.querySelector('.ruvel-dialog__overlay') as HTMLElement).dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    await settle();
    expect(question()).toBeDefined();
    wrapper.unmount();
  });
});

describe('RuvelNotice', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    ['a short text', 'Saved.', false, 5_000],
    ['with actions', 'Saved.', true, 8_000],
    ['20 words', Array(20).fill('word').join(' '), false, 7_400],
    ['at most 12 s', Array(100).fill('word').join(' '), true, 12_000],
  ])('stays %s for its time', (_name, text, actions, ms) => {
    expect(autoCloseDelay(text, actions)).toBe(ms);
  });

  it('closes an information notice by itself, not while pointed at, and never a warning', async () => {
    vi.useFakeTimers();
    const dismissed: string[] = [];
    const notice = (tone: string) =>
      mount(RuvelNotice, { props: { tone, onDismiss: () => dismissed.push(tone) } as never, slots: { default: 'Copied to the clipboard.' }, attachTo: document.body });
    const info = notice('info');
    const warning = notice('warning');
    await nextTick();
    info.element.dispatchEvent(new MouseEvent('mouseenter'));
    vi.advanceTimersByTime(3_000);
    info.element.dispatchEvent(new MouseEvent('mouseleave'));
    vi.advanceTimersByTime(4_900);
    expect(dismissed).toEqual([]);
    vi.advanceTimersByTime(200);
    expect(dismissed).toEqual(['info']);
    vi.advanceTimersByTime(20_000);
    expect(dismissed).toEqual(['info']);
    info.unmount();
    warning.unmount();
  });

  it('lists its items, and a success notice with items waits to be dismissed', async () => {
    vi.useFakeTimers();
    let dismissed = 0;
    const notice = mount(RuvelNotice, {
      props: { tone: 'success', items: ['a.json', 'b.json'], onDismiss: () => dismissed++ } as never,
      slots: { default: 'Imported with two files skipped.' },
      attachTo: document.body,
    });
    await nextTick();
    expect(notice.findAll('.ruvel-notice__items li').map((li) => li.text())).toEqual(['a.json', 'b.json']);
    vi.advanceTimersByTime(20_000);
    expect(dismissed).toBe(0);
    notice.unmount();
  });
});

describe('RuvelQrCode', () => {
  it('is 176 pixels square unless told', () => {
    const qr = mount(RuvelQrCode, { props: { text: 'http://192.168.1.5:8888/', label: 'Setup address' } });
    expect([qr.attributes('width'), qr.attributes('height')]).toEqual(['176', '176']);
  });
});
