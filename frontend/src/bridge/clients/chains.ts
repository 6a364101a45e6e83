// Chains and their runs as ChainService gives them.

import { list, serviceCall } from '../client';
import type { CallOptions } from '../transport';

export interface AssertionDTO {
  kind: string;
  target: string;
  operator: string;
  value: string;
}

export interface ChainAuthDTO {
  signIn: string;
  refresh: string;
  tokenPath: string;
  tokenVariable: string;
  refreshPath: string;
  refreshVariable: string;
  expiresPath: string;
}

export interface ChainStepDTO {
  id: string;
  requestId: string;
  pauseMs: number;
  until: { intervalMs: number; limitMs: number } | null;
  repeat: { while: AssertionDTO[]; intervalMs: number; limitMs: number } | null;
  override: {
    query: { name: string; op: string; value: string }[];
    headers: { name: string; op: string; value: string }[];
    body: { path: string; op: string; value: string; type: string }[];
  } | null;
  expect: AssertionDTO[];
}

export interface ChainDTO {
  id: string;
  name: string;
  saveTo: string;
  auth: ChainAuthDTO | null;
  steps: ChainStepDTO[];
}

export interface ChainStepRequestDTO {
  stepId: string;
  requestId: string;
  found: boolean;
  name: string;
  method: string;
  url: string;
  folder: string;
  bodyMode?: string;
  query?: string[] | null;
  headers?: string[] | null;
}

export interface ChainViewDTO {
  chain: ChainDTO;
  folder: string;
  requests: ChainStepRequestDTO[];
  auth: { signIn: ChainStepRequestDTO; refresh: ChainStepRequestDTO | null } | null;
}

export interface ChainSaveDTO {
  chain: ChainDTO | null;
  problem: ChainProblemDTO | null;
}

export interface ChainAuthTokenDTO {
  present: boolean;
  obtainedAt: string;
  expiresAt: string;
}

export interface ChainProblemDTO {
  code: string;
  step: number;
  condition: number;
  field: string;
  part: string;
  row: number;
  message: string;
}

export interface ChainValueDTO {
  variable: string;
  value: string;
  secret: boolean;
  step: number;
  source: string;
  path: string;
  environment: string;
}

export interface ChainAuthCallDTO {
  requestId: string;
  name: string;
  method: string;
  url: string;
  state: string;
  statusCode: number;
  statusText: string;
  durationMs: number;
  size: number;
  exchangeId: string;
  message: string;
  cause: string;
  startedAt: string;
  finishedAt: string;
}

export interface ChainAuthRunDTO {
  state: string;
  refresh: ChainAuthCallDTO;
  signIn: ChainAuthCallDTO;
  expiresAt: string;
  message: string;
  attempts: number;
  durationMs: number;
}

export interface ChainStepRunDTO {
  stepId: string;
  requestId: string;
  name: string;
  method: string;
  url: string;
  state: string;
  attempts: number;
  statusCode: number;
  statusText: string;
  durationMs: number;
  size: number;
  exchangeId: string;
  message: string;
  cause: string;
  reason: string;
  repeatValue: string;
  overridePart: string;
  overrideRow: number;
  captured: ChainValueDTO[];
  startedAt: string;
  finishedAt: string;
  waitUntil: string;
  renewal: string;
}

export type ChainRunState = 'running' | 'passed' | 'stopped' | 'failed';

export interface ChainRunDTO {
  id: string;
  chainId: string;
  chainName: string;
  number: number;
  environment: string;
  state: ChainRunState;
  startedAt: string;
  finishedAt: string;
  durationMs: number;
  failedStep: number;
  message: string;
  auth: ChainAuthRunDTO | null;
  steps: ChainStepRunDTO[];
  variables: ChainValueDTO[];
}

export interface ChainRunResultDTO {
  run: ChainRunDTO | null;
  problem: ChainProblemDTO | null;
}

export interface ChainRunEventDTO {
  workspaceId: string;
  kind: string;
  step: number;
  run: ChainRunDTO;
}

const S = 'ChainService';
const call = <T>(method: string, key: string, args: unknown[] = [], options?: CallOptions) =>
  serviceCall<T>(S, method, args, `shared.operation.${key}`, options);

/** A chain as the core sends it, with its lists and sign-in always present. */
export const chainOf = (value: ChainDTO): ChainDTO => ({ ...value, steps: list<ChainStepDTO>(value?.steps), auth: value?.auth ?? null });

function view(value: ChainViewDTO): ChainViewDTO {
  return { ...value, chain: chainOf(value.chain), requests: list<ChainStepRequestDTO>(value.requests), auth: value.auth ?? null };
}

export const chainsClient = {
  get: async (id: string) => view(await call<ChainViewDTO>('Get', 'loading-chain', [id])),
  create: (folder: string, name: string) => call<ChainSaveDTO>('Create', 'creating-chain', [folder, name]),
  describe: async (chain: ChainDTO) => view(await call<ChainViewDTO>('Describe', 'loading-chain', [chain])),
  save: (folder: string, chain: ChainDTO) => call<ChainSaveDTO>('Save', 'saving-chain', [folder, chain]),
  rename: (id: string, name: string) => call<ChainSaveDTO>('Rename', 'renaming-chain', [id, name]),
  remove: (id: string) => call<void>('Delete', 'deleting-chain', [id]),
  authToken: (chain: ChainDTO, environment: string) => call<ChainAuthTokenDTO>('AuthToken', 'loading-chain', [chain, environment]),
  forgetAuth: (id: string) => call<void>('ForgetAuth', 'forgetting-token', [id]),
  move: (id: string, folder: string) => call<void>('Move', 'moving-chain', [id, folder]),
  locate: (id: string) => call<string>('Locate', 'loading-chain', [id]),
  /** Answers when the run has ended; aborting the call stops the run. */
  run: async (id: string, edited: ChainDTO | null, environment: string, options?: CallOptions) => {
    const answer = (await call<ChainRunResultDTO | null>('Run', 'running-chain', [id, edited, environment], options)) ?? null;
    return { run: answer?.run ?? null, problem: answer?.problem ?? null };
  },
  stop: (id: string) => call<void>('Stop', 'stopping-chain', [id]),
  active: async () => list<ChainRunDTO>(await call('Active', 'loading-chain-runs')),
  lastRuns: async () => list<ChainRunDTO>(await call('LastRuns', 'loading-chain-runs')),
  runs: async (id: string, limit: number) => list<ChainRunDTO>(await call('Runs', 'loading-chain-runs', [id, limit])),
};
