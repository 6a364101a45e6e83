// The monitoring service's checks and catalogue: the tree, monitors, folders and stands, live
// states, beats, statistics and check runs, monitors made from elsewhere, and the history's
// retention. Its reports and archives are in monitoring-files.ts, its insight in
// monitoring-insight.ts; the three share the calls and value checks made here.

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
/** One call of the monitoring service under its operation label; the other monitoring clients share it. */
export const call = <T>(method: string, key: string, args: unknown[] = []) => serviceCall<T>(S, method, args, `shared.operation.${key}`);

export const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);
export const text = (value: unknown) => (typeof value === 'string' ? value : '');
export const isCount = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
export const count = (value: unknown) => (isCount(value) ? value : 0);
export const table = <T>(value: unknown, each: (v: unknown) => T): Record<string, T> =>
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

export function normalizeUnstable(value: unknown): UnstableDTO | null {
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

/** The overview's recent beats by target, checked where they lie as each list is; with `wanted`,
 *  only the targets it wants. */
function recentTable(value: unknown, wanted?: (id: string) => boolean): Record<string, BeatDTO[]> {
  if (!isObject(value)) return {};
  for (const key of Object.keys(value)) {
    if (!wanted || wanted(key)) value[key] = normalizeBeats(value[key]);
    else delete value[key];
  }
  return value as Record<string, BeatDTO[]>;
}

/** A table of counts, checked where it lies: an overview's figures cover thousands of targets. */
function countTable(value: unknown): Record<string, number> {
  if (!isObject(value)) return {};
  for (const key of Object.keys(value)) if (!isCount(value[key])) value[key] = 0;
  return value as Record<string, number>;
}

/** `wanted` keeps the states and recent beats of the targets it wants, and all the figures. */
function normalizeOverview(value: unknown, wanted?: (id: string) => boolean): MonitoringOverviewDTO {
  const overview = (isObject(value) ? value : {}) as Record<string, unknown>;
  const states = list<unknown>(overview.states);
  return {
    states: (wanted ? states.filter((s) => wanted(text(isObject(s) ? s.id : ''))) : states).map(normalizeState),
    recent: recentTable(overview.recent, wanted),
    uptime: countTable(overview.uptime),
    latency: countTable(overview.latency),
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
  /** With `wanted`, the states and recent beats of the targets it wants alone (asked once the answer is in). */
  overview: async (limit: number, wanted?: (id: string) => boolean) => normalizeOverview(await call('Overview', 'reading-monitoring-status', [limit]), wanted),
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
