// The mock servers of the open workspace: their definitions, running states, hit journal,
// templates and the export of a server as a note.

import type { BodyModelDTO } from './contracts';
import { list, serviceCall } from '../client';
import { toMock, type EndpointRefDTO, type EndpointVariantsDTO, type FileProblemDTO, type MockDTO } from './mocks';
import type { BodyDTO, ExchangeChaosDTO, HeaderEntryDTO } from './traffic';

export interface MockServerDTO {
  id: string;
  name: string;
  description: string;
  port: number;
  endpoints: MockDTO[];
  folders: string[];
}

export interface ChaosRunStateDTO {
  seed: string;
  firstStartedAt: string;
  startedAt: string;
  requests: number;
  effects: number;
}

export interface MockServerState {
  id: string;
  running: boolean;
  address: string;
  port: number;
  startedAt: string;
  network: boolean;
  failure: string;
  chaosProfileId: string;
  chaosProfileName: string;
  chaosEnabled: boolean;
  chaosRun: ChaosRunStateDTO | null;
}

export interface MockHitDTO {
  sequence: number;
  serverId: string;
  /** The hit's number among its server's since they were last cleared. */
  serverSequence: number;
  at: string;
  client: string;
  method: string;
  path: string;
  query: string;
  /** The method, path or query was too long: the log keeps only its start. */
  cut: boolean;
  status: number;
  outcome: string;
  secure: boolean;
  endpointId: string;
  endpoint: string;
  durationMs: number;
  chaos: ExchangeChaosDTO | null;
  response: boolean;
}

export interface MockHitResponseDTO {
  sequence: number;
  headers: HeaderEntryDTO[];
  body: BodyDTO;
  bodyMissing: '' | 'not-kept' | 'evicted' | string;
  limitBytes: number;
}

export interface NetworkAddressDTO {
  interface: string;
  ip: string;
}

export interface MockTemplateDTO {
  id: string;
  category: string;
  title: string;
  summary: string;
  icon: string;
  tags: string[];
  endpointCount: number;
}

export interface MockTemplateCategoryDTO {
  id: string;
  title: string;
  templates: MockTemplateDTO[];
}

export interface MockTemplateEndpointDTO {
  name: string;
  description: string;
  method: string;
  path: string;
  folder: string;
  status: number;
  enabled: boolean;
}

export interface MockTemplatePreviewDTO {
  template: MockTemplateDTO;
  serverName: string;
  description: string;
  endpoints: MockTemplateEndpointDTO[];
}

export interface MockServerDraftDTO {
  server: MockServerDTO;
  variants: EndpointVariantsDTO[];
  warnings: string[];
}

export interface MockServerNoteDTO {
  path: string;
  exists: boolean;
  written: boolean;
}

export function toServer(value: MockServerDTO): MockServerDTO {
  return { ...value, description: value.description ?? '', endpoints: list<MockDTO>(value.endpoints).map(toMock), folders: list<string>(value.folders) };
}

function toHit(value: MockHitDTO): MockHitDTO {
  return { ...value, serverSequence: value.serverSequence ?? 0, query: value.query ?? '', cut: value.cut ?? false, chaos: value.chaos ?? null, endpoint: value.endpoint ?? '', endpointId: value.endpointId ?? '' };
}

export const toHits = (value: unknown) => list<MockHitDTO>(value).map(toHit);

/** How many of a server's requests were answered but not logged: the log could not keep up. */
export interface MockHitsNotKeptDTO {
  serverId: string;
  count: number;
}

/** The counts by server ID. */
export const toNotKept = (value: unknown): Record<string, number> =>
  Object.fromEntries(list<MockHitsNotKeptDTO>(value).map((c) => [c.serverId, c.count]));

const call = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>('MockServerService', method, args, `shared.operation.${key}`);
const server = async (p: Promise<MockServerDTO>) => toServer(await p);

function toDraft(value: MockServerDraftDTO): MockServerDraftDTO {
  return {
    server: toServer(value.server),
    variants: list<EndpointVariantsDTO>(value.variants).map((v) => ({ ...v, fields: list(v.fields) })),
    warnings: list<string>(value.warnings),
  };
}

export const mockServersClient = {
  list: async () => list<MockServerDTO>(await call('List', 'loading-mock-servers')).map(toServer),
  problems: async () => list<FileProblemDTO>(await call('Problems', 'checking-mock-server-files')),
  states: async () => list<MockServerState>(await call('States', 'reading-mock-server-states')),
  hits: async () => toHits(await call('Hits', 'loading-mock-hits')),
  hitsNotKept: async () => toNotKept(await call('HitsNotKept', 'loading-mock-hits')),
  addresses: async () => list<NetworkAddressDTO>(await call('Addresses', 'reading-network-addresses')),
  create: (name: string) => server(call('Create', 'creating-mock-server', [name])),
  update: (id: string, name: string, port: number) => server(call('Update', 'saving-mock-server', [id, name, port])),
  describe: (id: string, text: string) => server(call('Describe', 'saving-mock-server', [id, text])),
  duplicate: (id: string) => server(call('Duplicate', 'duplicating-mock-server', [id])),
  remove: (id: string) => call<void>('Delete', 'deleting-mock-server', [id]),
  fromBranch: async (host: string, path: string) => toDraft(await call('FromBranch', 'creating-mock-server-group', [host, path])),
  fromSelection: async (refs: EndpointRefDTO[]) => toDraft(await call('FromSelection', 'creating-mock-server-selection', [refs])),
  newEndpoint: async () => toMock(await call<MockDTO>('NewEndpoint', 'creating-endpoint')),
  saveEndpoint: (id: string, endpoint: MockDTO) => server(call('SaveEndpoint', 'saving-endpoint', [id, endpoint])),
  setEndpointEnabled: (id: string, endpoint: string, on: boolean) =>
    server(call('SetEndpointEnabled', on ? 'turning-endpoint-on' : 'turning-endpoint-off', [id, endpoint, on])),
  moveEndpoint: (id: string, endpoint: string, folder: string) => server(call('MoveEndpoint', 'moving-endpoint', [id, endpoint, folder])),
  deleteEndpoint: (id: string, endpoint: string) => server(call('DeleteEndpoint', 'deleting-endpoint', [id, endpoint])),
  createFolder: (id: string, parent: string, name: string) => server(call('CreateFolder', 'creating-folder', [id, parent, name])),
  renameFolder: (id: string, folder: string, name: string) => server(call('RenameFolder', 'renaming-folder', [id, folder, name])),
  moveFolder: (id: string, folder: string, parent: string) => server(call('MoveFolder', 'moving-folder', [id, folder, parent])),
  deleteFolder: (id: string, folder: string) => server(call('DeleteFolder', 'deleting-folder', [id, folder])),
  setFolderEnabled: (id: string, folder: string, on: boolean) =>
    server(call('SetFolderEnabled', on ? 'turning-endpoints-on' : 'turning-endpoints-off', [id, folder, on])),
  bodyPreview: async (id: string, endpoint: string) => (await call<string | null>('BodyPreview', 'previewing-mock-body', [id, endpoint])) ?? '',
  openBody: (id: string, endpoint: string) => call<void>('OpenBody', 'opening-body-file', [id, endpoint]),
  start: (id: string) => call<MockServerState>('Start', 'starting-mock-server', [id]),
  stop: (id: string) => call<MockServerState>('Stop', 'stopping-mock-server', [id]),
  setNetworkAccess: (id: string, on: boolean) => call<MockServerState>('SetNetworkAccess', 'changing-network-access', [id, on]),
  hitResponse: async (sequence: number): Promise<MockHitResponseDTO | null> => {
    const value = await call<MockHitResponseDTO | null>('HitResponse', 'loading-mock-hit-response', [sequence]);
    return value ? { ...value, headers: list<HeaderEntryDTO>(value.headers), bodyMissing: value.bodyMissing ?? '' } : null;
  },
  hitModel: async (sequence: number) => (await call<BodyModelDTO | null>('HitModel', 'loading-body-model', [sequence])) ?? null,
  clearHits: (id: string) => call<void>('ClearHits', 'clearing-mock-hits', [id]),
  templates: async () =>
    list<MockTemplateCategoryDTO>(await call('Templates', 'loading-mock-templates')).map((c) => ({
      ...c,
      templates: list<MockTemplateDTO>(c.templates).map((x) => ({ ...x, tags: list<string>(x.tags) })),
    })),
  templatePreview: async (id: string): Promise<MockTemplatePreviewDTO> => {
    const value = await call<MockTemplatePreviewDTO>('TemplatePreview', 'loading-mock-template', [id]);
    return { ...value, endpoints: list<MockTemplateEndpointDTO>(value.endpoints) };
  },
  fromTemplate: (id: string, name: string) => server(call('FromTemplate', 'creating-mock-server-template', [id, name])),
  setChaosProfile: (id: string, profile: string) =>
    call<MockServerState>('SetChaosProfile', 'choosing-mock-server-chaos-profile', [id, profile]),
  setChaosEnabled: (id: string, on: boolean) => call<MockServerState>('SetChaosEnabled', 'turning-mock-server-chaos', [id, on]),
  restartChaosRun: (id: string) => call<MockServerState>('RestartChaosRun', 'restarting-mock-server-chaos-run', [id]),
  exportNote: (id: string, overwrite: boolean) => call<MockServerNoteDTO>('ExportNote', 'exporting-mock-server', [id, overwrite]),
};
