// The recorded proxy traffic: pages of summaries, one exchange in full, stream messages,
// bookmarks, deletion, bodies saved to files and comparisons.

import { list, serviceCall } from '../client';
import { transport, type CallOptions } from '../transport';

export interface StreamDTO {
  messagesIn: number;
  messagesOut: number;
  bytesIn: number;
  bytesOut: number;
  dropped: number;
  durationMs: number;
}

export interface DriftPathDTO {
  path: string;
  kind: string;
  was: string[];
  now: string[];
}

export interface ExchangeSummaryDTO {
  id: string;
  sequence: number;
  scheme: string;
  state: string;
  method: string;
  host: string;
  path: string;
  pathTemplate: string;
  statusCode: number;
  statusText: string;
  statusClass: string;
  requestSize: number;
  responseSize: number;
  responseKind: string;
  failureMessage?: string;
  clientAddress: string;
  clientProcess: string;
  serverAddress: string;
  startedAt: string;
  durationMs: number;
  mockId: string;
  mockName: string;
  setId: string;
  setName: string;
  intervention: string;
  chaos: boolean;
  chaosError: string;
  chaosNetwork: string;
  chaosNetworkMoment: string;
  chaosBytes: number;
  chaosTotalBytes: number;
  chaosLimitMs: number;
  chaosSpeed: string;
  bookmark: string;
  stream?: StreamDTO;
  drift: number;
  driftEventId: number;
  driftPaths: DriftPathDTO[] | null;
  embeddedJson: string[] | null;
  embeddedJsonTotal: number;
  updated?: boolean;
  chain: unknown;
}

export interface HeaderEntryDTO {
  name: string;
  value: string;
}

export interface BodyDTO {
  kind: string;
  mediaType: string;
  size: number;
  text?: string;
  base64?: string;
  truncated: boolean;
  preview: boolean;
}

export interface ExchangeResponseDTO {
  statusCode: number;
  statusText: string;
  proto: string;
  headers: HeaderEntryDTO[] | null;
  trailers: HeaderEntryDTO[] | null;
  body: BodyDTO;
}

export interface ChaosEffectDTO {
  kind: string;
  ms: number;
  status: number;
  moment: string;
  network: string;
  bytes: number;
  totalBytes: number;
  limitMs: number;
  preset: string;
  downKBps: number;
  upKBps: number;
  latencyMs: number;
  retryAfterSec?: number;
  reason?: string;
}

export interface ExchangeChaosDTO {
  profileId: string;
  profileName: string;
  ruleId?: string;
  ruleLabel: string;
  seed?: string;
  sequence: number;
  runStartedAt?: string | null;
  effects: ChaosEffectDTO[] | null;
}

export interface PhraseDTO {
  key?: string;
  args?: Record<string, string | number> | null;
  text?: string;
}

export interface ExchangeDetailDTO {
  summary: ExchangeSummaryDTO;
  requestProto: string;
  requestHeaders: HeaderEntryDTO[] | null;
  requestBody: BodyDTO;
  responseProto: string;
  responseHeaders: HeaderEntryDTO[] | null;
  responseTrailers: HeaderEntryDTO[] | null;
  responseBody: BodyDTO;
  failureStage?: string;
  failureMessage: PhraseDTO | null;
  timeToFirstByteMs: number;
  durationMs: number;
  dnsMs: number;
  connectMs: number;
  tlsMs: number;
  origin: string;
  chaos: ExchangeChaosDTO | null;
  upstream: ExchangeResponseDTO | null;
}

export interface ExchangeMessageDTO {
  sequence: number;
  direction: 'in' | 'out' | string;
  kind: string;
  size: number;
  offsetMs: number;
  body: string;
  truncated: boolean;
}

export interface ExchangeQuery {
  search: string;
  methods: string[];
  statusClasses: string[];
  host: string;
  path: string;
  pathTemplate: string;
  pathExact: boolean;
  marks: string[];
  hiddenMarks: string[];
  bookmarks: string[];
  afterSequence: number;
  throughSequence: number;
  beforeSequence: number;
  limit: number;
}

export interface ExchangePage {
  items: ExchangeSummaryDTO[];
  total: number;
}

export interface EndpointDTO {
  host: string;
  path: string;
  template: string;
  method: string;
  count: number;
  failures: number;
  changes: number;
  lastAt: string;
  /** Other hosts on which the endpoint's contract differs, sorted. */
  hostDiffs?: string[] | null;
  /** The monitor that watches the endpoint, with its status. */
  monitor?: { id: string; status: string } | null;
}

export interface SavedFile {
  path: string;
  bytes: number;
  truncated: boolean;
}

/** A file the core made for the page to download itself: the name the save dialog proposes. */
export interface FileDownload {
  fileName: string;
  mediaType: string;
  base64: string;
  truncated: boolean;
}

export interface CompareFieldDTO {
  path: string;
  kind: string;
  was: string[] | null;
  now: string[] | null;
  a: string;
  b: string;
}

export interface ComparePartDTO {
  text: string;
  changed: boolean;
}

export interface CompareCellDTO {
  line: number;
  parts: ComparePartDTO[] | null;
  cut: boolean;
  root: string;
}

export interface CompareRowDTO {
  kind: 'equal' | 'changed' | 'removed' | 'added';
  a: CompareCellDTO | null;
  b: CompareCellDTO | null;
  shape: number | null;
}

export interface CompareHunkDTO {
  skipped: number;
  rows: CompareRowDTO[] | null;
}

export interface CompareHeaderDTO {
  name: string;
  a: string[] | null;
  b: string[] | null;
  kind: string;
  volatile: boolean;
}

export interface ExchangeCompareDTO {
  a: ExchangeSummaryDTO;
  b: ExchangeSummaryDTO;
  same: boolean;
  partial: boolean;
  structure: { available: boolean; partial: boolean; changes: CompareFieldDTO[] | null; same: number };
  text: {
    mode: string;
    same: boolean;
    changes: number;
    linesA: number;
    linesB: number;
    hunks: CompareHunkDTO[] | null;
    trailing: number;
    complete: boolean;
    truncated: boolean;
    approximate: boolean;
    shapeChanges: number;
  };
  headers: {
    statusA: number;
    statusB: number;
    statusTextA: string;
    statusTextB: string;
    statusSame: boolean;
    rows: CompareHeaderDTO[] | null;
    changes: number;
  };
}

export interface TrafficStorageDTO {
  databaseBytes: number;
  bodiesBytes: number;
  proxyExchanges: number;
  proxyBookmarks: number;
  clientExchanges: number;
  bookmarkBytes: number;
}

const S = 'TrafficService';
const call = <T>(method: string, key: string, args: unknown[] = [], options?: CallOptions) =>
  serviceCall<T>(S, method, args, `shared.operation.${key}`, options);

/** Hands the file to the browser as a download of the page's own; the file as the core made it. */
async function handOver(file: FileDownload): Promise<FileDownload> {
  const bytes = Uint8Array.from(atob(file.base64), (c) => c.charCodeAt(0));
  await transport().download(file.fileName, new Blob([bytes], { type: file.mediaType || 'application/octet-stream' }));
  return file;
}

function page(value: ExchangePage | null): ExchangePage {
  return { items: list<ExchangeSummaryDTO>(value?.items), total: value?.total ?? 0 };
}

export const trafficClient = {
  list: async (query: ExchangeQuery) => page(await call<ExchangePage | null>('List', 'loading-traffic', [query])),
  boundaryForLatest: async (count: number) =>
    (await call<number | null>('BoundaryForLatest', 'finding-history-boundary', [count])) ?? 0,
  endpoints: async (query: ExchangeQuery) => list<EndpointDTO>(await call('Endpoints', 'loading-endpoints', [query])),
  get: (id: string) => call<ExchangeDetailDTO>('Get', 'loading-exchange', [id]),
  messages: async (id: string, afterSequence: number, limit: number) =>
    list<ExchangeMessageDTO>(await call('Messages', 'loading-messages', [id, afterSequence, limit])),
  saveBody: (id: string, side: string) => call<SavedFile | null>('SaveBody', 'saving-body', [id, side]),
  /** Without the program's window: the body as a download, under the name the dialog proposes. */
  downloadBody: async (id: string, side: string) => handOver(await call<FileDownload>('BodyDownload', 'downloading-body', [id, side])),
  setBookmark: (id: string, color: string) => call<void>('SetBookmark', 'bookmarking-exchange', [id, color]),
  setBookmarkMany: (ids: string[], color: string) =>
    call<void>('SetBookmarkMany', 'bookmarking-exchanges', [ids, color]),
  delete: (id: string) => call<void>('Delete', 'deleting-exchange', [id]),
  deleteMany: (ids: string[]) => call<void>('DeleteMany', 'deleting-exchanges', [ids]),
  count: async () => (await call<number | null>('Count', 'counting-traffic')) ?? 0,
  /** Null without an open workspace. */
  storage: () => call<TrafficStorageDTO | null>('Storage', 'reading-traffic-storage'),
  clear: () => call<void>('Clear', 'clearing-recorded-traffic'),
  compare: (a: string, b: string, options?: CallOptions) =>
    call<ExchangeCompareDTO>('Compare', 'comparing-exchanges', [a, b], options),
  compareWithPrevious: (id: string, options?: CallOptions) =>
    call<ExchangeCompareDTO | null>('CompareWithPrevious', 'comparing-with-previous', [id], options),
  exportComparison: (a: string, b: string, typesOnly: boolean, typesReport: boolean) =>
    call<SavedFile | null>('ExportComparison', 'exporting-comparison', [a, b, typesOnly, typesReport]),
  /** Without the program's window: the report ExportComparison saves, as a download. */
  downloadComparison: async (a: string, b: string, typesOnly: boolean, typesReport: boolean) =>
    handOver(await call<FileDownload>('ComparisonDownload', 'downloading-comparison', [a, b, typesOnly, typesReport])),
  previous: (id: string) => call<ExchangeSummaryDTO | null>('Previous', 'finding-previous-exchange', [id]),
};
