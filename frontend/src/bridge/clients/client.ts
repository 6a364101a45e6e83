// ClientService of the core: saved requests, environments, sending with captures, run variables,
// the history of sent requests and curl commands.

import { list, serviceCall } from '../client';
import type { CallOptions } from '../transport';
import type { ExchangeDetailDTO, ExchangeSummaryDTO } from './traffic';

export interface KeyValueDTO {
  key: string;
  value: string;
  enabled: boolean;
  description: string;
}

export interface CaptureDTO {
  enabled: boolean;
  source: 'body' | 'header' | 'cookie';
  path: string;
  variable: string;
  secret: boolean;
  environment: boolean;
}

export interface RequestDTO {
  id: string;
  name: string;
  method: string;
  url: string;
  query: KeyValueDTO[];
  headers: KeyValueDTO[];
  body: { mode: string; text: string; form: KeyValueDTO[] };
  auth: { type: string; token: string; username: string; password: string; key: string; value: string; in: 'header' | 'query' };
  settings: { timeoutMs: number; followRedirects: boolean; insecureTls: boolean };
  notes: string;
  captures: CaptureDTO[];
}

export interface CaptureResultDTO {
  index: number;
  variable: string;
  value: string;
  secret: boolean;
  environment: boolean;
  status: string;
}

export interface ProblemDTO {
  code: string;
  message: string;
}

export interface SendResultDTO {
  exchange: ExchangeDetailDTO;
  missing: string[];
  captures: CaptureResultDTO[];
  environment: string;
  problem: ProblemDTO | null;
}

export interface CaptureNowDTO {
  capture: CaptureResultDTO;
  environment: string;
  problem: ProblemDTO | null;
}

export interface CaptureHintsDTO {
  body: { path: string; field: string; kind: string; example: string }[];
  headers: { name: string; example: string }[];
  cookies: { name: string; example: string }[];
  complete: boolean;
}

export interface RunVariableDTO {
  key: string;
  value: string;
  secret: boolean;
  requestId: string;
  request: string;
  source: string;
  path: string;
  at: string;
}

export interface VariableDTO {
  key: string;
  value: string;
  enabled: boolean;
  secret: boolean;
}

export interface EnvironmentDTO {
  id: string;
  name: string;
  variables: VariableDTO[];
}

/** What a choice of environment needs to show. */
export type EnvironmentRefDTO = Pick<EnvironmentDTO, 'id' | 'name'>;

export interface CollectionNodeDTO {
  id: string;
  kind: 'folder' | 'request' | 'chain';
  name: string;
  path: string;
  method: string;
  url: string;
  children: CollectionNodeDTO[];
}

export interface CurlDTO {
  command: string;
  warnings: string[];
}

export interface CurlImportDTO {
  request: RequestDTO;
  warnings: string[];
}

/** A value shared by a recorded group's requests that could become an environment variable. */
export interface SuggestionDTO {
  key: string;
  value: string;
  kind: string;
  source?: string;
  prefix?: string;
  count: number;
  secret: boolean;
  /** The requests hold other values too: saving rewrites only those with this value. */
  valuesDiffer?: boolean;
}

export interface BranchPlanDTO {
  endpoints: number;
  suggestions: SuggestionDTO[];
}

export interface BranchOptionsDTO {
  environmentId: string;
  environmentName: string;
  variables: { key: string; value: string; secret: boolean; valuesDiffer?: boolean }[];
}

export interface BranchImportDTO {
  folderPath: string;
  created: number;
  environment?: string;
}

const S = 'ClientService';
const call = <T>(method: string, key: string, args: unknown[] = [], options?: CallOptions) =>
  serviceCall<T>(S, method, args, key.includes('.') ? key : `shared.operation.${key}`, options);

function nodes(value: unknown): CollectionNodeDTO[] {
  return list<CollectionNodeDTO>(value).map((n) => ({
    ...n,
    kind: n.kind === 'folder' || n.kind === 'chain' ? n.kind : 'request',
    children: nodes(n.children),
  }));
}

function sendResult(value: SendResultDTO): SendResultDTO {
  return { ...value, missing: list<string>(value.missing), captures: list<CaptureResultDTO>(value.captures), problem: value.problem ?? null };
}

export const clientClient = {
  newRequest: (name: string) => call<RequestDTO>('NewRequest', 'client.operation.new-request', [name]),
  tree: async () => nodes(await call('Tree', 'loading-collections')),
  getRequest: (id: string) => call<RequestDTO>('GetRequest', 'client.operation.open', [id]),
  locateRequest: (id: string) => call<string>('LocateRequest', 'client.operation.open', [id]),
  saveRequest: (folder: string, request: RequestDTO) => call<RequestDTO>('SaveRequest', 'client.operation.save', [folder, request]),
  deleteRequest: (id: string) => call<void>('DeleteRequest', 'client.operation.delete', [id]),
  createFolder: (parent: string, name: string) => call<string>('CreateFolder', 'creating-folder', [parent, name]),
  duplicateRequest: (id: string) => call<RequestDTO>('DuplicateRequest', 'client.operation.duplicate', [id]),
  moveRequest: (id: string, folder: string) => call<void>('MoveRequest', 'client.operation.move', [id, folder]),
  planBranch: async (host: string, path: string): Promise<BranchPlanDTO> => {
    const plan = await call<BranchPlanDTO>('PlanBranch', 'client.operation.plan-branch', [host, path]);
    return { endpoints: plan.endpoints, suggestions: list<SuggestionDTO>(plan.suggestions) };
  },
  saveBranch: (host: string, path: string, options: BranchOptionsDTO) =>
    call<BranchImportDTO>('SaveBranch', 'client.operation.save-branch', [host, path, options]),
  renameFolder: (path: string, name: string) => call<string>('RenameFolder', 'renaming-folder', [path, name]),
  deleteFolder: (path: string) => call<void>('DeleteFolder', 'deleting-folder', [path]),
  environments: async () => list<EnvironmentDTO>(await call('Environments', 'client.operation.environments')).map((e) => ({ ...e, variables: list<VariableDTO>(e.variables) })),
  activeEnvironment: () => call<string>('ActiveEnvironment', 'client.operation.environments'),
  setActiveEnvironment: (id: string) => call<void>('SetActiveEnvironment', 'client.operation.select-environment', [id]),
  saveEnvironment: (environment: EnvironmentDTO) => call<EnvironmentDTO>('SaveEnvironment', 'client.operation.save-environment', [environment]),
  deleteEnvironment: (id: string) => call<void>('DeleteEnvironment', 'client.operation.delete-environment', [id]),
  send: async (request: RequestDTO, environment: string, signal: AbortSignal) =>
    sendResult(await call<SendResultDTO>('Send', 'sending-request', [request, environment], { signal })),
  runVariables: async () => list<RunVariableDTO>(await call('RunVariables', 'client.operation.run-variables')),
  removeRunVariable: (key: string) => call<void>('RemoveRunVariable', 'client.operation.run-variables', [key]),
  clearRunVariables: () => call<void>('ClearRunVariables', 'client.operation.run-variables'),
  captureHints: (exchange: string) => call<CaptureHintsDTO>('CaptureHints', 'client.operation.hints', [exchange]),
  captureNow: (exchange: string, request: RequestDTO, rule: number, environment: string) =>
    call<CaptureNowDTO>('CaptureNow', 'client.operation.capture', [exchange, request, rule, environment]),
  history: async (before: number, limit: number) => list<ExchangeSummaryDTO>(await call('History', 'client.operation.history', [before, limit])),
  fromExchange: (id: string) => call<RequestDTO>('FromExchange', 'client.operation.open', [id]),
  curlFromRequest: async (request: RequestDTO, environment: string) => {
    const r = await call<CurlDTO>('CurlFromRequest', 'client.operation.curl', [request, environment]);
    return { command: r.command, warnings: list<string>(r.warnings) };
  },
  curlFromExchange: async (id: string) => {
    const r = await call<CurlDTO>('CurlFromExchange', 'client.operation.curl', [id]);
    return { command: r.command, warnings: list<string>(r.warnings) };
  },
  importCurl: async (command: string) => {
    const r = await call<CurlImportDTO>('ImportCurl', 'client.operation.curl-import', [command]);
    return { request: r.request, warnings: list<string>(r.warnings) };
  },
};
