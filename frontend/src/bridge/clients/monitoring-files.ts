// The monitoring service's reports and archives: the monitoring report of a scope and period, saved
// as an HTML file with its CSV twin, and workspace archives exported and imported through a staged
// review.

import { list, oneOf } from '../client';
import { call, count, isObject, text } from './monitoring';

export interface ReportScopeDTO {
  kind: 'folder' | 'monitor' | 'host';
  id: string;
  environmentId: string;
}

export interface ReportPeriodDTO {
  kind: 'day' | 'week' | 'month' | 'all' | 'custom';
  from: string;
  to: string;
}

export interface ReportPlanDTO {
  name: string;
  fileName: string;
  from: string;
  to: string;
  monitors: number;
  targets: number;
  stands: string[];
  checks: number;
  csvBytes: number;
}

export interface SavedReportDTO {
  path: string;
  csvPath: string;
  bytes: number;
  csvBytes: number;
  rows: number;
  sha256: string;
  from: string;
  to: string;
}

export interface ReportProgressDTO {
  id: string;
  stage: 'read' | 'bodies' | 'write';
  checks: number;
  expected: number;
}

export interface ArchiveScopeDTO {
  kind: 'workspace' | 'monitorFolder' | 'certificateFolder' | 'certificateSet';
  path: string;
  id: string;
}

/** An environment whose secret values stay out of the archive, by variable name only. */
export interface ArchiveSecretDTO {
  kind: string;
  id: string;
  name: string;
  path: string;
  variables: string[];
}

export interface ArchiveMissingDTO {
  kind: string;
  id: string;
  by: string;
  byKind: string;
}

export interface ArchivePlanDTO {
  name: string;
  fileName: string;
  monitors: number;
  certificateSets: number;
  chains: number;
  requests: number;
  environments: number;
  folders: number;
  secrets: ArchiveSecretDTO[];
  missing: ArchiveMissingDTO[];
}

export interface SavedArchiveDTO {
  path: string;
  name: string;
  bytes: number;
  files: number;
  sha256: string;
  secrets: ArchiveSecretDTO[];
}

export interface ArchiveTargetDTO {
  folder: string;
  copy: boolean;
}

export type ArchiveFileChoice = 'skip' | 'replace' | 'copy';

export interface ArchiveChoicesDTO extends ArchiveTargetDTO {
  revision: string;
  conflicts: ArchiveFileChoice | '';
  files: Record<string, ArchiveFileChoice>;
}

/** A member in which an archived file differs from the workspace's; empty where a side lacks it. */
export interface ArchiveChangeDTO {
  field: string;
  here: string;
  archived: string;
}

export interface ArchiveImportItemDTO {
  path: string;
  target: string;
  folder: string;
  kind: string;
  id: string;
  name: string;
  status: 'add' | 'update' | 'conflict' | 'unchanged';
  modifiedAt: string;
  modifiedBy: string;
  /** Updates and conflicts: what the archive changes. */
  changes: ArchiveChangeDTO[];
}

export interface ArchiveProblemDTO {
  code: string;
  file: string;
  message: string;
}

export interface ArchiveImportDTO {
  token: string;
  fileName: string;
  bytes: number;
  product: string;
  productVersion: string;
  createdAt: string;
  workspace: string;
  scope: string;
  folder: string;
  copy: boolean;
  revision: string;
  files: number;
  added: number;
  updated: number;
  conflicts: number;
  unchanged: number;
  items: ArchiveImportItemDTO[];
  secrets: ArchiveSecretDTO[];
  problem: ArchiveProblemDTO | null;
}

export interface ArchiveImportedDTO {
  path: string;
  target: string;
  kind: string;
  id: string;
  name: string;
  outcome: string;
}

export interface ArchiveImportResultDTO {
  files: ArchiveImportedDTO[];
  added: number;
  updated: number;
  replaced: number;
  copied: number;
  skipped: number;
  unchanged: number;
  secrets: ArchiveSecretDTO[];
}

const REPORT_STAGES = ['read', 'bodies', 'write'] as const;
const IMPORT_STATUSES = ['add', 'update', 'conflict', 'unchanged'] as const;

const normalizeSecrets = (value: unknown): ArchiveSecretDTO[] =>
  list<Partial<ArchiveSecretDTO>>(value).map((s) => ({
    kind: text(s.kind),
    id: text(s.id),
    name: text(s.name),
    path: text(s.path),
    variables: list<unknown>(s.variables).filter((v): v is string => typeof v === 'string'),
  }));

function normalizeReportPlan(value: unknown): ReportPlanDTO {
  const plan = (isObject(value) ? value : {}) as Partial<ReportPlanDTO>;
  return {
    name: text(plan.name),
    fileName: text(plan.fileName),
    from: text(plan.from),
    to: text(plan.to),
    monitors: count(plan.monitors),
    targets: count(plan.targets),
    stands: list<string>(plan.stands),
    checks: count(plan.checks),
    csvBytes: count(plan.csvBytes),
  };
}

function normalizeSavedReport(value: unknown): SavedReportDTO | null {
  if (!isObject(value)) return null;
  const saved = value as Partial<SavedReportDTO>;
  return {
    path: text(saved.path),
    csvPath: text(saved.csvPath),
    bytes: count(saved.bytes),
    csvBytes: count(saved.csvBytes),
    rows: count(saved.rows),
    sha256: text(saved.sha256),
    from: text(saved.from),
    to: text(saved.to),
  };
}

/** Null for an event of no report or of an unknown stage. */
export function normalizeReportProgress(value: unknown): ReportProgressDTO | null {
  if (!isObject(value) || typeof value.id !== 'string' || !REPORT_STAGES.includes(value.stage as ReportProgressDTO['stage'])) return null;
  return { id: value.id, stage: value.stage as ReportProgressDTO['stage'], checks: count(value.checks), expected: count(value.expected) };
}

function normalizeArchivePlan(value: unknown): ArchivePlanDTO {
  const plan = (isObject(value) ? value : {}) as Partial<ArchivePlanDTO>;
  return {
    name: text(plan.name),
    fileName: text(plan.fileName),
    monitors: count(plan.monitors),
    certificateSets: count(plan.certificateSets),
    chains: count(plan.chains),
    requests: count(plan.requests),
    environments: count(plan.environments),
    folders: count(plan.folders),
    secrets: normalizeSecrets(plan.secrets),
    missing: list<Partial<ArchiveMissingDTO>>(plan.missing).map((m) => ({ kind: text(m.kind), id: text(m.id), by: text(m.by), byKind: text(m.byKind) })),
  };
}

function normalizeSavedArchive(value: unknown): SavedArchiveDTO | null {
  if (!isObject(value)) return null;
  const saved = value as Partial<SavedArchiveDTO>;
  return { path: text(saved.path), name: text(saved.name), bytes: count(saved.bytes), files: count(saved.files), sha256: text(saved.sha256), secrets: normalizeSecrets(saved.secrets) };
}

export function normalizeArchiveImport(value: unknown): ArchiveImportDTO {
  const staged = (isObject(value) ? value : {}) as Partial<ArchiveImportDTO>;
  const problem = isObject(staged.problem) ? (staged.problem as Partial<ArchiveProblemDTO>) : null;
  return {
    token: text(staged.token),
    fileName: text(staged.fileName),
    bytes: count(staged.bytes),
    product: text(staged.product),
    productVersion: text(staged.productVersion),
    createdAt: text(staged.createdAt),
    workspace: text(staged.workspace),
    scope: text(staged.scope),
    folder: text(staged.folder),
    copy: staged.copy === true,
    revision: text(staged.revision),
    files: count(staged.files),
    added: count(staged.added),
    updated: count(staged.updated),
    conflicts: count(staged.conflicts),
    unchanged: count(staged.unchanged),
    items: list<Partial<ArchiveImportItemDTO>>(staged.items).map((i) => ({
      path: text(i.path),
      target: text(i.target),
      folder: text(i.folder),
      kind: text(i.kind),
      id: text(i.id),
      name: text(i.name),
      status: oneOf(i.status, IMPORT_STATUSES, 'conflict'),
      modifiedAt: text(i.modifiedAt),
      modifiedBy: text(i.modifiedBy),
      changes: list<Partial<ArchiveChangeDTO>>(i.changes).map((c) => ({ field: text(c.field), here: text(c.here), archived: text(c.archived) })),
    })),
    secrets: normalizeSecrets(staged.secrets),
    problem: problem ? { code: text(problem.code), file: text(problem.file), message: text(problem.message) } : null,
  };
}

function normalizeImportResult(value: unknown): ArchiveImportResultDTO {
  const result = (isObject(value) ? value : {}) as Partial<ArchiveImportResultDTO>;
  return {
    files: list<Partial<ArchiveImportedDTO>>(result.files).map((f) => ({
      path: text(f.path),
      target: text(f.target),
      kind: text(f.kind),
      id: text(f.id),
      name: text(f.name),
      outcome: text(f.outcome),
    })),
    added: count(result.added),
    updated: count(result.updated),
    replaced: count(result.replaced),
    copied: count(result.copied),
    skipped: count(result.skipped),
    unchanged: count(result.unchanged),
    secrets: normalizeSecrets(result.secrets),
  };
}

export const monitoringFilesClient = {
  planReport: async (scope: ReportScopeDTO, period: ReportPeriodDTO) => normalizeReportPlan(await call('PlanReport', 'planning-monitoring-report', [scope, period])),
  /** Waits for the save dialog and the writing; null when the dialog was closed or the report stopped. */
  exportReport: async (id: string, scope: ReportScopeDTO, period: ReportPeriodDTO) =>
    normalizeSavedReport(await call('ExportReport', 'saving-monitoring-report', [id, scope, period])),
  cancelReport: (id: string) => call<void>('CancelReport', 'stopping-monitoring-report', [id]),
  planArchive: async (scope: ArchiveScopeDTO) => normalizeArchivePlan(await call('PlanArchive', 'planning-monitoring-archive', [scope])),
  /** Waits for the save dialog; null when it was closed. */
  exportArchive: async (scope: ArchiveScopeDTO) => normalizeSavedArchive(await call('ExportArchive', 'exporting-monitoring-archive', [scope])),
  /** Null when the open dialog was closed; a refused archive carries its problem. */
  openArchive: async (target: ArchiveTargetDTO) => {
    const staged = await call<unknown>('OpenArchive', 'opening-monitoring-archive', [target]);
    return staged === null || staged === undefined ? null : normalizeArchiveImport(staged);
  },
  reviewArchive: async (token: string, target: ArchiveTargetDTO) =>
    normalizeArchiveImport(await call('ReviewArchive', 'reviewing-monitoring-archive', [token, target])),
  importArchive: async (token: string, choices: ArchiveChoicesDTO) =>
    normalizeImportResult(await call('ImportArchive', 'importing-monitoring-archive', [token, choices])),
  closeArchive: (token: string) => call<void>('CloseArchive', 'closing-monitoring-archive', [token]),
};
