// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import CreateWorkspaceDialog from '../src/frame/components/CreateWorkspaceDialog.vue';
import { register, setLanguage } from '../src/l10n/catalog';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const plan = (parent: string, name: string, problem = '') => ({
  directory: { path: `${parent}/${name}`, display: `~/${name}` },
  parent: { path: parent, display: parent },
  problem,
  existing: false,
});

const flush = async () => {
  for (let i = 0; i < 5; i++) {
    await Promise.resolve();
    await nextTick();
  }
};

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  vi.useFakeTimers();
  setActivePinia(createPinia());
  setLanguage('en');
  core = new FakeCore().answer('WorkspaceService', 'DefaultLocation', () => ({ path: '/home/u/Dravo', display: '~/Dravo' }));
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('the create-workspace dialog', () => {
  it('asks one plan 140 ms after the last change and keeps only the newest answer', async () => {
    const slow = deferred<unknown>();
    core.answer('WorkspaceService', 'Plan', (parent, name) => (name === 'Old' ? slow.promise : plan(parent as string, name as string)));
    const wrapper = mount(CreateWorkspaceDialog, { attachTo: document.body });
    await flush();
    const input = document.querySelector<HTMLInputElement>('.create-workspace__name')!;
    const type = async (text: string) => {
      input.value = text;
      input.dispatchEvent(new Event('input'));
      await flush();
    };

    await type('O');
    vi.advanceTimersByTime(100);
    await type('Old');
    vi.advanceTimersByTime(139);
    await flush();
    expect(core.count('WorkspaceService', 'Plan')).toBe(0);
    vi.advanceTimersByTime(1);
    await flush();
    expect(core.calls.filter((c) => c.method === 'Plan').map((c) => c.args)).toEqual([['/home/u/Dravo', 'Old']]);

    // A newer name while the old plan is still out: the old answer is dropped when it comes.
    await type('New ');
    vi.advanceTimersByTime(140);
    await flush();
    slow.resolve(plan('/home/u/Dravo', 'Old', 'old problem'));
    await flush();
    const preview = document.querySelector('.create-workspace__preview')!.textContent!;
    expect(preview).toContain('Creates ~/New');
    expect(preview).not.toContain('old problem');
    // The trimmed name is what is planned.
    expect(core.calls.filter((c) => c.method === 'Plan').at(-1)!.args).toEqual(['/home/u/Dravo', 'New']);
    wrapper.unmount();
  });

  it('disables Create while the plan reports a problem', async () => {
    core.answer('WorkspaceService', 'Plan', (parent, name) => plan(parent as string, name as string, 'the folder is not empty'));
    const wrapper = mount(CreateWorkspaceDialog, { attachTo: document.body });
    await flush();
    const input = document.querySelector<HTMLInputElement>('.create-workspace__name')!;
    input.value = 'Busy';
    input.dispatchEvent(new Event('input'));
    await flush();
    vi.advanceTimersByTime(140);
    await flush();
    expect(document.querySelector('.create-workspace__preview')!.textContent).toContain('the folder is not empty');
    const create = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Create')!;
    expect(create.disabled).toBe(true);
    wrapper.unmount();
  });
});
