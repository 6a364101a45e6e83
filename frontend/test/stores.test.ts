import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { BridgeError, failureOf, failureTitle } from '../src/bridge/errors';
import { CallFailure } from '../src/bridge/transport';
import { handleCommand, type CommandContext } from '../src/frame/commands';
import { filesChanged, onFilesChanged } from '../src/frame/reloads';
import { KNOWN_WORKSPACES_KEY, knownWorkspaces, rememberWorkspace } from '../src/frame/storage';
import { windowTitle } from '../src/frame/title';
import { language, register, setLanguage } from '../src/l10n/catalog';
import { registerTargetShower, useNotificationTargetStore } from '../src/stores/notification-target';
import { useSettingsStore } from '../src/stores/settings';
import { useStatisticsStore } from '../src/stores/statistics';
import { useUpdatesStore } from '../src/stores/updates';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore, deferred } from './fake-core';

// The transport module keeps one installed instance; each test swaps the core behind it.
let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const workspace = (id: string, name = id) => ({
  id,
  name,
  directory: `/w/${id}`,
  displayDirectory: `~/w/${id}`,
  createdAt: '2026-01-01T00:00:00Z',
  trusted: true,
});

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  setLanguage('en');
});

describe('BridgeError', () => {
  it.each([
    ['a message', new CallFailure('the folder is missing', { errorCode: 'folder-missing' }), 'The folder is missing', 'folder-missing'],
    ['word = value stays', new CallFailure('port = 70000 is outside', {}), 'port = 70000 is outside', ''],
    ['no message', new CallFailure(''), 'The app core didn’t respond to the request', ''],
    ['canceled', new CallFailure('call canceled', undefined, true), 'Call canceled', 'call-canceled'],
    ['a code that is not text', new CallFailure('x', { errorCode: 7 }), 'X', ''],
  ])('%s', async (_what, failure, message, code) => {
    core.answer('SettingsService', 'Get', () => {
      throw failure;
    });
    const settings = useSettingsStore();
    await settings.load();
    expect(settings.error).toBe(message);
    const error = await import('../src/bridge/clients/settings').then((m) => m.settingsClient.get().catch((e: unknown) => e));
    expect(error).toBeInstanceOf(BridgeError);
    expect(error).toMatchObject({ message, code, operation: 'reading settings' });
    expect(failureTitle(failureOf(error))).toBe('Couldn’t finish reading settings.');
  });

  it('renders the operation label in the language of the moment of the call', async () => {
    setLanguage('ru');
    core.answer('SettingsService', 'Get', () => {
      throw new CallFailure('нет');
    });
    const { settingsClient } = await import('../src/bridge/clients/settings');
    const error = (await settingsClient.get().catch((e: unknown) => e)) as BridgeError;
    setLanguage('en');
    expect(error.operation).toBe('чтение настроек');
    expect(failureTitle({ message: '', operation: '', code: '' })).toBe('Couldn’t finish the action.');
  });
});

describe('workspace state', () => {
  it('runs one open at a time: a second request returns false without a call', async () => {
    const pending = deferred<unknown>();
    core.answer('WorkspaceService', 'Open', () => pending.promise).answer('WorkspaceService', 'Recent', () => null);
    const store = useWorkspaceStore();
    const first = store.open('/w/a');
    expect(store.busy).toBe(true);
    expect(await store.open('/w/b')).toBe(false);
    expect(await store.create('/w', 'c')).toBe(false);
    expect(core.count('WorkspaceService', 'Open')).toBe(1);
    pending.resolve(workspace('a'));
    expect(await first).toBe(true);
    expect(store.current?.id).toBe('a');
    expect(store.busy).toBe(false);
    expect(store.recent).toEqual([]);
  });

  it('a failed open keeps the message and code and still reloads the recent list', async () => {
    const recent = [{ directory: '/gone', displayDirectory: '/gone', name: 'Gone', openedAt: '', available: false }];
    core
      .answer('WorkspaceService', 'Open', () => {
        throw new CallFailure('folder not found', { errorCode: 'folder-missing' });
      })
      .answer('WorkspaceService', 'Recent', () => recent);
    const store = useWorkspaceStore();
    const hook = vi.fn();
    store.beforeSwitch(hook);
    expect(await store.open('/gone')).toBe(false);
    expect(hook).toHaveBeenCalledOnce();
    expect(store).toMatchObject({ error: 'Folder not found', errorCode: 'folder-missing', errorOperation: 'opening the workspace' });
    expect(store.recent).toEqual(recent);
  });

  it('drops a stale answer: a load that ends after an event keeps the event', async () => {
    const slow = deferred<unknown>();
    core.answer('WorkspaceService', 'Current', () => slow.promise).answer('WorkspaceService', 'Recent', () => []);
    const store = useWorkspaceStore();
    store.subscribe();
    const loading = store.load();
    core.emit('workspace:opened', workspace('new'));
    slow.resolve(workspace('old'));
    await loading;
    expect(store.current?.id).toBe('new');
    expect(store.ready).toBe(true);
    core.emit('workspace:closed');
    expect(store.current).toBeNull();
  });

  it('the other recent workspaces leave out the open one; opening a folder that was not chosen does nothing', async () => {
    core
      .answer('WorkspaceService', 'Current', () => workspace('a'))
      .answer('WorkspaceService', 'Recent', () => [
        { directory: '/w/a', displayDirectory: '', name: 'a', openedAt: '', available: true },
        { directory: '/w/b', displayDirectory: '', name: 'b', openedAt: '', available: true },
      ])
      .answer('WorkspaceService', 'ChooseDirectory', () => '');
    const store = useWorkspaceStore();
    await store.load();
    expect(store.otherRecent.map((w) => w.name)).toEqual(['b']);
    expect(await store.openFolder()).toBe(false);
    expect(core.count('WorkspaceService', 'Open')).toBe(0);
  });
});

describe('settings state', () => {
  const dto = (appearance: string) => ({ appearance, language: 'en', proxy: { port: 9090 } });

  it('applies settings, reads an unknown appearance as system and ignores a stale load', async () => {
    const slow = deferred<unknown>();
    core.answer('SettingsService', 'Get', () => slow.promise);
    const store = useSettingsStore();
    store.subscribe();
    expect(store.theme).toBe('light');
    const loading = store.load();
    core.emit('settings:changed', dto('dark'));
    slow.resolve(dto('light'));
    await loading;
    expect(store.appearance).toBe('dark');
    expect(store.theme).toBe('dark');
    core.emit('settings:changed', dto('sepia'));
    expect(store.appearance).toBe('system');
  });

  it('changes language through the core and falls back to the web view language', async () => {
    core.answer('LanguageService', 'Set', (code) => ({ language: code, languages: ['en', 'ru'] }));
    const store = useSettingsStore();
    expect(await store.setLanguage('ru')).toBe(true);
    expect(language()).toBe('ru');
    expect(await store.setLanguage('ru')).toBe(true);
    expect(core.count('LanguageService', 'Set')).toBe(1);
    core.emit('language:changed', { language: 'en', languages: [] });
    store.subscribe();
    core.emit('language:changed', { language: 'en', languages: [] });
    expect(store.language).toBe('en');
    expect(store.languages).toEqual(['en', 'ru']);

    vi.stubGlobal('navigator', { language: 'ru-RU' });
    await store.loadLanguage();
    expect(language()).toBe('ru');
    vi.unstubAllGlobals();
  });
});

describe('updates and statistics', () => {
  it('a core without the update service reads as not available, not as a failure', async () => {
    const store = useUpdatesStore();
    expect(await store.load()).toBe(false);
    expect(store.state).toBeNull();
    expect(store.error).toBe('');
    expect(store.enabled).toBe(false);
    expect(await store.activity()).toEqual([]);
  });

  it('reads an update state and opens the dialog once for a required ready release', async () => {
    const state = {
      status: 'ready', mode: 'other', current: '1.0.0', downloaded: 30, total: 20, checkedAt: '', error: '',
      installable: true, installProblem: '', outcome: null,
      release: { version: '1.1.0', notes: '', publishedAt: '', size: 20, required: true, skipped: false },
    };
    core.answer('UpdateService', 'State', () => state);
    const store = useUpdatesStore();
    expect(await store.load()).toBe(true);
    expect(store).toMatchObject({ enabled: true, notifyOnly: false, offered: true, progress: 1, dialogOpen: true });
    expect(store.state?.mode).toBe('install');
  });

  it('consent is asked once per run, also when saving fails', async () => {
    core
      .answer('StatisticsService', 'State', () => ({ available: true, consent: 'maybe' }))
      .answer('StatisticsService', 'SetConsent', () => {
        throw new CallFailure('offline');
      })
      .answer('StatisticsService', 'OpenSection', () => {
        throw new CallFailure('ignored');
      });
    const store = useStatisticsStore();
    await store.load();
    expect(store.asking).toBe(true);
    await store.setConsent(true);
    expect(store).toMatchObject({ asking: false, answered: true, saving: false, error: 'Offline', granted: false });
    await expect(store.openSection('traffic')).resolves.toBeUndefined();
  });

  it('a failed statistics load hides statistics', async () => {
    const store = useStatisticsStore();
    await store.load();
    expect(store).toMatchObject({ state: null, available: false, asking: false });
  });
});

describe('frame helpers', () => {
  it('names the window after the workspace', () => {
    expect(windowTitle('Orders API')).toBe('Orders API — Varnholt Dravo');
    expect(windowTitle(null)).toBe('Varnholt Dravo');
  });

  it('keeps at most 20 known workspaces, newest first, one entry per id', () => {
    const store = new Map<string, string>();
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => store.set(k, v),
    });
    expect(knownWorkspaces()).toEqual([]);
    store.set(KNOWN_WORKSPACES_KEY, '{not json');
    expect(knownWorkspaces()).toEqual([]);
    for (let i = 0; i < 25; i++) rememberWorkspace(workspace(`w${i}`));
    rememberWorkspace(workspace('w10', 'renamed'));
    const known = knownWorkspaces();
    expect(known).toHaveLength(20);
    expect(known[0]).toEqual({ id: 'w10', name: 'renamed', directory: '/w/w10' });
    expect(known.filter((w) => w.id === 'w10')).toHaveLength(1);
    expect(known.map((w) => w.id)).not.toContain('w0');
    vi.unstubAllGlobals();
  });

  it('commands that need a workspace are ignored without one; unknown names are ignored', () => {
    const calls: string[] = [];
    const context = (open: boolean, overlay = false): CommandContext => ({
      workspaceOpen: () => open,
      openFolder: () => calls.push('folder'),
      openDirectory: (d) => calls.push(`open ${d}`),
      closeWorkspace: () => calls.push('close'),
      goToSection: (s) => calls.push(`go ${s}`),
      overlayOpen: () => overlay,
    });
    handleCommand({ name: 'client.new-request' }, context(false));
    handleCommand({ name: 'workspace.close' }, context(false));
    handleCommand({ name: 'view.open-section', section: 'notes' }, context(false));
    handleCommand({ name: 'no.such-command' }, context(true));
    handleCommand({ name: 'workspace.open-recent' }, context(false));
    expect(calls).toEqual([]);
    handleCommand({ name: 'workspace.open' }, context(false));
    handleCommand({ name: 'workspace.open-recent', directory: '/w/a' }, context(false));
    handleCommand({ name: 'view.open-section', section: 'notes' }, context(true, true));
    handleCommand({ name: 'view.open-section', section: 'notes' }, context(true));
    handleCommand({ name: 'workspace.close' }, context(true));
    expect(calls).toEqual(['folder', 'open /w/a', 'go notes', 'close']);
  });

  it('file changes reload the named areas of the current workspace only, in order', () => {
    const seen: string[] = [];
    const stops = (['monitors', 'cases', 'notes', 'mocks'] as const).map((area) =>
      onFilesChanged(area, (paths) => seen.push(`${area}:${paths.join(',')}`)),
    );
    filesChanged({ workspaceId: 'b', areas: ['cases'], paths: [] }, 'a');
    filesChanged({ workspaceId: 'a', areas: ['monitors', 'cases'], paths: ['m.json'] }, 'a');
    stops.forEach((stop) => stop());
    expect(seen).toEqual(['cases:m.json', 'monitors:m.json']);
  });
});

describe('items that notifications point at', () => {
  const storage = new Map<string, string>();
  beforeEach(() => {
    storage.clear();
    vi.stubGlobal('localStorage', {
      getItem: (k: string) => storage.get(k) ?? null,
      setItem: (k: string, v: string) => storage.set(k, v),
    });
  });

  it('shows an item of the open workspace at once', async () => {
    core.answer('WorkspaceService', 'Current', () => workspace('a')).answer('WorkspaceService', 'Recent', () => []);
    await useWorkspaceStore().load();
    const shown: unknown[] = [];
    const stop = registerTargetShower((target) => shown.push(target));
    const go = vi.fn();
    const store = useNotificationTargetStore();
    store.request({ name: 'monitoring.open-monitor', workspaceId: 'a', monitorId: 'm1', stand: 'prod' }, go);
    stop();
    expect(shown).toEqual([{ kind: 'monitor', monitorId: 'm1', stand: 'prod' }]);
    expect(go).toHaveBeenCalledOnce();
    expect(store.pending).toBeNull();
  });

  it('a moved folder turns the request into its folder-missing form, then a chosen folder opens it', async () => {
    rememberWorkspace({ id: 'b', name: 'Orders', directory: '/old/orders' });
    let opened = '';
    core
      .answer('WorkspaceService', 'Recent', () => [])
      .answer('WorkspaceService', 'Open', (directory) => {
        if (directory === '/old/orders') throw new CallFailure('folder not found', { errorCode: 'folder-missing' });
        opened = directory as string;
        return workspace('b', 'Orders');
      })
      .answer('WorkspaceService', 'ChooseDirectory', () => '/new/orders');
    const shown: unknown[] = [];
    const stop = registerTargetShower((target) => shown.push(target));
    const go = vi.fn();
    const store = useNotificationTargetStore();
    store.request({ name: 'monitoring.open-cert-set', workspaceId: 'b', certSetId: 'c1' }, go);
    expect(store.pending).toMatchObject({ name: 'Orders', directory: '/old/orders', missingFolder: null });

    expect(await store.confirm()).toBe(false);
    expect(store.pending?.missingFolder).toBe('/old/orders');
    expect(useWorkspaceStore().error).toBe('');

    expect(await store.confirm()).toBe(true);
    stop();
    expect(opened).toBe('/new/orders');
    expect(store.pending).toBeNull();
    expect(shown).toEqual([{ kind: 'cert-set', certSetId: 'c1' }]);
    expect(go).toHaveBeenCalledOnce();
  });

  it('cancelling drops the request, but not while a switch runs', async () => {
    const slow = deferred<unknown>();
    core.answer('WorkspaceService', 'Open', () => slow.promise).answer('WorkspaceService', 'Recent', () => []);
    const store = useNotificationTargetStore();
    store.request({ name: 'monitoring.open-monitor', workspaceId: 'x', workspaceName: 'X', directory: '/x', monitorId: 'm' }, vi.fn());
    const confirming = store.confirm();
    store.cancel();
    expect(store.pending).not.toBeNull();
    slow.resolve(workspace('y'));
    expect(await confirming).toBe(true);
    expect(store.pending).toBeNull();
    store.request({ name: 'monitoring.open-monitor', workspaceId: 'x', monitorId: 'm' }, vi.fn());
    store.cancel();
    expect(store.pending).toBeNull();
    vi.unstubAllGlobals();
  });
});
