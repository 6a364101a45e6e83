import { list, serviceCall } from '../client';
import { chainOf, type ChainDTO } from './chains';

// Chains made from recorded exchanges: the plan the core proposes and what it wrote.

export interface ChainProblemDTO {
  code: string;
  message: string;
  step: number;
  condition: number;
  field: string;
  part: string;
  row: number;
}

export interface ChainTrafficRowDTO {
  exchangeId: string;
  method: string;
  url: string;
  name: string;
  status: number;
  service: string;
  included: boolean;
  step: number;
  reuse: { requestId: string; folder: string; label: string } | null;
}

export interface ChainTrafficUseDTO {
  id: string;
  step: number;
  place: string;
  name: string;
  template: string;
  was: string;
}

export interface ChainTrafficLinkDTO {
  id: string;
  step: number;
  from: string;
  path: string;
  variable: string;
  secret: boolean;
  value: string;
  uses: ChainTrafficUseDTO[];
}

export interface ChainTrafficRejectedDTO {
  step: number;
  place: string;
  name: string;
  value: string;
  reason: string;
  source: number;
  paths: string[] | null;
  variable: string;
}

export interface ChainTrafficSecretDTO {
  step: number;
  place: string;
  name: string;
  variable: string;
  known: boolean;
}

export interface ChainTrafficAuthDTO {
  signIn: number;
  refresh: number;
  tokenPath: string;
  tokenVariable: string;
  refreshPath: string;
  refreshVariable: string;
  expiresPath: string;
}

export interface ChainTrafficPlanDTO {
  exchanges: number;
  steps: number;
  rows: ChainTrafficRowDTO[];
  links: ChainTrafficLinkDTO[];
  rejected: ChainTrafficRejectedDTO[];
  addresses: { origin: string; variable: string }[];
  secrets: ChainTrafficSecretDTO[];
  auth: ChainTrafficAuthDTO | null;
  name: string;
  folder: string;
  environment: string;
  problem: ChainProblemDTO | null;
}

export interface ChainTrafficRequestDTO {
  exchangeIds: string[];
  include: Record<string, boolean>;
  environmentId: string;
}

export interface ChainTrafficCreateDTO extends ChainTrafficRequestDTO {
  name: string;
  names: Record<string, string>;
  folder: string;
  off: string[];
  addresses: Record<string, string>;
  auth: boolean;
}

export interface ChainTrafficResultDTO {
  chain: ChainDTO | null;
  folder: string;
  exchanges: number;
  steps: number;
  links: number;
  leftOut: number;
  created: number;
  reused: number;
  updated: number;
  environment: string;
  variables: string[];
  kept: number;
  problem: ChainProblemDTO | null;
}

const S = 'ChainService';
const call = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>(S, method, args, `shared.operation.${key}`);

function plan(value: ChainTrafficPlanDTO): ChainTrafficPlanDTO {
  return {
    ...value,
    rows: list<ChainTrafficRowDTO>(value.rows),
    links: list<ChainTrafficLinkDTO>(value.links).map((l) => ({ ...l, uses: list<ChainTrafficUseDTO>(l.uses) })),
    rejected: list<ChainTrafficRejectedDTO>(value.rejected),
    addresses: list<{ origin: string; variable: string }>(value.addresses),
    secrets: list<ChainTrafficSecretDTO>(value.secrets),
    auth: value.auth ?? null,
    problem: value.problem ?? null,
  };
}

export const chainTrafficClient = {
  plan: async (request: ChainTrafficRequestDTO) => plan(await call<ChainTrafficPlanDTO>('PlanFromTraffic', 'planning-chain', [request])),
  create: async (create: ChainTrafficCreateDTO) => {
    const result = await call<ChainTrafficResultDTO>('CreateFromTraffic', 'creating-chain', [create]);
    return { ...result, chain: result.chain ? chainOf(result.chain) : null, problem: result.problem ?? null, variables: list<string>(result.variables) };
  },
};
