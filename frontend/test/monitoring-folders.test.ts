// @vitest-environment happy-dom
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { FolderStandsDTO, MonitorNodeDTO } from '../src/bridge/clients/monitoring';
import { CallFailure } from '../src/bridge/transport';
import { attachScopedStores } from '../src/frame/scoped';
import { register, setLanguage, t } from '../src/l10n/catalog';
import FolderEditor from '../src/pages/monitoring/FolderEditor.vue';
import { folderUpdateLines } from '../src/pages/monitoring/folder-update';
import { useMonitoringStore } from '../src/pages/monitoring/store';
import {
  environmentAddress,
  folderContents,
  keepExisting,
  moveStand,
  normalizeSpread,
  renameExpanded,
  shownSetting,
  toggleChoice,
  touchedPatch,
} from '../src/pages/monitoring/catalogue/folders';
import { useMonitorsStore } from '../src/stores/monitors';
import { useWorkspaceStore } from '../src/stores/workspace';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const M = 'MonitoringService';
const monitor = (id: string, extra: Partial<MonitorNodeDTO> = {}): MonitorNodeDTO => ({
  id, kind: 'monitor', name: id, path: id, method: 'GET', url: `http://h/${id}`, host: 'h', pathTemplate: `/${id}`,
  chain: '', chainName: '', paused: false, stands: [], children: [], ...extra,
});
const folder = (path: string, children: MonitorNodeDTO[]): MonitorNodeDTO => ({
  ...monitor(`folder:${path}`), kind: 'folder', name: path.split('/').pop()!, path, children,
});
const conflict = () => new CallFailure('changed meanwhile', { errorCode: 'revision-conflict' });
const variable = (key: string, value: string, extra = {}) => ({ key, value, enabled: true, secret: false, ...extra });
const standsOf = (extra: Partial<FolderStandsDTO> = {}): FolderStandsDTO => ({
  folder: 'shop', stands: [], inherited: [], from: '', revision: 'sr1', chosen: [], limit: 5, ...extra,
});
const spreadDto = {
  folder: 'shop', nested: true, monitors: 3, requests: 2, chains: 1, nestedMonitors: 0, revision: 'fr1',
  intervalSeconds: { applies: 3, same: true, value: 60, min: 60, max: 60 },
  retries: { applies: 3, same: true, value: 0, min: 0, max: 0 },
  retryIntervalSeconds: { applies: 3, same: true, value: 60, min: 60, max: 60 },
  slowMs: { applies: 2, same: true, value: 0, min: 0, max: 0 },
  certificateDays: { applies: 2, same: true, value: 14, min: 14, max: 14 },
  timeout: { applies: 3, same: false, value: 1000, min: 1000, max: 5000 },
  environmentId: { applies: 3, same: false, value: 'dev' },
  shapeAlert: { applies: 0, same: true, value: false },
};

let tree: MonitorNodeDTO[];

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  tree = [folder('shop', [monitor('m1', { stands: ['dev', 'prod'] }), monitor('m2')])];
  core
    .answer(M, 'Tree', () => tree)
    .answer(M, 'Overview', () => ({ states: [], recent: {}, uptime: {}, latency: {}, stands: [] }))
    .answer(M, 'StandsChoice', () => ['prod', 'gone'])
    .answer(M, 'SetStandsChoice', (ids) => ids)
    .answer('ClientService', 'Environments', () => [
      { id: 'dev', name: 'Dev', variables: [variable('baseUrl', 'http://dev')] },
      { id: 'prod', name: 'Prod', variables: [] },
    ]);
  localStorage.clear();
  setLanguage('en');
});
afterEach(() => vi.useRealTimers());

async function openStore() {
  useWorkspaceStore().current = { id: 'w1', name: 'w1', directory: '/w/w1', displayDirectory: '~/w/w1', createdAt: '', trusted: true };
  const store = useMonitoringStore();
  attachScopedStores('w1');
  await vi.waitFor(() => expect(store.loaded).toBe(true));
  await flushPromises();
  return store;
}

describe('folder editor rules', () => {
  it('shows a common value, a range, a mix, or nothing for each setting', () => {
    const spread = normalizeSpread({ ...spreadDto, slowMs: { applies: 2, same: false, value: 300, min: 300, max: 900 } });
    expect(shownSetting(spread, 'intervalSeconds')).toEqual({ kind: 'same', value: 60 });
    expect(shownSetting(spread, 'slowMs')).toEqual({ kind: 'range', min: 300, max: 900 });
    expect(shownSetting(spread, 'environmentId')).toEqual({ kind: 'mixed' });
    expect(shownSetting(spread, 'shapeAlert')).toEqual({ kind: 'none' });
  });

  it('sends only the touched settings, a cleared environment included', () => {
    const values = { intervalSeconds: 120, slowMs: 500, environmentId: '', shapeAlert: true };
    expect(touchedPatch(values, new Set(['slowMs', 'environmentId']))).toEqual({ slowMs: 500, environmentId: '' });
    expect(touchedPatch(values, new Set())).toEqual({});
  });

  it.each([
    { from: 0, to: 2, out: ['b', 'c', 'a'] },
    { from: 2, to: 0, out: ['c', 'a', 'b'] },
    { from: 1, to: 9, out: ['a', 'c', 'b'] },
    { from: 1, to: 1, out: ['a', 'b', 'c'] },
  ])('moves a stand from $from to $to', ({ from, to, out }) => {
    expect(moveStand(['a', 'b', 'c'], from, to)).toEqual(out);
  });

  it.each([
    { name: 'base URL in any case', vars: [variable('host', 'https://x'), variable('BASEURL', 'http://base')], out: 'http://base' },
    { name: 'a secret base URL is passed over', vars: [variable('baseUrl', 'http://s', { secret: true }), variable('api', '  HTTPS://api  ')], out: 'HTTPS://api' },
    { name: 'a disabled one too', vars: [variable('baseurl', 'http://off', { enabled: false }), variable('token', 'abc')], out: 'token = abc' },
    { name: 'nothing to show', vars: [variable('k', 'v', { secret: true })], out: '' },
  ])('a stand shows its address: $name', ({ vars, out }) => {
    expect(environmentAddress({ variables: vars })).toBe(out);
  });

  it('announces the change and each setting chain monitors skipped', () => {
    const lines = folderUpdateLines(
      { monitors: 3, changed: 2, fields: [{ field: 'intervalSeconds', applied: 3, skipped: 0 }, { field: 'slowMs', applied: 2, skipped: 1 }] },
      t,
    );
    expect(lines).toEqual(['2 monitors updated.', 'Slow response, ms: skipped for 1 chain monitor.']);
    expect(folderUpdateLines({ monitors: 1, changed: 0, fields: [] }, t)).toEqual([t('monitoring.folder-update.unchanged')]);
  });
});

describe('folder tree rules', () => {
  it('follows a renamed folder in the expanded set, below it too, and nothing else', () => {
    const out = renameExpanded(new Set(['folder:a', 'folder:a/b', 'folder:ab', 'm1']), 'a', 'z');
    expect([...out].sort()).toEqual(['folder:ab', 'folder:z', 'folder:z/b', 'm1']);
  });

  it('counts what deleting a folder takes, nested folders included', () => {
    const node = folder('a', [monitor('m1'), folder('a/b', [monitor('m2'), folder('a/b/c', [])])]);
    expect(folderContents(node)).toEqual({ monitors: 2, folders: 2 });
  });

  it('keeps a choice of existing stands and never lets the last one go', () => {
    expect(keepExisting(['prod', 'gone'], new Set(['dev', 'prod']))).toEqual(['prod']);
    expect(toggleChoice(['prod'], 'prod', ['dev', 'prod'])).toBeNull();
    expect(toggleChoice(['prod'], 'dev', ['dev', 'prod'])).toEqual(['dev', 'prod']);
    expect(toggleChoice(['dev', 'prod'], 'dev', ['dev', 'prod'])).toEqual(['prod']);
  });
});

describe('the folders in the store', () => {
  it('reads the stands choice once stands show up and keeps only existing stands', async () => {
    const store = await openStore();
    await vi.waitFor(() => expect(store.standsChoice).toEqual(['prod']));
    await store.load();
    expect(core.count(M, 'StandsChoice')).toBe(1);
  });

  it('reads the choice when the page opens on a tree the frame loaded before', async () => {
    useWorkspaceStore().current = { id: 'w1', name: 'w1', directory: '/w/w1', displayDirectory: '~/w/w1', createdAt: '', trusted: true };
    // The frame counts the monitors that are down from the start; the page's store comes later.
    const shared = useMonitorsStore();
    await shared.load();
    await flushPromises();
    const store = useMonitoringStore();
    await vi.waitFor(() => expect(store.standsChoice).toEqual(['prod']));
  });

  it('does not read the choice while the tree has no stands', async () => {
    tree = [monitor('m1')];
    await openStore();
    expect(core.count(M, 'StandsChoice')).toBe(0);
  });

  it('checks a folder on the chosen stands and opens the stand run only when it has stands to show', async () => {
    const row = (monitorId: string, environmentId: string, status: string) => ({
      id: environmentId ? `${monitorId}~${environmentId}` : monitorId, monitorId, environmentId, scheduled: true, standsDiffer: false, diffFields: 0,
      beat: { id: 1, monitorId: environmentId ? `${monitorId}~${environmentId}` : monitorId, status, at: '' },
    });
    let rows = [row('m1', 'prod', 'up'), row('m2', '', 'down')];
    core.answer(M, 'CheckStands', () => ({ rows, startedAt: '', durationMs: 5 }));
    const store = await openStore();
    await vi.waitFor(() => expect(store.standsChoice).toEqual(['prod']));
    await store.checkFolder('shop');
    expect(core.calls.find((c) => c.method === 'CheckStands')?.args).toEqual([{ monitorIds: [], folder: 'shop', stands: ['prod'] }]);
    expect(store.lastRun).toEqual({ total: 2, up: 1, degraded: 0, down: 1, pending: 0 });
    expect(store.standRun?.rows).toHaveLength(2);
    rows = [row('m2', '', 'up'), row('m1', '', 'up')];
    await store.checkFolder('shop');
    expect(store.standRun).toBeNull();
  });

  it('renames the expanded entry and the summary opened on the folder', async () => {
    core.answer(M, 'RenameFolder', () => 'market');
    const store = await openStore();
    store.openFolder('shop', store.select);
    expect(store.expanded.has('folder:shop')).toBe(true);
    tree = [folder('market', tree[0]!.children)];
    await store.renameFolder('shop', 'market');
    expect(store.openedFolder).toBe('market');
    expect([...store.expanded]).toEqual(['folder:market']);
    store.openFolder('market', store.select);
    expect(store.expanded.has('folder:market')).toBe(false);
  });

  it('saves only the stands of a folder without monitors, and no settings', async () => {
    core.answer(M, 'SaveFolderStands', (_f, list) => standsOf({ stands: list as FolderStandsDTO['stands'], revision: 'sr2' }));
    const store = await openStore();
    const result = await store.saveFolderEditor(
      { folder: 'shop', nested: true, stands: { list: [{ environmentId: 'dev', scheduled: true }], revision: 'sr1' }, settings: { patch: { slowMs: 500 }, revision: 'fr1' } },
      0,
    );
    expect(result.kind).toBe('saved');
    expect(core.calls.find((c) => c.method === 'SaveFolderStands')?.args).toEqual(['shop', [{ environmentId: 'dev', scheduled: true }], 'sr1', false]);
    expect(core.count(M, 'UpdateFolder')).toBe(0);
  });

  it('stops at a refused settings step after the stands were saved, and repeats only that step', async () => {
    core.answer(M, 'SaveFolderStands', () => standsOf({ revision: 'sr2' }));
    core.answer(M, 'UpdateFolder', (...args) => {
      if (args[3] !== true) throw conflict();
      return { monitors: 3, changed: 2, fields: [{ field: 'slowMs', applied: 2, skipped: 1 }] };
    });
    const store = await openStore();
    const plan = { folder: 'shop', nested: true, settings: { patch: { slowMs: 500 }, revision: 'fr1' } };
    const first = await store.saveFolderEditor({ ...plan, stands: { list: [], revision: 'sr1' } }, 3);
    expect(first).toMatchObject({ kind: 'conflict', step: 'settings', stands: { revision: 'sr2' } });
    const order = core.calls.filter((c) => c.method === 'SaveFolderStands' || c.method === 'UpdateFolder').map((c) => c.method);
    expect(order).toEqual(['SaveFolderStands', 'UpdateFolder']);
    const again = await store.saveFolderEditor({ ...plan, settings: { ...plan.settings, overwrite: true } }, 3);
    expect(again.kind).toBe('saved');
    expect(core.count(M, 'SaveFolderStands')).toBe(1);
    const patch = core.calls.filter((c) => c.method === 'UpdateFolder').pop()!.args[2];
    expect(patch).toEqual({ revision: 'fr1', intervalSeconds: null, retries: null, retryIntervalSeconds: null, slowMs: 500, certificateDays: null, environmentId: null, shapeAlert: null });
    expect(store.folderUpdate?.changed).toBe(2);
  });
});

describe('the folder editor', () => {
  it('shows the spread and sends nothing for a setting left alone', async () => {
    core
      .answer(M, 'FolderSettings', () => ({ ...spreadDto, slowMs: { applies: 2, same: false, value: 300, min: 300, max: 900 } }))
      .answer(M, 'FolderStands', () => standsOf())
      .answer(M, 'UpdateFolder', () => ({ monitors: 3, changed: 2, fields: [] }));
    await openStore();
    const wrapper = mount(FolderEditor, { props: { folder: 'shop', name: 'shop', hasMonitors: true }, attachTo: document.body });
    await vi.waitFor(() => expect(document.querySelector('.folder-editor__current[data-setting="slowMs"]')).not.toBeNull());
    expect(document.querySelector('.folder-editor__current[data-setting="slowMs"]')!.textContent).toContain('Mixed: 300–900');
    expect(document.querySelector('.folder-editor__current[data-setting="environmentId"]')!.textContent).toContain('Mixed');
    const retries = document.querySelector<HTMLInputElement>('input[data-setting="retries"]')!;
    retries.value = '2';
    retries.dispatchEvent(new Event('input'));
    await flushPromises();
    document.querySelector<HTMLButtonElement>('.folder-editor__save')!.click();
    await vi.waitFor(() => expect(core.count(M, 'UpdateFolder')).toBe(1));
    const [, nested, patch, overwrite] = core.calls.find((c) => c.method === 'UpdateFolder')!.args as [string, boolean, Record<string, unknown>, boolean];
    expect(nested).toBe(true);
    expect(overwrite).toBe(false);
    expect(Object.entries(patch).filter(([, v]) => v !== null)).toEqual([['revision', 'fr1'], ['retries', 2]]);
    expect(core.count(M, 'SaveFolderStands')).toBe(0);
    await vi.waitFor(() => expect(wrapper.emitted('close')).toHaveLength(1));
    wrapper.unmount();
  });

  it('asks on a refused stands save and overwrites only when told, saving no settings of an empty folder', async () => {
    core
      .answer(M, 'FolderStands', () => standsOf({ inherited: [{ environmentId: 'prod', scheduled: false }], from: 'all' }))
      .answer(M, 'SaveFolderStands', (_f, list, _r, overwrite) => {
        if (overwrite !== true) throw conflict();
        return standsOf({ stands: list as FolderStandsDTO['stands'], revision: 'sr2' });
      });
    await openStore();
    const wrapper = mount(FolderEditor, { props: { folder: 'shop', name: 'shop', hasMonitors: false }, attachTo: document.body });
    await vi.waitFor(() => expect(document.querySelector('.folder-stands__copy')).not.toBeNull());
    expect(document.querySelector('.folder-editor__grid')).toBeNull();
    document.querySelector<HTMLButtonElement>('.folder-stands__copy')!.click();
    await flushPromises();
    document.querySelector<HTMLButtonElement>('.folder-stands__add-button')!.click();
    await flushPromises();
    expect([...document.querySelectorAll<HTMLElement>('.folder-stands__item')].map((i) => i.dataset.stand)).toEqual(['prod', 'dev']);
    document.querySelector<HTMLButtonElement>('.folder-editor__save')!.click();
    await vi.waitFor(() => expect(document.querySelector('.folder-editor__force')).not.toBeNull());
    expect(document.body.textContent).toContain(t('monitoring.folder-editor.stands-conflict.text'));
    document.querySelector<HTMLButtonElement>('.folder-editor__force')!.click();
    await vi.waitFor(() => expect(wrapper.emitted('close')).toHaveLength(1));
    const saves = core.calls.filter((c) => c.method === 'SaveFolderStands').map((c) => c.args);
    expect(saves).toEqual([
      ['shop', [{ environmentId: 'prod', scheduled: false }, { environmentId: 'dev', scheduled: true }], 'sr1', false],
      ['shop', [{ environmentId: 'prod', scheduled: false }, { environmentId: 'dev', scheduled: true }], 'sr1', true],
    ]);
    expect(core.count(M, 'FolderSettings')).toBe(0);
    expect(core.count(M, 'UpdateFolder')).toBe(0);
    wrapper.unmount();
  });

  it('reopens a refused settings step and marks the setting that changed for a moment', async () => {
    let slow = { applies: 2, same: true, value: 300, min: 300, max: 300 };
    core
      .answer(M, 'FolderSettings', () => ({ ...spreadDto, slowMs: slow }))
      .answer(M, 'FolderStands', () => standsOf())
      .answer(M, 'UpdateFolder', () => {
        throw conflict();
      });
    await openStore();
    const wrapper = mount(FolderEditor, { props: { folder: 'shop', name: 'shop', hasMonitors: true }, attachTo: document.body });
    const current = (key: string) => document.querySelector(`.folder-editor__current[data-setting="${key}"]`)!;
    await vi.waitFor(() => expect(document.querySelector('.folder-editor__grid')).not.toBeNull());
    const retries = document.querySelector<HTMLInputElement>('input[data-setting="retries"]')!;
    retries.value = '3';
    retries.dispatchEvent(new Event('input'));
    await flushPromises();
    document.querySelector<HTMLButtonElement>('.folder-editor__save')!.click();
    await vi.waitFor(() => expect(document.querySelector('.folder-editor__reopen')).not.toBeNull());
    expect(document.body.textContent).toContain(t('monitoring.folder-editor.conflict.text'));
    vi.useFakeTimers();
    slow = { applies: 2, same: false, value: 300, min: 300, max: 900 };
    document.querySelector<HTMLButtonElement>('.folder-editor__reopen')!.click();
    await vi.waitFor(() => expect(current('slowMs').textContent).toContain('Mixed: 300–900'));
    expect(current('slowMs').classList).toContain('folder-editor__current--changed');
    expect(current('retries').classList).not.toContain('folder-editor__current--changed');
    // The user's own change survives the reopening.
    expect(document.querySelector<HTMLInputElement>('input[data-setting="retries"]')!.value).toBe('3');
    await vi.advanceTimersByTimeAsync(2400);
    expect(current('slowMs').classList).not.toContain('folder-editor__current--changed');
    wrapper.unmount();
  });
});
