// The contract service: drift of learned response contracts, the models of bodies, history checks
// and the comparison of hosts. Lists are always arrays on the wire; `list` still guards them.

import { list, serviceCall } from '../client';
import type { SavedFile } from './traffic';

export type TypeName = 'object' | 'array' | 'string' | 'number' | 'boolean' | 'null' | 'json';
export type ChangeKind = 'type' | 'null' | 'added' | 'missing';

export interface ContractKeyDTO {
  host: string;
  method: string;
  template: string;
  status: number;
}

export interface ContractNodeDTO {
  host: string;
  template: string;
  method: string;
  exact: boolean;
}

export interface ContractSummaryDTO extends ContractKeyDTO {
  id: number;
  responses: number;
  formed: boolean;
  formedAt: string;
  formingResponses: number;
}

export interface ContractProgressDTO extends ContractKeyDTO {
  id: number;
  responses: number;
  formed: boolean;
  events: number;
  changes: number;
}

export interface ContractSightingDTO {
  exchange: string;
  at: string;
  server: string;
  exists: boolean;
  sequence: number;
}

export interface ContractChangeDTO {
  id: number;
  eventId: number;
  path: string;
  kind: ChangeKind;
  was: TypeName[];
  now: TypeName[];
  wasExample: string;
  nowExample: string;
  seen: number;
  firstAfter: ContractSightingDTO;
  lastBefore: ContractSightingDTO;
  acceptedAt: string;
  undo: string;
}

export interface ContractGroupDTO {
  kind: ChangeKind;
  was: TypeName[];
  now: TypeName[];
  open: number;
  changes: ContractChangeDTO[];
}

export interface ContractEventDTO {
  id: number;
  contractId: number;
  server: string;
  startedAt: string;
  lastSeenAt: string;
  responses: number;
  firstAfter: ContractSightingDTO;
  lastBefore: ContractSightingDTO;
  acceptedAt: string;
  total: number;
  open: number;
  undo: string;
  groups: ContractGroupDTO[];
}

export interface ContractDriftDTO {
  contract: ContractSummaryDTO;
  open: number;
  openEvents: ContractEventDTO[];
  accepted: ContractEventDTO[];
  changedServers: string[];
  steadyServer: string;
  lastAcceptedAt: string;
}

export interface ModelPartialDTO {
  body: boolean;
  depth: boolean;
  paths: boolean;
  limitBytes: number;
}

export interface ModelFieldDTO {
  path: string;
  name: string;
  depth: number;
  types: TypeName[];
  count: number;
  of: number;
  members: number;
  items: number;
  example: string;
  optional: boolean;
  seen: number;
  present: boolean;
  change: ContractChangeDTO | null;
}

export interface ResponseModelDTO {
  exchangeId: string;
  rootTypes: TypeName[];
  partial: ModelPartialDTO;
  contract: ContractSummaryDTO | null;
  analyzed: boolean;
  event: ContractEventDTO | null;
  changes: number;
  open: number;
  groups: ContractGroupDTO[];
  fields: ModelFieldDTO[];
}

export interface BodyModelDTO {
  rootTypes: TypeName[];
  partial: ModelPartialDTO;
  problem: { code: 'empty' | 'invalid'; line: number; column: number } | null;
  contract: ContractSummaryDTO | null;
  node: ContractNodeDTO | null;
  changes: number;
  groups: ContractGroupDTO[];
  fields: ModelFieldDTO[];
}

export interface ContractCheckDTO {
  workspaceId: string;
  state: 'running' | 'done' | 'stopped' | 'failed';
  scope: ContractNodeDTO;
  done: number;
  total: number;
  endpoints: number;
  first: (ContractKeyDTO & { exchangeId: string }) | null;
  failure: string;
}

export interface ContractCheckStartDTO {
  started: boolean;
  check: ContractCheckDTO;
}

export interface HostPeerDTO {
  host: string;
  shared: number;
  differ: number;
}

export interface HostFieldDiffDTO {
  path: string;
  kind: 'type' | 'null' | 'only-here' | 'only-there' | 'optional';
  here: TypeName[];
  there: TypeName[];
  hereExample: string;
  thereExample: string;
  hereRequired: boolean;
  thereRequired: boolean;
}

export interface HostSideDTO {
  contract: ContractSummaryDTO;
  lastMatch: ContractSightingDTO;
}

export interface HostDiffDTO {
  key: ContractKeyDTO;
  other: string;
  here: HostSideDTO;
  there: HostSideDTO;
  fields: HostFieldDiffDTO[];
}

export interface HostPairDTO {
  method: string;
  template: string;
  status: number;
  here: ContractSummaryDTO | null;
  there: ContractSummaryDTO | null;
  fields: HostFieldDiffDTO[];
}

export interface HostComparisonDTO {
  here: string;
  there: string;
  differ: HostPairDTO[];
  onlyHere: HostPairDTO[];
  onlyThere: HostPairDTO[];
  forming: HostPairDTO[];
  same: HostPairDTO[];
}

const S = 'ContractService';
const call = <T>(method: string, key: string, args: unknown[] = []) => serviceCall<T>(S, method, args, `shared.operation.${key}`);

export const contractsClient = {
  changes: async (node: ContractNodeDTO) => list<ContractDriftDTO>(await call('Changes', 'loading-contract-changes', [node])),
  accept: (drift: number) => call<ContractDriftDTO>('Accept', 'accepting-contract-change', [drift]),
  acceptEvent: (event: number) => call<ContractDriftDTO>('AcceptEvent', 'accepting-contract-change', [event]),
  undo: (event: number) => call<ContractDriftDTO>('Undo', 'undoing-contract-change', [event]),
  undoChange: (drift: number) => call<ContractDriftDTO>('UndoChange', 'undoing-contract-change', [drift]),
  model: async (exchange: string) => (await call<ResponseModelDTO | null>('Model', 'loading-response-model', [exchange])) ?? null,
  modelOfBody: (text: string, ref: { host: string; method: string; path: string; status: number }) =>
    call<BodyModelDTO>('ModelOfBody', 'loading-body-model', [text, ref]),
  modelOfExchange: async (exchange: string, side: 'request' | 'response') =>
    (await call<BodyModelDTO | null>('ModelOfExchange', 'loading-body-model', [exchange, side])) ?? null,
  modelOfMock: async (mock: string) => (await call<BodyModelDTO | null>('ModelOfMock', 'loading-body-model', [mock])) ?? null,
  modelOfMockEndpoint: async (server: string, endpoint: string) =>
    (await call<BodyModelDTO | null>('ModelOfMockEndpoint', 'loading-body-model', [server, endpoint])) ?? null,
  checkHistory: (node: ContractNodeDTO) => call<ContractCheckStartDTO>('CheckHistory', 'checking-contracts', [node]),
  stopHistoryCheck: () => call<void>('StopHistoryCheck', 'stopping-contract-check'),
  historyCheck: async () => (await call<ContractCheckDTO | null>('HistoryCheck', 'checking-contracts')) ?? null,
  hostDiffs: async (node: ContractNodeDTO) => list<HostDiffDTO>(await call('HostDiffs', 'loading-host-differences', [node])),
  hostPeers: async (host: string) => list<HostPeerDTO>(await call('HostPeers', 'loading-host-peers', [host])),
  compareHosts: async (here: string, there: string) =>
    (await call<HostComparisonDTO | null>('CompareHosts', 'comparing-hosts', [here, there])) ?? null,
  exportEvent: async (event: number, hideValues: boolean) =>
    (await call<SavedFile | null>('ExportEvent', 'exporting-contract-report', [event, hideValues])) ?? null,
  exportHostDiff: async (key: ContractKeyDTO, other: string, hideValues: boolean) =>
    (await call<SavedFile | null>('ExportHostDiff', 'exporting-contract-report', [key, other, hideValues])) ?? null,
  exportHostComparison: async (here: string, there: string, hideValues: boolean) =>
    (await call<SavedFile | null>('ExportHostComparison', 'exporting-contract-report', [here, there, hideValues])) ?? null,
};
