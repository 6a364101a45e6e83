// @vitest-environment happy-dom
// Without the program's window: downloads and the page's file chooser, for the core's one-time
// addresses only, with the page's own dialog when the browser would refuse the chooser.
import { mount } from '@vue/test-utils';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import BrowserFileChooser from '../src/frame/components/BrowserFileChooser.vue';
import { register } from '../src/l10n/catalog';
import { FakeCore } from './fake-core';

let core: FakeCore;

vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

beforeAll(() => register({ en }));

const ADDRESS = `/files/${'ab'.repeat(16)}`;
const settle = async () => {
  await nextTick();
  await new Promise((resolve) => setTimeout(resolve, 0));
};

describe('the page’s saves and opens without a window', () => {
  let fetched: { url: string; init: RequestInit }[];
  let active: boolean;
  let clicked: HTMLElement[];

  beforeEach(() => {
    core = new FakeCore();
    fetched = [];
    active = false;
    clicked = [];
    vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
      fetched.push({ url, init });
      return Promise.resolve(new Response(null, { status: 204 }));
    });
    Object.defineProperty(navigator, 'userActivation', { configurable: true, get: () => ({ isActive: active }) });
    // The browser's own reactions to a click are not the page's: only the click is kept.
    vi.spyOn(HTMLElement.prototype, 'click').mockImplementation(function (this: HTMLElement) {
      clicked.push(this);
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    document.body.innerHTML = '';
  });

  it('downloads the offered address under its name and ignores any other address', async () => {
    const wrapper = mount(BrowserFileChooser, { attachTo: document.body });
    for (const address of ['https://elsewhere.example/x', '/files/../index.html', '/files/AB', undefined]) {
      core.emit('shell:download', { address, fileName: 'x.html' });
      core.emit('shell:choose-file', { address });
    }
    await settle();
    expect(clicked).toEqual([]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();

    core.emit('shell:download', { address: ADDRESS, fileName: 'отчёт.html' });
    expect(clicked).toHaveLength(1);
    const anchor = clicked[0] as HTMLAnchorElement;
    expect(anchor.getAttribute('href')).toBe(ADDRESS);
    expect(anchor.download).toBe('отчёт.html');
    wrapper.unmount();
  });

  it('opens the chooser at once after a click, otherwise asks for the click in its dialog', async () => {
    const wrapper = mount(BrowserFileChooser, { attachTo: document.body });
    active = true;
    core.emit('shell:choose-file', { address: ADDRESS, title: 'Import' });
    await settle();
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    const input = clicked[0] as HTMLInputElement;
    expect(input.type).toBe('file');
    // The chosen file goes to the address with its name.
    const file = new File(['{"a":1}'], 'коллекция.json');
    Object.defineProperty(input, 'files', { value: [file] });
    input.dispatchEvent(new Event('change'));
    await settle();
    expect(fetched).toHaveLength(1);
    expect(fetched[0].url).toBe(ADDRESS);
    expect(fetched[0].init.method).toBe('POST');
    expect(fetched[0].init.body).toBe(file);
    expect((fetched[0].init.headers as Record<string, string>)['X-File-Name']).toBe(encodeURIComponent('коллекция.json'));

    // Long after the click: the page's dialog, whose Cancel tells the core.
    active = false;
    core.emit('shell:choose-file', { address: ADDRESS, title: 'Import' });
    await settle();
    expect(document.querySelector('.ruvel-dialog__title')?.textContent).toBe('Import');
    const buttons = [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] footer button')];
    expect(buttons.map((b) => b.textContent?.trim())).toEqual(['Cancel', 'Choose file…']);
    buttons[0].dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await settle();
    expect(fetched[1]).toEqual({ url: ADDRESS, init: { method: 'DELETE' } });
    expect(document.querySelector('[role="dialog"]')).toBeNull();

    // Its button opens the chooser; a cancelled chooser is told the same way.
    core.emit('shell:choose-file', { address: ADDRESS });
    await settle();
    expect(document.querySelector('.ruvel-dialog__title')?.textContent).toBe('Choose a file');
    document.querySelector<HTMLButtonElement>('.browser-file__choose')!.dispatchEvent(new MouseEvent('click', { bubbles: true }));
    await settle();
    const second = clicked.at(-1) as HTMLInputElement;
    expect(second.type).toBe('file');
    second.dispatchEvent(new Event('cancel'));
    await settle();
    expect(fetched[2]).toEqual({ url: ADDRESS, init: { method: 'DELETE' } });
    wrapper.unmount();
  });
});
