import { list, serviceCall } from '../client';

export interface BreakpointDTO {
  id: string;
  enabled: boolean;
  method: string;
  host: string;
  path: string;
  request: boolean;
  response: boolean;
}

export interface BreakpointsDTO {
  enabled: boolean;
  rules: BreakpointDTO[];
}

export interface HeaderPair {
  name: string;
  value: string;
}

export interface PausedExchangeDTO {
  id: string;
  exchangeId: string;
  stage: 'request' | 'response';
  method: string;
  url: string;
  statusCode: number;
  headers: HeaderPair[];
  body: string;
  bodyEditable: boolean;
  bodySize: number;
  pausedAt: string;
  deadline: string;
}

export interface PauseDecisionDTO {
  abort: boolean;
  method: string;
  url: string;
  statusCode: number;
  headers: HeaderPair[];
  body: string;
  bodyChanged: boolean;
}

const call = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>('BreakpointService', method, args, `shared.operation.${key}`);

function rules(value: BreakpointsDTO | null): BreakpointsDTO | null {
  return value ? { enabled: !!value.enabled, rules: list<BreakpointDTO>(value.rules) } : null;
}

/** A held exchange as the core sent it, with the lists it may leave out made empty. */
export function normalisePause(value: Partial<PausedExchangeDTO> | null | undefined): PausedExchangeDTO | null {
  if (!value || typeof value.id !== 'string' || !value.id) return null;
  return {
    id: value.id,
    exchangeId: value.exchangeId ?? '',
    stage: value.stage === 'response' ? 'response' : 'request',
    method: value.method ?? '',
    url: value.url ?? '',
    statusCode: value.statusCode ?? 0,
    headers: list<HeaderPair>(value.headers).map((h) => ({ name: String(h.name ?? ''), value: String(h.value ?? '') })),
    body: value.body ?? '',
    bodyEditable: !!value.bodyEditable,
    bodySize: value.bodySize ?? 0,
    pausedAt: value.pausedAt ?? '',
    deadline: value.deadline ?? '',
  };
}

export const breakpointsClient = {
  /** Null without an open workspace. */
  rules: async () => rules(await call<BreakpointsDTO | null>('Rules', 'loading-breakpoints')),
  saveRule: async (rule: BreakpointDTO) => rules(await call<BreakpointsDTO>('SaveRule', 'saving-breakpoint', [rule]))!,
  deleteRule: async (id: string) => rules(await call<BreakpointsDTO>('DeleteRule', 'deleting-breakpoint', [id]))!,
  setEnabled: async (on: boolean) => rules(await call<BreakpointsDTO>('SetEnabled', 'turning-breakpoints-off', [on]))!,
  fromExchange: async (id: string) =>
    rules(await call<BreakpointsDTO>('FromExchange', 'creating-breakpoint-exchange', [id]))!,
  pending: async () =>
    list<PausedExchangeDTO>(await call('Pending', 'loading-paused-exchanges'))
      .map(normalisePause)
      .filter((p): p is PausedExchangeDTO => !!p),
  resolve: (id: string, decision: PauseDecisionDTO) =>
    call<void>('Resolve', 'applying-decision-paused-exchange', [id, decision]),
  releaseAll: () => call<void>('ReleaseAll', 'continuing-all-paused-exchanges'),
};
