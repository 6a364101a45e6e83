// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { CallFailure } from '../src/bridge/transport';
import type { Command } from '../src/frame/commands';
import NotificationWorkspaceDialog from '../src/frame/components/NotificationWorkspaceDialog.vue';
import { rememberWorkspace } from '../src/frame/storage';
import { register, setLanguage } from '../src/l10n/catalog';
import { registerTargetShower, useNotificationTargetStore, type Target } from '../src/stores/notification-target';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const W = 'WorkspaceService';
const dto = (id: string, name: string) => ({ id, name, directory: `/w/${name}`, displayDirectory: `~/w/${name}`, createdAt: '', trusted: true });
const monitorCommand = (extra: Partial<Command> = {}): Command => ({ name: 'monitoring.open-monitor', monitorId: 'm1', stand: 'e1', workspaceId: 'ws-b', ...extra });

const flush = async () => {
  for (let i = 0; i < 12; i++) {
    await Promise.resolve();
    await nextTick();
  }
};
const dialog = () => document.querySelector('[role="dialog"]');
const buttons = () => [...document.querySelectorAll<HTMLButtonElement>('.ruvel-dialog__footer button, [role="dialog"] footer button')];
const button = (text: string) => buttons().find((b) => b.textContent!.trim() === text)!;

let shown: Target[];
let wentToMonitoring: number;
let stopShower: () => void;

async function showRequest(command: Command) {
  const store = useNotificationTargetStore();
  store.request(command, () => wentToMonitoring++);
  const wrapper = mount({ components: { NotificationWorkspaceDialog }, setup: () => ({ store }), template: '<NotificationWorkspaceDialog v-if="store.pending" />' }, { attachTo: document.body });
  await flush();
  return { store, wrapper };
}

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  setLanguage('en');
  core = new FakeCore().answer(W, 'Recent', () => []);
  useWorkspaceStore().current = dto('ws-a', 'Shop');
  shown = [];
  wentToMonitoring = 0;
  stopShower = registerTargetShower((target) => shown.push(target));
});
afterEach(() => {
  stopShower();
  document.body.innerHTML = '';
});

describe('the notification-workspace dialog', () => {
  it('shows nothing for the open workspace: the item is shown at once', async () => {
    await showRequest(monitorCommand({ workspaceId: 'ws-a' }));
    expect(dialog()).toBeNull();
    expect(shown).toEqual([{ kind: 'monitor', monitorId: 'm1', stand: 'e1' }]);
    expect(wentToMonitoring).toBe(1);
  });

  it('offers to open a known workspace, opens its folder and then shows the item', async () => {
    rememberWorkspace({ id: 'ws-b', name: 'Payments', directory: '/w/Payments' });
    const opening = deferred<unknown>();
    core.answer(W, 'Open', () => opening.promise);
    const { store } = await showRequest(monitorCommand());
    expect(dialog()!.textContent).toContain('Open workspace “Payments”?');
    expect(dialog()!.textContent).toContain('This monitor belongs to another workspace.');
    // The main choice has the focus.
    expect(document.activeElement?.textContent?.trim()).toBe('Open workspace');

    button('Open workspace').click();
    await flush();
    // A switch in progress: neither choice can be taken again, and cancelling keeps the request.
    expect(button('Cancel').disabled).toBe(true);
    store.cancel();
    expect(store.pending).not.toBeNull();
    opening.resolve(dto('ws-b', 'Payments'));
    await flush();
    expect(core.calls.filter((c) => c.method === 'Open').map((c) => c.args)).toEqual([['/w/Payments']]);
    expect(dialog()).toBeNull();
    expect(shown).toEqual([{ kind: 'monitor', monitorId: 'm1', stand: 'e1' }]);
    expect(wentToMonitoring).toBe(1);
  });

  it('cancelling drops the request and opens nothing', async () => {
    await showRequest(monitorCommand({ workspaceName: 'Payments', directory: '/w/Payments' }));
    button('Cancel').click();
    await flush();
    expect(dialog()).toBeNull();
    expect(core.count(W, 'Open')).toBe(0);
    expect(shown).toEqual([]);
  });

  it('asks for the folder of a workspace it does not know', async () => {
    core.answer(W, 'ChooseDirectory', () => '/elsewhere/Payments').answer(W, 'Open', () => dto('ws-b', 'Payments'));
    await showRequest({ name: 'monitoring.open-cert-set', certSetId: 'c1', workspaceId: 'ws-b' });
    expect(dialog()!.textContent).toContain('Open another workspace?');
    expect(dialog()!.textContent).toContain('This certificate set belongs to a workspace this computer doesn’t know.');
    button('Choose folder…').click();
    await flush();
    expect(core.calls.filter((c) => c.method === 'Open').map((c) => c.args)).toEqual([['/elsewhere/Payments']]);
    expect(shown).toEqual([{ kind: 'cert-set', certSetId: 'c1' }]);
  });

  it('a folder that is gone turns into the folder-missing form, which asks for the folder', async () => {
    core.answer(W, 'Open', () => {
      throw new CallFailure('the folder /w/Payments does not exist', { errorCode: 'folder-missing' });
    });
    const { store } = await showRequest(monitorCommand({ workspaceName: 'Payments', directory: '/w/Payments' }));
    button('Open workspace').click();
    await flush();
    expect(dialog()!.textContent).toContain('Workspace folder not found');
    expect(dialog()!.querySelector('.notification-workspace__path')!.textContent).toBe('/w/Payments');
    expect(dialog()!.textContent).toContain('The workspace with this monitor is no longer in this folder.');
    // The failure became the dialog's form, not an error left behind in the workspace state.
    expect(useWorkspaceStore().error).toBe('');
    expect(store.pending?.missingFolder).toBe('/w/Payments');

    // A cancelled folder choice keeps the dialog as it was.
    core.answer(W, 'ChooseDirectory', () => '');
    button('Choose folder…').click();
    await flush();
    expect(dialog()!.textContent).toContain('Workspace folder not found');
    expect(core.count(W, 'Open')).toBe(1);
  });

  it('any other failure shows in the dialog, which stays open', async () => {
    core.answer(W, 'Open', () => {
      throw new CallFailure('the workspace is locked by another program');
    });
    await showRequest(monitorCommand({ workspaceName: 'Payments', directory: '/w/Payments' }));
    button('Open workspace').click();
    await flush();
    expect(dialog()!.textContent).toContain('The workspace is locked by another program');
    expect(dialog()!.textContent).toContain('Open workspace “Payments”?');
    expect(useWorkspaceStore().error).toBe('');
  });

  it('speaks Russian', async () => {
    setLanguage('ru');
    await showRequest(monitorCommand({ workspaceName: 'Платежи', directory: '/w/p' }));
    expect(dialog()!.textContent).toContain('Открыть рабочее пространство «Платежи»?');
    expect(button('Открыть пространство')).toBeTruthy();
  });
});
