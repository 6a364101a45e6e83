import { list, oneOf, serviceCall } from '../client';
import type { RequestDTO } from './client';
import type { HostFieldDiffDTO } from './contracts';
import type { DriftPathDTO, PhraseDTO } from './traffic';

export interface HistoryRetentionDTO {
  retention: string;
  default: string;
  options: string[];
}

export interface HistorySizeDTO {
  bytes: number;
  bodyBytes: number;
  checks: number;
  since: string;
}

export interface RetentionPlanDTO {
  current: string;
  retention: string;
  cutoff: string;
  checks: number;
  bytes: number;
  shrinks: boolean;
}

export interface MonitorNodeDTO {
  id: string;
  kind: 'folder' | 'monitor';
  name: string;
  path: string;
  method: string;
  url: string;
  host: string;
  pathTemplate: string;
  chain: string;
  chainName: string;
  paused: boolean;
  stands: string[];
  children: MonitorNodeDTO[];
}

export interface AssertionDTO {
  kind: string;
  target: string;
  operator: string;
  value: string;
}

export interface MonitorDTO {
  id: string;
  name: string;
  folder: string;
  environmentId: string;
  intervalSeconds: number;
  retries: number;
  retryIntervalSeconds: number;
  slowMs: number;
  certificateDays: number;
  shapeAlert: boolean;
  assertions: AssertionDTO[];
  paused: boolean;
  chain: string;
  request: RequestDTO;
  revision: string;
}

export interface BeatShapeDTO {
  total: number;
  paths: DriftPathDTO[];
  acceptedAt: string;
}

export interface BeatDTO {
  /** A JSON number, compared exactly; ids of different targets may repeat. */
  id: number;
  monitorId: string;
  at: string;
  status: string;
  statusCode: number;
  totalMs: number;
  dnsMs: number;
  connectMs: number;
  tlsMs: number;
  ttfbMs: number;
  message: PhraseDTO | null;
  exchangeId: string;
  manual: boolean;
  dropped: boolean;
  shape: BeatShapeDTO | null;
  keep: string;
  cause: string;
  remarks: string[];
  server: string;
  size: number;
  model: string;
  chain: unknown;
}

export interface ServerShareDTO {
  /** The address the checks reached; empty for checks that reached none. */
  server: string;
  checks: number;
  failures: number;
}

/** A target's current instability window: from its first to its latest failure. */
export interface UnstableDTO {
  monitorId: string;
  from: string;
  to: string;
  checks: number;
  failures: number;
  share: number;
  streak: number;
  servers: ServerShareDTO[];
}

export type StandDiffState = 'none' | 'reference' | 'forming' | 'same' | 'differ';

/** A stand's response model against its monitor's reference stand: "here" is the stand, "there" the reference. */
export interface StandDiffDTO {
  id: string;
  monitorId: string;
  environmentId: string;
  referenceId: string;
  state: StandDiffState;
  fields: HostFieldDiffDTO[];
}

export interface MonitorStateDTO {
  id: string;
  monitorId: string;
  environmentId: string;
  standsDiffer: boolean;
  scheduled: boolean;
  environmentMissing: boolean;
  manualAt: string;
  status: string;
  since: string;
  message: PhraseDTO | null;
  checking: boolean;
  checkedAt: string;
  nextAt: string;
  shape: string;
  unstable: UnstableDTO | null;
  break: number;
}

export interface PointDTO {
  at: string;
  checks: number;
  down: number;
  averageMs: number;
  maximumMs: number;
  dnsMs: number;
  connectMs: number;
  tlsMs: number;
  waitingMs: number;
  transferMs: number;
}

export interface IncidentDTO {
  id: string;
  startedAt: string;
  endedAt: string;
  durationMs: number;
  message: PhraseDTO | null;
  statusCode: number;
  exchangeId: string;
  cause: string;
  server: string;
  step: number;
}

export interface MonitorStatsDTO {
  uptimeDay: number | null;
  uptimeWeek: number | null;
  uptimeMonth: number | null;
  uptimeYear: number | null;
  averageMs: number;
  p95Ms: number;
  samples: number;
  series: PointDTO[];
  incidents: IncidentDTO[];
}

export interface MonitoringOverviewDTO {
  states: MonitorStateDTO[];
  recent: Record<string, BeatDTO[]>;
  uptime: Record<string, number>;
  latency: Record<string, number>;
  stands: unknown[];
}

export interface StandDTO {
  environmentId: string;
  scheduled: boolean;
}

export interface StandRunScopeDTO {
  monitorIds: string[];
  folder: string;
  stands: string[];
}

export interface StandRunRowDTO {
  id: string;
  monitorId: string;
  environmentId: string;
  scheduled: boolean;
  beat: BeatDTO;
  standsDiffer: boolean;
  diffFields: number;
}

export interface StandRunDTO {
  rows: StandRunRowDTO[];
  startedAt: string;
  durationMs: number;
  startedBy: string;
}

export interface FolderSettingsDTO {
  folder: string;
  nested: boolean;
  monitors: number;
  revision: string;
  [setting: string]: unknown;
}

export interface MonitorPatch {
  intervalSeconds?: number | null;
  retries?: number | null;
  retryIntervalSeconds?: number | null;
  slowMs?: number | null;
  certificateDays?: number | null;
  environmentId?: string | null;
  shapeAlert?: boolean | null;
}

export interface FolderUpdateDTO {
  monitors: number;
  changed: number;
  fields: { field: string; applied: number; skipped: number }[];
}

export interface FolderStandsDTO {
  folder: string;
  stands: StandDTO[];
  inherited: StandDTO[];
  from: string;
  revision: string;
  chosen: string[];
  limit: number;
}

export interface TrafficNodeDTO {
  host: string;
  path: string;
  method: string;
}

export type CandidateState = 'safe' | 'unsafe' | 'existing' | 'unanswered';

export interface MonitorCandidateDTO {
  /** Upper-case method, a blank, the template: "GET /users/{id}". */
  key: string;
  host: string;
  method: string;
  template: string;
  name: string;
  url: string;
  state: CandidateState;
  /** The watching monitor of an "existing" candidate. */
  monitorId: string;
}

export interface TrafficMonitorPlanDTO {
  intervalSeconds: number;
  safe: number;
  unsafe: number;
  existing: number;
  unanswered: number;
  candidates: MonitorCandidateDTO[];
}

export interface TrafficMonitorImportDTO {
  /** The node's monitor folder; empty when nothing was created. */
  folder: string;
  /** The single monitor to open (a method node's), else empty. */
  monitorId: string;
  created: number;
  existing: number;
  skipped: number;
  /** Credential headers of the recordings that the monitors were made without. */
  withheld: string[];
}

export interface FolderImportDTO {
  folder: string;
  created: number;
}

const CANDIDATE_STATES = ['safe', 'unsafe', 'existing', 'unanswered'] as const;

function normalizePlan(value: unknown): TrafficMonitorPlanDTO {
  const plan = (isObject(value) ? value : {}) as Partial<TrafficMonitorPlanDTO>;
  return {
    intervalSeconds: count(plan.intervalSeconds),
    safe: count(plan.safe),
    unsafe: count(plan.unsafe),
    existing: count(plan.existing),
    unanswered: count(plan.unanswered),
    candidates: list<Partial<MonitorCandidateDTO>>(plan.candidates).map((c) => ({
      key: text(c.key),
      host: text(c.host),
      method: text(c.method),
      template: text(c.template),
      name: text(c.name),
      url: text(c.url),
      state: oneOf(c.state, CANDIDATE_STATES, 'unanswered'),
      monitorId: text(c.monitorId),
    })),
  };
}

function normalizeImport(value: unknown): TrafficMonitorImportDTO {
  const made = (isObject(value) ? value : {}) as Partial<TrafficMonitorImportDTO>;
  return {
    folder: text(made.folder),
    monitorId: text(made.monitorId),
    created: count(made.created),
    existing: count(made.existing),
    skipped: count(made.skipped),
    withheld: list<string>(made.withheld),
  };
}

const S = 'MonitoringService';
const call = <T>(method: string, key: string, args: unknown[] = []) => serviceCall<T>(S, method, args, `shared.operation.${key}`);

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value: unknown) => (typeof value === 'string' ? value : '');
const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
const count = (value: unknown) => (isCount(value) ? value : 0);
const table = <T>(value: unknown, each: (v: unknown) => T): Record<string, T> =>
  isObject(value) ? Object.fromEntries(Object.entries(value).map(([k, v]) => [k, each(v)])) : {};

const retention = (value: HistoryRetentionDTO | null): HistoryRetentionDTO | null =>
  value ? { retention: value.retention ?? '', default: value.default ?? '', options: list<string>(value.options) } : null;

export function normalizeNodes(value: unknown): MonitorNodeDTO[] {
  return list<Partial<MonitorNodeDTO>>(value).map((node) => ({
    id: text(node.id),
    kind: node.kind === 'folder' ? 'folder' : 'monitor',
    name: text(node.name),
    path: text(node.path),
    method: text(node.method),
    url: text(node.url),
    host: text(node.host),
    pathTemplate: text(node.pathTemplate),
    chain: text(node.chain),
    chainName: text(node.chainName),
    paused: node.paused === true,
    stands: list<string>(node.stands),
    children: normalizeNodes(node.children),
  }));
}

/**
 * Beats come by the tens of thousands (40 for each of hundreds of targets): each answer is a fresh
 * parse of the core's message, owned by no one else, so a beat is checked where it lies and only
 * a missing or mistyped field is set, never copied. A copy of every beat cost the page's opening
 * as much again as the parse and left it all to the collector.
 */
export function normalizeBeat(value: unknown): BeatDTO {
  const beat = (isObject(value) ? value : {}) as Record<string, unknown>;
  if (!isCount(beat.id)) beat.id = 0;
  if (typeof beat.monitorId !== 'string') beat.monitorId = '';
  if (typeof beat.at !== 'string') beat.at = '';
  if (typeof beat.status !== 'string') beat.status = '';
  if (!isCount(beat.statusCode)) beat.statusCode = 0;
  if (!isCount(beat.totalMs)) beat.totalMs = 0;
  if (!isCount(beat.dnsMs)) beat.dnsMs = 0;
  if (!isCount(beat.connectMs)) beat.connectMs = 0;
  if (!isCount(beat.tlsMs)) beat.tlsMs = 0;
  if (!isCount(beat.ttfbMs)) beat.ttfbMs = 0;
  if (beat.message !== null && !isObject(beat.message)) beat.message = null;
  if (typeof beat.exchangeId !== 'string') beat.exchangeId = '';
  if (typeof beat.manual !== 'boolean') beat.manual = false;
  if (typeof beat.dropped !== 'boolean') beat.dropped = false;
  if (isObject(beat.shape)) {
    const shape = beat.shape;
    if (!isCount(shape.total)) shape.total = 0;
    if (!Array.isArray(shape.paths)) shape.paths = [];
    if (typeof shape.acceptedAt !== 'string') shape.acceptedAt = '';
  } else if (beat.shape !== null) beat.shape = null;
  if (typeof beat.keep !== 'string') beat.keep = '';
  if (typeof beat.cause !== 'string') beat.cause = '';
  if (!Array.isArray(beat.remarks)) beat.remarks = [];
  if (typeof beat.server !== 'string') beat.server = '';
  if (!isCount(beat.size)) beat.size = 0;
  if (typeof beat.model !== 'string') beat.model = '';
  if (beat.chain === undefined) beat.chain = null;
  return beat as unknown as BeatDTO;
}

/** The list itself with each beat checked in place (see normalizeBeat); a non-list is empty. */
export function normalizeBeats(value: unknown): BeatDTO[] {
  if (!Array.isArray(value)) return [];
  for (let i = 0; i < value.length; i++) {
    const checked = normalizeBeat(value[i]);
    if (checked !== value[i]) value[i] = checked;
  }
  return value as BeatDTO[];
}

function normalizeUnstable(value: unknown): UnstableDTO | null {
  if (!isObject(value)) return null;
  return {
    monitorId: text(value.monitorId),
    from: text(value.from),
    to: text(value.to),
    checks: count(value.checks),
    failures: count(value.failures),
    share: count(value.share),
    streak: count(value.streak),
    servers: list<Partial<ServerShareDTO>>(value.servers).map((s) => ({ server: text(s.server), checks: count(s.checks), failures: count(s.failures) })),
  };
}

const STAND_DIFF_STATES = ['none', 'reference', 'forming', 'same', 'differ'] as const;

function normalizeStandDiff(value: unknown): StandDiffDTO {
  const diff = (isObject(value) ? value : {}) as Partial<StandDiffDTO>;
  const state = oneOf(diff.state, STAND_DIFF_STATES, 'none');
  return {
    id: text(diff.id),
    monitorId: text(diff.monitorId),
    environmentId: text(diff.environmentId),
    referenceId: text(diff.referenceId),
    state,
    fields: state === 'differ' ? list<Partial<HostFieldDiffDTO>>(diff.fields).map(normalizeField) : [],
  };
}

const FIELD_KINDS = ['type', 'null', 'only-here', 'only-there', 'optional'] as const;

const normalizeField = (f: Partial<HostFieldDiffDTO>): HostFieldDiffDTO => ({
  path: text(f.path),
  kind: oneOf(f.kind, FIELD_KINDS, 'type'),
  here: list(f.here),
  there: list(f.there),
  hereExample: text(f.hereExample),
  thereExample: text(f.thereExample),
  hereRequired: f.hereRequired === true,
  thereRequired: f.thereRequired === true,
});

export function normalizeState(value: unknown): MonitorStateDTO {
  const state = (isObject(value) ? value : {}) as Partial<MonitorStateDTO>;
  return {
    id: text(state.id),
    monitorId: text(state.monitorId),
    environmentId: text(state.environmentId),
    standsDiffer: state.standsDiffer === true,
    scheduled: state.scheduled === true,
    environmentMissing: state.environmentMissing === true,
    manualAt: text(state.manualAt),
    status: text(state.status) || 'unknown',
    since: text(state.since),
    message: isObject(state.message) ? (state.message as unknown as PhraseDTO) : null,
    checking: state.checking === true,
    checkedAt: text(state.checkedAt),
    nextAt: text(state.nextAt),
    shape: text(state.shape),
    unstable: normalizeUnstable(state.unstable),
    break: count(state.break),
  };
}

function normalizeStats(value: unknown): MonitorStatsDTO {
  const stats = (isObject(value) ? value : {}) as Partial<MonitorStatsDTO>;
  const share = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
  return {
    uptimeDay: share(stats.uptimeDay),
    uptimeWeek: share(stats.uptimeWeek),
    uptimeMonth: share(stats.uptimeMonth),
    uptimeYear: share(stats.uptimeYear),
    averageMs: count(stats.averageMs),
    p95Ms: count(stats.p95Ms),
    samples: count(stats.samples),
    series: list<PointDTO>(stats.series),
    incidents: list<IncidentDTO>(stats.incidents).map((i) => ({ ...i, endedAt: text(i.endedAt), durationMs: count(i.durationMs) })),
  };
}

/** The overview's recent beats by target, checked where they lie as each list is. */
function recentTable(value: unknown): Record<string, BeatDTO[]> {
  if (!isObject(value)) return {};
  for (const key of Object.keys(value)) value[key] = normalizeBeats(value[key]);
  return value as Record<string, BeatDTO[]>;
}

function normalizeOverview(value: unknown): MonitoringOverviewDTO {
  const overview = (isObject(value) ? value : {}) as Record<string, unknown>;
  return {
    states: list<unknown>(overview.states).map(normalizeState),
    recent: recentTable(overview.recent),
    uptime: table(overview.uptime, count),
    latency: table(overview.latency, count),
    stands: list<unknown>(overview.stands),
  };
}

function normalizeStandRun(value: unknown): StandRunDTO {
  const run = (isObject(value) ? value : {}) as Partial<StandRunDTO>;
  return {
    rows: list<StandRunRowDTO>(run.rows).map((r) => ({ ...r, beat: normalizeBeat(r.beat) })),
    startedAt: text(run.startedAt),
    durationMs: count(run.durationMs),
    startedBy: text(run.startedBy),
  };
}

const PATCH_KEYS = ['intervalSeconds', 'retries', 'retryIntervalSeconds', 'slowMs', 'certificateDays', 'environmentId', 'shapeAlert'] as const;

export const monitoringClient = {
  tree: async () => normalizeNodes(await call('Tree', 'loading-monitors')),
  overview: async (limit: number) => normalizeOverview(await call('Overview', 'reading-monitoring-status', [limit])),
  get: (id: string) => call<MonitorDTO>('Get', 'reading-monitor', [id]),
  draft: () => call<MonitorDTO>('Draft', 'creating-monitor'),
  save: (folder: string, monitor: MonitorDTO, overwrite = false) => call<MonitorDTO>('Save', 'saving-monitor', [folder, monitor, overwrite]),
  remove: (id: string) => call<void>('Delete', 'deleting-monitor', [id]),
  move: (id: string, folder: string) => call<void>('Move', 'moving-monitor', [id, folder]),
  createFolder: (parent: string, name: string) => call<string>('CreateFolder', 'creating-folder', [parent, name]),
  renameFolder: (folder: string, name: string) => call<string>('RenameFolder', 'renaming-folder', [folder, name]),
  moveFolder: (folder: string, parent: string) => call<string>('MoveFolder', 'moving-folder', [folder, parent]),
  removeFolder: (folder: string) => call<void>('DeleteFolder', 'deleting-folder', [folder]),
  setPaused: (ids: string[], paused: boolean) => call<void>('SetPaused', 'pausing-monitors', [ids, paused]),
  setFolderPaused: (folder: string, paused: boolean) => call<void>('SetFolderPaused', 'pausing-folder', [folder, paused]),
  folderSettings: (folder: string, nested: boolean) => call<FolderSettingsDTO>('FolderSettings', 'loading-folder-settings', [folder, nested]),
  /** Every setting left out of `changes` goes as null: the core leaves it as it is. */
  updateFolder: async (folder: string, nested: boolean, changes: MonitorPatch, revision: string, overwrite = false) => {
    const patch: Record<string, unknown> = { revision };
    for (const key of PATCH_KEYS) patch[key] = changes[key] ?? null;
    const result = await call<Partial<FolderUpdateDTO> | null>('UpdateFolder', 'updating-folder-monitors', [folder, nested, patch, overwrite]);
    return { monitors: count(result?.monitors), changed: count(result?.changed), fields: list<FolderUpdateDTO['fields'][number]>(result?.fields) };
  },
  folderStands: (folder: string) => call<FolderStandsDTO>('FolderStands', 'loading-folder-stands', [folder]),
  saveFolderStands: (folder: string, stands: StandDTO[], revision: string, overwrite = false) =>
    call<FolderStandsDTO>('SaveFolderStands', 'saving-folder-stands', [folder, stands, revision, overwrite]),
  checkStands: async (scope: StandRunScopeDTO) => normalizeStandRun(await call('CheckStands', 'checking-stands', [scope])),
  standsChoice: async () => list<string>(await call('StandsChoice', 'loading-stands-choice')),
  setStandsChoice: async (ids: string[]) => list<string>(await call('SetStandsChoice', 'saving-stands-choice', [ids])),
  standDiff: async (monitorId: string, environmentId: string) =>
    normalizeStandDiff(await call('StandDiff', 'comparing-stand-models', [monitorId, environmentId])),
  checkNow: async (ids: string[]) => normalizeBeats(await call('CheckNow', 'checking-monitors', [ids])),
  checkFolder: async (folder: string) => normalizeBeats(await call('CheckFolder', 'checking-folder', [folder])),
  stats: async (id: string, range: string) => normalizeStats(await call('Stats', 'loading-monitor-statistics', [id, range])),
  beats: async (id: string, before: number, limit: number) => normalizeBeats(await call('Beats', 'loading-check-history', [id, before, limit])),
  changedBeats: async (id: string, before: number, limit: number) =>
    normalizeBeats(await call('ChangedBeats', 'loading-changed-checks', [id, before, limit])),
  lastShapedExchange: async (id: string) => text(await call('LastShapedExchange', 'loading-check-history', [id])),
  acceptShape: (id: string) => call<void>('AcceptShape', 'accepting-response-shape', [id]),
  fromCollection: (requestId: string, folder = '') => call<MonitorDTO>('FromCollection', 'creating-monitor-request', [requestId, folder]),
  fromRequest: (request: RequestDTO, folder = '') => call<MonitorDTO>('FromRequest', 'creating-monitor-request', [request, folder]),
  fromExchange: (exchangeId: string, folder = '') => call<MonitorDTO>('FromExchange', 'creating-monitor-traffic-request', [exchangeId, folder]),
  fromChain: (chainId: string, folder = '') => call<MonitorDTO>('FromChain', 'creating-monitor-chain', [chainId, folder]),
  fromCollectionFolder: async (path: string): Promise<FolderImportDTO> => {
    const made = await call<Partial<FolderImportDTO> | null>('FromCollectionFolder', 'creating-monitors-folder', [path]);
    return { folder: text(made?.folder), created: count(made?.created) };
  },
  planFromTraffic: async (node: TrafficNodeDTO) => normalizePlan(await call('PlanFromTraffic', 'planning-monitors-traffic', [node])),
  /** Chosen "unsafe" candidates are made only with `confirm`: each check sends that request again. */
  fromTraffic: async (node: TrafficNodeDTO, keys: string[], confirm = false) =>
    normalizeImport(await call('FromTraffic', 'creating-monitors-traffic', [node, keys, confirm])),
  /** Null without an open workspace. */
  historyRetention: async () =>
    retention(await serviceCall<HistoryRetentionDTO | null>(S, 'HistoryRetention', [], 'shared.operation.reading-monitoring-retention')),
  historySize: () => serviceCall<HistorySizeDTO | null>(S, 'HistorySize', [], 'shared.operation.reading-monitoring-history-size'),
  planRetention: (code: string) =>
    serviceCall<RetentionPlanDTO>(S, 'PlanRetention', [code], 'shared.operation.planning-monitoring-retention'),
  setRetention: async (code: string) =>
    retention(await serviceCall<HistoryRetentionDTO | null>(S, 'SetRetention', [code], 'shared.operation.saving-monitoring-retention')),
};

// ---- Reports and archives: the monitoring report of a scope and period, saved as an HTML file
// with its CSV twin, and workspace archives exported and imported through a staged review.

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

// --- insight: a scope's history over a period, its comparison, its failures, a chain's breaks ---

/** The other side of a comparison: kind "previous" (dates empty) is the period of the same length just before. */
export type ComparedPeriodDTO = ReportPeriodDTO | { kind: 'previous'; from: ''; to: '' };

export interface FailureFilterDTO {
  cause: string;
  server: string;
  /** RFC 3339 bounds; empty for none. */
  from: string;
  to: string;
}

export interface InsightTotalsDTO {
  checks: number;
  failures: number;
  availability: number | null;
  grade: string;
  p50Ms: number | null;
  p95Ms: number | null;
  causes: Record<string, number>;
  incidents: number;
  downtimeMs: number;
  unstable: number;
  unstableMs: number;
  shapes: number;
  shapesOpen: number;
}

export type InsightCellState = 'empty' | 'clean' | 'warn' | 'down';

export interface InsightCellDTO {
  state: InsightCellState;
  failures: number;
}

export interface InsightMonitorDTO {
  id: string;
  monitorId: string;
  environmentId: string;
  stand: string;
  name: string;
  method: string;
  url: string;
  paused: boolean;
  totals: InsightTotalsDTO;
  cells: InsightCellDTO[];
}

export interface InsightColumnDTO {
  start: string;
  end: string;
  p50Ms: number | null;
  p95Ms: number | null;
}

export interface InsightCauseDTO {
  cause: string;
  failures: number;
  share: number;
  monitors: number;
  server: string;
  serverFailures: number;
}

export interface InsightServerDTO {
  server: string;
  checks: number;
  failures: number;
  share: number;
  rate: number;
  causes: Record<string, number>;
}

export interface InsightShapeDTO {
  monitorId: string;
  at: string;
  fields: number;
  acceptedAt: string;
}

export interface MonitoringInsightDTO {
  name: string;
  from: string;
  to: string;
  cell: 'hour' | 'day';
  column: 'day' | 'week';
  totals: InsightTotalsDTO;
  monitors: InsightMonitorDTO[];
  columns: InsightColumnDTO[];
  causes: InsightCauseDTO[];
  servers: InsightServerDTO[];
  unstable: UnstableDTO[];
  shapes: InsightShapeDTO[];
}

export interface InsightSideDTO {
  from: string;
  to: string;
  totals: InsightTotalsDTO;
}

/** Current minus previous; null where a side lacks the figure. */
export interface InsightDifferenceDTO {
  availability: number | null;
  p95Ms: number | null;
  failures: number;
  incidents: number;
  unstable: number;
  unstableMs: number;
  shapes: number;
}

export interface MonitoringComparisonDTO {
  name: string;
  current: InsightSideDTO;
  previous: InsightSideDTO;
  difference: InsightDifferenceDTO;
}

export interface ChainCallDTO {
  name: string;
  method: string;
  /** Masked by the core: shown as it comes. */
  path: string;
}

export interface ChainNodeInsightDTO {
  /** 0 the sign-in, else the step's number from 1. */
  number: number;
  name: string;
  calls: ChainCallDTO[];
  passes: string[];
  executed: number;
  broke: number;
  share: number | null;
  p50Ms: number | null;
  p95Ms: number | null;
  cause: string;
  message: PhraseDTO | null;
}

export interface ChainAuthOutcomesDTO {
  reused: number;
  refreshed: number;
  refreshedOn401: number;
  signedIn: number;
  signedInOn401: number;
  failed: number;
  signedInAt: string[];
  failedAt: string[];
}

export interface ChainIncidentDTO {
  start: string;
  end: string;
  durationMs: number;
  open: boolean;
  startedBefore: boolean;
  break: number;
  cause: string;
  message: PhraseDTO | null;
  server: string;
}

export interface ChainInsightDTO {
  name: string;
  from: string;
  to: string;
  runs: number;
  passed: number;
  broken: number;
  share: number | null;
  p50Ms: number | null;
  p95Ms: number | null;
  incidents: number;
  downtimeMs: number;
  /** -1 the sign-in, else the worst step's number; null when nothing broke. */
  worst: number | null;
  auth: ChainNodeInsightDTO | null;
  steps: ChainNodeInsightDTO[];
  outcomes: ChainAuthOutcomesDTO | null;
  breaks: ChainIncidentDTO[];
}

const CELL_STATES = ['empty', 'clean', 'warn', 'down'] as const;
const figure = (value: unknown) => (isCount(value) ? value : null);
const phrase = (value: unknown) => (isObject(value) ? (value as unknown as PhraseDTO) : null);
const fields = (value: unknown) => (isObject(value) ? value : {}) as Record<string, unknown>;

function normalizeTotals(value: unknown): InsightTotalsDTO {
  const v = fields(value);
  return {
    checks: count(v.checks),
    failures: count(v.failures),
    availability: figure(v.availability),
    grade: text(v.grade),
    p50Ms: figure(v.p50Ms),
    p95Ms: figure(v.p95Ms),
    causes: table(v.causes, count),
    incidents: count(v.incidents),
    downtimeMs: count(v.downtimeMs),
    unstable: count(v.unstable),
    unstableMs: count(v.unstableMs),
    shapes: count(v.shapes),
    shapesOpen: count(v.shapesOpen),
  };
}

export function normalizeInsight(value: unknown): MonitoringInsightDTO {
  const v = fields(value);
  return {
    name: text(v.name),
    from: text(v.from),
    to: text(v.to),
    cell: oneOf(v.cell, ['hour', 'day'] as const, 'hour'),
    column: oneOf(v.column, ['day', 'week'] as const, 'day'),
    totals: normalizeTotals(v.totals),
    monitors: list<unknown>(v.monitors).map((item) => {
      const m = fields(item);
      return {
        id: text(m.id),
        monitorId: text(m.monitorId),
        environmentId: text(m.environmentId),
        stand: text(m.stand),
        name: text(m.name),
        method: text(m.method),
        url: text(m.url),
        paused: m.paused === true,
        totals: normalizeTotals(m.totals),
        cells: list<unknown>(m.cells).map((c) => ({ state: oneOf(fields(c).state, CELL_STATES, 'empty'), failures: count(fields(c).failures) })),
      };
    }),
    columns: list<unknown>(v.columns).map((item) => {
      const c = fields(item);
      return { start: text(c.start), end: text(c.end), p50Ms: figure(c.p50Ms), p95Ms: figure(c.p95Ms) };
    }),
    causes: list<unknown>(v.causes).map((item) => {
      const c = fields(item);
      return {
        cause: text(c.cause),
        failures: count(c.failures),
        share: count(c.share),
        monitors: count(c.monitors),
        server: text(c.server),
        serverFailures: count(c.serverFailures),
      };
    }),
    servers: list<unknown>(v.servers).map((item) => {
      const s = fields(item);
      return { server: text(s.server), checks: count(s.checks), failures: count(s.failures), share: count(s.share), rate: count(s.rate), causes: table(s.causes, count) };
    }),
    unstable: list<unknown>(v.unstable).flatMap((u) => normalizeUnstable(u) ?? []),
    shapes: list<unknown>(v.shapes).map((item) => {
      const s = fields(item);
      return { monitorId: text(s.monitorId), at: text(s.at), fields: count(s.fields), acceptedAt: text(s.acceptedAt) };
    }),
  };
}

function normalizeSide(value: unknown): InsightSideDTO {
  const v = fields(value);
  return { from: text(v.from), to: text(v.to), totals: normalizeTotals(v.totals) };
}

export function normalizeComparison(value: unknown): MonitoringComparisonDTO {
  const v = fields(value);
  const d = fields(v.difference);
  return {
    name: text(v.name),
    current: normalizeSide(v.current),
    previous: normalizeSide(v.previous),
    difference: {
      availability: figure(d.availability),
      p95Ms: figure(d.p95Ms),
      failures: count(d.failures),
      incidents: count(d.incidents),
      unstable: count(d.unstable),
      unstableMs: count(d.unstableMs),
      shapes: count(d.shapes),
    },
  };
}

function normalizeChainNode(value: unknown): ChainNodeInsightDTO {
  const v = fields(value);
  return {
    number: count(v.number),
    name: text(v.name),
    calls: list<unknown>(v.calls).map((item) => {
      const c = fields(item);
      return { name: text(c.name), method: text(c.method), path: text(c.path) };
    }),
    passes: list<unknown>(v.passes).map(text),
    executed: count(v.executed),
    broke: count(v.broke),
    share: figure(v.share),
    p50Ms: figure(v.p50Ms),
    p95Ms: figure(v.p95Ms),
    cause: text(v.cause),
    message: phrase(v.message),
  };
}

export function normalizeChainInsight(value: unknown): ChainInsightDTO {
  const v = fields(value);
  const o = isObject(v.outcomes) ? v.outcomes : null;
  return {
    name: text(v.name),
    from: text(v.from),
    to: text(v.to),
    runs: count(v.runs),
    passed: count(v.passed),
    broken: count(v.broken),
    share: figure(v.share),
    p50Ms: figure(v.p50Ms),
    p95Ms: figure(v.p95Ms),
    incidents: count(v.incidents),
    downtimeMs: count(v.downtimeMs),
    worst: figure(v.worst),
    auth: isObject(v.auth) ? normalizeChainNode(v.auth) : null,
    steps: list<unknown>(v.steps).map(normalizeChainNode),
    outcomes: o
      ? {
          reused: count(o.reused),
          refreshed: count(o.refreshed),
          refreshedOn401: count(o.refreshedOn401),
          signedIn: count(o.signedIn),
          signedInOn401: count(o.signedInOn401),
          failed: count(o.failed),
          signedInAt: list<unknown>(o.signedInAt).map(text),
          failedAt: list<unknown>(o.failedAt).map(text),
        }
      : null,
    breaks: list<unknown>(v.breaks).map((item) => {
      const b = fields(item);
      return {
        start: text(b.start),
        end: text(b.end),
        durationMs: count(b.durationMs),
        open: b.open === true,
        startedBefore: b.startedBefore === true,
        break: count(b.break),
        cause: text(b.cause),
        message: phrase(b.message),
        server: text(b.server),
      };
    }),
  };
}

export const monitoringInsightClient = {
  insight: async (scope: ReportScopeDTO, period: ReportPeriodDTO) => normalizeInsight(await call('Insight', 'loading-monitoring-insight', [scope, period])),
  compare: async (scope: ReportScopeDTO, current: ReportPeriodDTO, previous: ComparedPeriodDTO) =>
    normalizeComparison(await call('Compare', 'comparing-monitoring-periods', [scope, current, previous])),
  /** Newest first, older than the `before` beat id when it is positive. */
  failures: async (scope: ReportScopeDTO, filter: FailureFilterDTO, before: number, limit: number) =>
    normalizeBeats(await call('Failures', 'loading-failed-checks', [scope, filter, before, limit])),
  chainInsight: async (monitorId: string, period: ReportPeriodDTO) => normalizeChainInsight(await call('ChainInsight', 'loading-chain-insight', [monitorId, period])),
};
