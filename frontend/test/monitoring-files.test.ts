import { describe, expect, it } from 'vitest';

import type { ArchiveImportItemDTO, ReportProgressDTO } from '../src/bridge/clients/monitoring-files';
import { normalizeArchiveImport, normalizeReportProgress } from '../src/bridge/clients/monitoring-files';
import { byFolder, exposures } from '../src/pages/monitoring/archives/archive-dialogs';
import { NO_PROGRESS, advance, readShare } from '../src/pages/monitoring/reports/report-progress';

const event = (stage: ReportProgressDTO['stage'], checks: number): ReportProgressDTO => ({ id: 'r', stage, checks, expected: 1000 });

describe('report progress', () => {
  it.each([
    ['in order', [event('read', 0), event('read', 400), event('read', 900), event('bodies', 1000), event('write', 1000)], 'write', 1000],
    ['a tick after its stage ended', [event('read', 0), event('bodies', 1000), event('read', 900)], 'bodies', 1000],
    ['two ticks swapped', [event('read', 0), event('read', 700), event('read', 300)], 'read', 700],
    ['a stage event behind the next', [event('read', 200), event('write', 1000), event('bodies', 1000)], 'write', 1000],
    ['more checks than estimated', [event('read', 0), event('read', 1500)], 'read', 1500],
  ])('never moves back: %s', (_name, events, stage, checks) => {
    const shown = events.reduce(advance, NO_PROGRESS);
    expect(shown.stage).toBe(stage);
    expect(shown.checks).toBe(checks);
  });

  it('fills the bar by the estimate, full from the bodies on, and never past it', () => {
    expect(readShare(advance(NO_PROGRESS, event('read', 250)))).toBe(0.25);
    expect(readShare(advance(NO_PROGRESS, event('read', 5000)))).toBe(1);
    expect(readShare(advance(NO_PROGRESS, event('bodies', 10)))).toBe(1);
    expect(readShare(advance(NO_PROGRESS, { id: 'r', stage: 'read', checks: 10, expected: 0 }))).toBe(0);
  });

  it('ignores events it cannot read', () => {
    expect(normalizeReportProgress({ id: 'r', stage: 'done', checks: 1 })).toBeNull();
    expect(normalizeReportProgress({ stage: 'read' })).toBeNull();
    expect(normalizeReportProgress(null)).toBeNull();
    expect(normalizeReportProgress({ id: 'r', stage: 'read', checks: 'x' })).toEqual({ id: 'r', stage: 'read', checks: 0, expected: 0 });
  });
});

const item = (path: string, folder: string, kind: string, status: ArchiveImportItemDTO['status']): ArchiveImportItemDTO => ({
  path,
  target: `${folder}/${path}`,
  folder,
  kind,
  id: path,
  name: path,
  status,
  modifiedAt: '',
  modifiedBy: '',
  changes: [],
});

describe('the import plan', () => {
  it('groups by target folder in the plan order', () => {
    const groups = byFolder([item('a', 'monitors/uptime/shop', 'monitor', 'add'), item('e', 'environments', 'environment', 'add'), item('b', 'monitors/uptime/shop', 'monitor', 'conflict')]);
    expect(groups.map((g) => [g.folder, g.items.map((i) => i.path)])).toEqual([
      ['monitors/uptime/shop', ['a', 'b']],
      ['environments', ['e']],
    ]);
  });

  it('asks for a confirmation only when a local environment would change', () => {
    const items = [item('new-env', 'environments', 'environment', 'add'), item('dev', 'environments', 'environment', 'update'), item('m', 'monitors/uptime', 'monitor', 'conflict'), item('prod', 'environments', 'environment', 'conflict')];
    expect(exposures(items).map((i) => i.path)).toEqual(['dev', 'prod']);
  });

  it('reads a refused archive as a problem with empty lists', () => {
    const staged = normalizeArchiveImport({ fileName: 'notes.txt', folder: 'x', copy: true, items: null, secrets: null, problem: { code: 'notZip', file: '', message: 'not a ZIP' } });
    expect(staged).toMatchObject({ token: '', fileName: 'notes.txt', copy: true, items: [], secrets: [], problem: { code: 'notZip', message: 'not a ZIP' } });
  });
});
