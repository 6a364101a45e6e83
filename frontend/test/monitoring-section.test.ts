// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { register, setLanguage } from '../src/l10n/catalog';
import MonitoringSection from '../src/pages/settings/MonitoringSection.vue';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const OPTIONS = ['1m', '3m', '6m', '1y', '2y', 'all'];
const flush = async () => {
  for (let i = 0; i < 6; i++) {
    await Promise.resolve();
    await nextTick();
  }
};

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  setLanguage('en');
  useWorkspaceStore().current = { id: 'w1', name: 'W', directory: '/w', displayDirectory: '~/w', createdAt: '', trusted: true };
  let current = '1y';
  core = new FakeCore()
    .answer('MonitoringService', 'HistoryRetention', () => ({ retention: current, default: '1y', options: OPTIONS }))
    .answer('MonitoringService', 'HistorySize', () => ({ bytes: 4096, bodyBytes: 1024, checks: 12, since: '2026-01-02T00:00:00Z' }))
    .answer('MonitoringService', 'SetRetention', (code) => {
      current = code as string;
      return { retention: current, default: '1y', options: OPTIONS };
    });
});
afterEach(() => (document.body.innerHTML = ''));

async function choose(code: string) {
  const select = document.querySelector('select')!;
  select.value = code;
  select.dispatchEvent(new Event('change'));
  await flush();
}

describe('the monitoring history section', () => {
  it('asks before a shorter period deletes checks, and saves on confirming', async () => {
    core.answer('MonitoringService', 'PlanRetention', (code) => ({
      current: '1y', retention: code, cutoff: '2026-11-27T00:00:00Z', checks: 7, bytes: 2048, shrinks: true,
    }));
    const wrapper = mount(MonitoringSection, { attachTo: document.body });
    await flush();
    await choose('1m');
    const dialog = document.querySelector('[role="dialog"]')!;
    expect(dialog.textContent).toContain('7 checks older than');
    expect(dialog.textContent).toContain('This frees 2.0\u00a0KB.');
    expect(dialog.textContent).toContain('Checks of the last 1 month stay.');
    expect(core.count('MonitoringService', 'SetRetention')).toBe(0);
    [...dialog.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Shorten history')!.click();
    await flush();
    expect(core.calls.filter((c) => c.method === 'SetRetention').map((c) => c.args)).toEqual([['1m']]);
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    wrapper.unmount();
  });

  it('saves at once when nothing would be deleted, and ignores the current period', async () => {
    core.answer('MonitoringService', 'PlanRetention', (code) => ({
      current: '1y', retention: code, cutoff: '', checks: 0, bytes: 0, shrinks: true,
    }));
    const wrapper = mount(MonitoringSection, { attachTo: document.body });
    await flush();
    await choose('1y');
    expect(core.count('MonitoringService', 'PlanRetention')).toBe(0);
    await choose('1m');
    expect(document.querySelector('[role="dialog"]')).toBeNull();
    expect(core.calls.filter((c) => c.method === 'SetRetention').map((c) => c.args)).toEqual([['1m']]);
    wrapper.unmount();
  });

  it('is not shown where the build has no monitoring', async () => {
    core = new FakeCore();
    const wrapper = mount(MonitoringSection, { attachTo: document.body });
    await flush();
    expect(wrapper.text()).toBe('');
    wrapper.unmount();
  });
});
