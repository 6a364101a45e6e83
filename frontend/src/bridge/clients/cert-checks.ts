import { list, serviceCall } from '../client';
import type { SavedFile } from './traffic';

export type CertTone = 'ok' | 'warn' | 'bad' | 'neutral' | 'muted' | '';

export interface CertHostDTO {
  host: string;
  port: number;
  purpose: string;
}

export interface CertScheduleDTO {
  every: 'day' | 'week';
  at: string;
  weekday: number;
}

export interface CertSetDTO {
  id: string;
  name: string;
  folder: string;
  description: string;
  hosts: CertHostDTO[];
  minAndroidApi: number;
  minIos: string;
  expiryWarnDays: number;
  schedule: CertScheduleDTO | null;
  nextRunAt: string;
  nextRunReason: NextRunReason;
  revision: string;
}

/** Why a set runs next when it does: '' at its schedule's time, a catch-up, or a retry after no network. */
export type NextRunReason = '' | 'catch-up' | 'retry-offline';
const nextRunReason = (v: unknown): NextRunReason => (v === 'catch-up' || v === 'retry-offline' ? v : '');

export interface CertSetNodeDTO {
  id: string;
  kind: 'set' | 'folder';
  name: string;
  path: string;
  hostCount: number;
  checked: boolean;
  checkedAt: string;
  tone: string;
  headline: string;
  stale: boolean;
  running: boolean;
  schedule: CertScheduleDTO | null;
  nextRunAt: string;
  nextRunReason: NextRunReason;
  children: CertSetNodeDTO[];
}

export interface CertPlatformVersionDTO {
  name: string;
  api: number;
  label: string;
}

export interface CertCatalogDTO {
  android: CertPlatformVersionDTO[];
  ios: CertPlatformVersionDTO[];
  defaultAndroidApi: number;
  defaultIos: string;
  defaultExpiryWarnDays: number;
  maxExpiryWarnDays: number;
  maxHosts: number;
}

export interface CertCheckProgressDTO {
  workspaceId: string;
  setId: string;
  trigger: 'manual' | 'schedule';
  stage: string;
  running: boolean;
  hostsDone: number;
  hostsTotal: number;
  storesDone: number;
  storesTotal: number;
  fraction: number;
  text: string;
  error: string;
}

export interface CertCellDTO {
  text: string;
  tone: string;
  hint: string;
}

export interface CertNoteDTO {
  text: string;
  tone: string;
}

export interface CertHeaderDTO {
  name: string;
  detail: string;
}

export interface CertReportDTO {
  version: number;
  title: string;
  description: string;
  generatedAt: string;
  generated: string;
  tone: string;
  headline: string;
  metrics: { value: string; label: string; tone: string }[];
  summary: { tone: string; text: string; findings: { range: string; text: string }[] };
  servers: {
    columns: { platform: string; title: string; detail: string }[];
    rows: { host: string; purpose: string; reachable: boolean; root: CertCellDTO; expiry: CertCellDTO; cells: CertCellDTO[]; failure: CertCellDTO }[];
  };
  platforms: {
    platform: string;
    title: string;
    intro: string;
    verdict: CertNoteDTO;
    showApi: boolean;
    roots: CertHeaderDTO[];
    chains: CertHeaderDTO[];
    rows: { version: string; api: string; presence: CertCellDTO[]; chains: CertCellDTO[] }[];
  }[];
  chains: {
    hosts: string[];
    links: { depth: number; name: string; until: CertNoteDTO; served: boolean; note: CertNoteDTO }[];
    notes: CertNoteDTO[];
  }[];
  advice: { title: string; text: string }[];
  method: {
    items: { text: string; label: string; url: string }[];
    sources: { label: string; roots: string; url: string; fetched: string; stale: boolean; hint: string }[];
    missing: string[];
    limits: string[];
  };
}

export type CertChainDTO = CertReportDTO['chains'][number];

export interface CertSnapshotDTO {
  setId: string;
  checkedAt: string;
  stale: boolean;
  report: CertReportDTO | null;
}

export interface CertStoresRefreshDTO {
  loaded: number;
  total: number;
  canceled: boolean;
  failed: { label: string; error: string; cachedAt: string }[];
  tone: string;
  text: string;
}

const S = 'CertCheckService';
const call = <T>(method: string, key: string, args: unknown[] = []) => serviceCall<T>(S, method, args, `shared.operation.${key}`);

type Loose = Record<string, unknown>;
const isObject = (value: unknown): value is Loose => value !== null && typeof value === 'object' && !Array.isArray(value);
const obj = (value: unknown): Loose => (isObject(value) ? value : {});
const text = (value: unknown) => (typeof value === 'string' ? value : '');
const num = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function schedule(value: unknown): CertScheduleDTO | null {
  if (!isObject(value)) return null;
  return { every: value.every === 'week' ? 'week' : 'day', at: text(value.at), weekday: num(value.weekday) };
}

export function normalizeSet(value: unknown): CertSetDTO {
  const v = obj(value);
  return {
    id: text(v.id),
    name: text(v.name),
    folder: text(v.folder),
    description: text(v.description),
    hosts: list<unknown>(v.hosts).map((h) => ({ host: text(obj(h).host), port: num(obj(h).port), purpose: text(obj(h).purpose) })),
    minAndroidApi: num(v.minAndroidApi),
    minIos: text(v.minIos),
    expiryWarnDays: num(v.expiryWarnDays),
    schedule: schedule(v.schedule),
    nextRunAt: text(v.nextRunAt),
    nextRunReason: nextRunReason(v.nextRunReason),
    revision: text(v.revision),
  };
}

export function normalizeNodes(value: unknown): CertSetNodeDTO[] {
  return list<unknown>(value).map((item) => {
    const v = obj(item);
    return {
      id: text(v.id),
      kind: v.kind === 'folder' ? 'folder' : 'set',
      name: text(v.name),
      path: text(v.path),
      hostCount: num(v.hostCount),
      checked: v.checked === true,
      checkedAt: text(v.checkedAt),
      tone: text(v.tone),
      headline: text(v.headline),
      stale: v.stale === true,
      running: v.running === true,
      schedule: schedule(v.schedule),
      nextRunAt: text(v.nextRunAt),
      nextRunReason: nextRunReason(v.nextRunReason),
      children: normalizeNodes(v.children),
    };
  });
}

export function normalizeProgress(value: unknown): CertCheckProgressDTO | null {
  if (!isObject(value)) return null;
  return {
    workspaceId: text(value.workspaceId),
    setId: text(value.setId),
    trigger: value.trigger === 'schedule' ? 'schedule' : 'manual',
    stage: text(value.stage),
    running: value.running === true,
    hostsDone: num(value.hostsDone),
    hostsTotal: num(value.hostsTotal),
    storesDone: num(value.storesDone),
    storesTotal: num(value.storesTotal),
    fraction: Math.min(1, Math.max(0, num(value.fraction))),
    text: text(value.text),
    error: text(value.error),
  };
}

const cell = (value: unknown): CertCellDTO => ({ text: text(obj(value).text), tone: text(obj(value).tone), hint: text(obj(value).hint) });
const note = (value: unknown): CertNoteDTO => ({ text: text(obj(value).text), tone: text(obj(value).tone) });
const header = (value: unknown): CertHeaderDTO => ({ name: text(obj(value).name), detail: text(obj(value).detail) });
const texts = (value: unknown) => list<unknown>(value).map(text);

function report(value: unknown): CertReportDTO | null {
  if (!isObject(value)) return null;
  const summary = obj(value.summary);
  const servers = obj(value.servers);
  const method = obj(value.method);
  return {
    version: num(value.version),
    title: text(value.title),
    description: text(value.description),
    generatedAt: text(value.generatedAt),
    generated: text(value.generated),
    tone: text(value.tone),
    headline: text(value.headline),
    metrics: list<unknown>(value.metrics).map((m) => ({ value: text(obj(m).value), label: text(obj(m).label), tone: text(obj(m).tone) })),
    summary: {
      tone: text(summary.tone),
      text: text(summary.text),
      findings: list<unknown>(summary.findings).map((f) => ({ range: text(obj(f).range), text: text(obj(f).text) })),
    },
    servers: {
      columns: list<unknown>(servers.columns).map((c) => ({ platform: text(obj(c).platform), title: text(obj(c).title), detail: text(obj(c).detail) })),
      rows: list<unknown>(servers.rows).map((r) => {
        const row = obj(r);
        return {
          host: text(row.host),
          purpose: text(row.purpose),
          reachable: row.reachable === true,
          root: cell(row.root),
          expiry: cell(row.expiry),
          cells: list<unknown>(row.cells).map(cell),
          failure: cell(row.failure),
        };
      }),
    },
    platforms: list<unknown>(value.platforms).map((p) => {
      const table = obj(p);
      return {
        platform: text(table.platform),
        title: text(table.title),
        intro: text(table.intro),
        verdict: note(table.verdict),
        showApi: table.showApi === true,
        roots: list<unknown>(table.roots).map(header),
        chains: list<unknown>(table.chains).map(header),
        rows: list<unknown>(table.rows).map((r) => ({
          version: text(obj(r).version),
          api: String(obj(r).api ?? ''),
          presence: list<unknown>(obj(r).presence).map(cell),
          chains: list<unknown>(obj(r).chains).map(cell),
        })),
      };
    }),
    chains: list<unknown>(value.chains).map((c) => ({
      hosts: texts(obj(c).hosts),
      links: list<unknown>(obj(c).links).map((l) => ({
        depth: num(obj(l).depth),
        name: text(obj(l).name),
        until: note(obj(l).until),
        served: obj(l).served === true,
        note: note(obj(l).note),
      })),
      notes: list<unknown>(obj(c).notes).map(note),
    })),
    advice: list<unknown>(value.advice).map((a) => ({ title: text(obj(a).title), text: text(obj(a).text) })),
    method: {
      items: list<unknown>(method.items).map((i) => ({ text: text(obj(i).text), label: text(obj(i).label), url: text(obj(i).url) })),
      sources: list<unknown>(method.sources).map((s) => ({
        label: text(obj(s).label),
        roots: String(obj(s).roots ?? ''),
        url: text(obj(s).url),
        fetched: text(obj(s).fetched),
        stale: obj(s).stale === true,
        hint: text(obj(s).hint),
      })),
      missing: texts(method.missing),
      limits: texts(method.limits),
    },
  };
}

export function normalizeSnapshot(value: unknown): CertSnapshotDTO | null {
  if (!isObject(value)) return null;
  const stale = value.stale === true;
  return { setId: text(value.setId), checkedAt: text(value.checkedAt), stale, report: stale ? null : report(value.report) };
}

function catalog(value: unknown): CertCatalogDTO {
  const v = obj(value);
  const versions = (items: unknown) => list<unknown>(items).map((i) => ({ name: text(obj(i).name), api: num(obj(i).api), label: text(obj(i).label) }));
  return {
    android: versions(v.android),
    ios: versions(v.ios),
    defaultAndroidApi: num(v.defaultAndroidApi),
    defaultIos: text(v.defaultIos),
    defaultExpiryWarnDays: num(v.defaultExpiryWarnDays),
    maxExpiryWarnDays: num(v.maxExpiryWarnDays),
    maxHosts: num(v.maxHosts),
  };
}

function refreshResult(value: unknown): CertStoresRefreshDTO {
  const v = obj(value);
  return {
    loaded: num(v.loaded),
    total: num(v.total),
    canceled: v.canceled === true,
    failed: list<unknown>(v.failed).map((f) => ({ label: text(obj(f).label), error: text(obj(f).error), cachedAt: text(obj(f).cachedAt) })),
    tone: text(v.tone),
    text: text(v.text),
  };
}

export const certChecksClient = {
  tree: async () => normalizeNodes(await call('Tree', 'loading-certificate-checks')),
  get: async (id: string) => normalizeSet(await call('Get', 'reading-certificate-check', [id])),
  draft: async () => normalizeSet(await call('Draft', 'creating-certificate-check')),
  save: async (folder: string, set: CertSetDTO, overwrite = false) =>
    normalizeSet(await call('Save', 'saving-certificate-check', [folder, set, overwrite])),
  remove: (id: string) => call<void>('Delete', 'deleting-certificate-check', [id]),
  move: (id: string, folder: string) => call<void>('Move', 'moving-certificate-check', [id, folder]),
  createFolder: async (parent: string, name: string) => text(await call('CreateFolder', 'creating-folder', [parent, name])),
  renameFolder: async (path: string, name: string) => text(await call('RenameFolder', 'renaming-folder', [path, name])),
  moveFolder: async (path: string, parent: string) => text(await call('MoveFolder', 'moving-folder', [path, parent])),
  removeFolder: (path: string) => call<void>('DeleteFolder', 'deleting-folder', [path]),
  catalog: async () => catalog(await call('Catalog', 'reading-version-catalog')),
  run: async (id: string) => normalizeSnapshot(await call('Run', 'running-certificate-check', [id])),
  cancel: (id: string) => call<void>('Cancel', 'canceling-check', [id]),
  progress: async (id: string) => normalizeProgress(await call('Progress', 'reading-check-progress', [id])),
  lastReport: async (id: string) => normalizeSnapshot(await call('LastReport', 'loading-report', [id])),
  refreshStores: async () => refreshResult(await call('RefreshStores', 'updating-root-stores')),
  cancelRefresh: () => call<void>('CancelRefresh', 'canceling-root-store-update'),
  exportHtml: async (id: string) => {
    const saved = await call<SavedFile | null>('ExportHTML', 'exporting-report-html', [id]);
    return saved && typeof saved.path === 'string' ? { path: saved.path, bytes: num(saved.bytes) } : null;
  },
};
