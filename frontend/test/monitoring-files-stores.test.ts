import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ArchiveImportDTO, ArchiveImportItemDTO } from '../src/bridge/clients/monitoring-files';
import { CallFailure } from '../src/bridge/transport';
import { register, setLanguage } from '../src/l10n/catalog';
import { useArchiveDialogsStore } from '../src/pages/monitoring/archives/archive-dialogs';
import { useReportDialogStore } from '../src/pages/monitoring/reports/report-dialog';
import { FakeCore, deferred } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const S = 'MonitoringService';
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  setLanguage('en');
});

describe('the report dialog store', () => {
  const scope = { kind: 'folder' as const, id: 'shop', environmentId: '' };

  it('follows only its own report, forwards only, and a stop leaves the plan with the stop said', async () => {
    const saving = deferred<unknown>();
    core
      .answer(S, 'PlanReport', () => ({ name: 'shop', checks: 1000, csvBytes: 2048, stands: null }))
      .answer(S, 'ExportReport', () => saving.promise)
      .answer(S, 'CancelReport', () => {
        saving.resolve(null);
        return null;
      });
    const report = useReportDialogStore();
    report.open(scope, 'shop');
    await flush();
    expect(report.plan).toMatchObject({ checks: 1000, stands: [] });

    void report.save();
    await flush();
    const id = core.calls.find((c) => c.method === 'ExportReport')!.args[0] as string;
    core.emit('monitoring:report', { id, stage: 'read', checks: 0, expected: 1000 });
    core.emit('monitoring:report', { id, stage: 'read', checks: 600, expected: 1000 });
    core.emit('monitoring:report', { id: 'another', stage: 'write', checks: 5, expected: 5 });
    core.emit('monitoring:report', { id, stage: 'read', checks: 200, expected: 1000 });
    expect(report.progress).toEqual({ stage: 'read', checks: 600, expected: 1000 });

    await report.stop();
    await flush();
    expect(core.calls.find((c) => c.method === 'CancelReport')!.args).toEqual([id]);
    expect(report.phase).toBe('plan');
    expect(report.stopped).toBe(true);
    expect(report.saved).toBeNull();
  });

  it('keeps only the plan of the latest period', async () => {
    const answers: ReturnType<typeof deferred<unknown>>[] = [];
    core.answer(S, 'PlanReport', () => {
      answers.push(deferred<unknown>());
      return answers.at(-1)!.promise;
    });
    const report = useReportDialogStore();
    report.open(scope, 'shop');
    report.choosePeriod({ kind: 'all', from: '', to: '' });
    await flush();
    answers[1]!.resolve({ name: 'all', checks: 9 });
    answers[0]!.resolve({ name: 'week', checks: 3 });
    await flush();
    expect(report.plan?.name).toBe('all');
    expect(report.planning).toBe(false);
  });

  it('plans the period it is opened with, and keeps the last one chosen when opened without', async () => {
    core.answer(S, 'PlanReport', () => ({ name: 'x', checks: 1 }));
    const report = useReportDialogStore();
    const host = { kind: 'host' as const, id: 'api.test', environmentId: '' };
    const dates = { kind: 'custom' as const, from: '2026-03-01', to: '2026-03-15' };
    report.open(host, 'api.test', dates);
    report.close();
    report.open(scope, 'shop');
    await flush();
    expect(core.calls.filter((c) => c.method === 'PlanReport').map((c) => c.args)).toEqual([
      [host, dates],
      [scope, dates],
    ]);
  });
});

const item = (path: string, kind: string, status: ArchiveImportItemDTO['status']): Partial<ArchiveImportItemDTO> => ({ path, folder: 'x', kind, name: path, status });
const staged = (revision: string, items: Partial<ArchiveImportItemDTO>[]): Partial<ArchiveImportDTO> => ({ token: 't1', fileName: 'a.zip', revision, items: items as ArchiveImportItemDTO[], conflicts: items.filter((i) => i.status === 'conflict').length });

describe('the archive import store', () => {
  it('asks for the exposure, reviews on new options, says when the plan went stale, and gives the token back', async () => {
    let revision = 'r1';
    const items = [item('m.json', 'monitor', 'conflict'), item('prod.json', 'environment', 'update')];
    core
      .answer(S, 'OpenArchive', () => staged(revision, items))
      .answer(S, 'ReviewArchive', () => staged(revision, items))
      .answer(S, 'ImportArchive', (_token, choices) => {
        if ((choices as { revision: string }).revision !== revision) throw new CallFailure('files changed after the preview');
        return { files: [{ path: 'm.json', outcome: 'copied' }], copied: 1, secrets: [] };
      })
      .answer(S, 'CloseArchive', () => null);
    const archives = useArchiveDialogsStore();
    archives.openImport('shop');
    await archives.chooseArchive();
    expect(core.calls.find((c) => c.method === 'OpenArchive')!.args).toEqual([{ folder: 'shop', copy: false }]);
    expect(archives.exposed.map((i) => i.path)).toEqual(['prod.json']);
    expect(archives.ready).toBe(false);
    archives.exposureConfirmed = true;
    expect(archives.ready).toBe(true);

    archives.setOptions({ copy: true });
    await flush();
    expect(core.calls.filter((c) => c.method === 'ReviewArchive').map((c) => c.args)).toEqual([['t1', { folder: 'shop', copy: true }]]);
    archives.setOptions({ copy: true });
    expect(core.count(S, 'ReviewArchive')).toBe(1);

    // The workspace moved on after the preview: the import is refused, reviewed again and said so.
    archives.choose('m.json', 'copy');
    revision = 'r2';
    await archives.runImport();
    expect(archives.result).toBeNull();
    expect(archives.changedNotice).toBe(true);
    expect(archives.staged?.revision).toBe('r2');
    expect(archives.exposureConfirmed).toBe(false);

    archives.exposureConfirmed = true;
    await archives.runImport();
    const sent = core.calls.filter((c) => c.method === 'ImportArchive').at(-1)!.args[1];
    expect(sent).toEqual({ folder: 'shop', copy: true, revision: 'r2', conflicts: 'skip', files: { 'm.json': 'copy' } });
    expect(archives.result?.copied).toBe(1);
    expect(core.calls.find((c) => c.method === 'CloseArchive')!.args).toEqual(['t1']);
  });

  it('closing gives the token back, and a refused archive has none to give', async () => {
    core.answer(S, 'OpenArchive', () => staged('r1', [item('m.json', 'monitor', 'add')])).answer(S, 'CloseArchive', () => null);
    const archives = useArchiveDialogsStore();
    archives.openImport('');
    await archives.chooseArchive();
    await archives.closeImport();
    expect(core.count(S, 'CloseArchive')).toBe(1);

    core.answer(S, 'OpenArchive', () => ({ fileName: 'notes.txt', problem: { code: 'notZip', message: 'the file isn’t a ZIP archive' } }));
    archives.openImport('');
    await archives.chooseArchive();
    expect(archives.staged?.problem?.code).toBe('notZip');
    expect(archives.ready).toBe(false);
    await archives.closeImport();
    expect(core.count(S, 'CloseArchive')).toBe(1);
  });
});
