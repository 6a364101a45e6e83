// Chaos of the proxied traffic and the chaos profiles of the workspace, as the chaos service
// reports them; every answer is normalised so that views never meet a missing list or field.

import { t } from '../../l10n/catalog';
import { list, oneOf, serviceCall } from '../client';
import { BridgeError } from '../errors';
import type { FileProblemDTO } from './mocks';

export interface ChaosRunState {
  seed: string;
  firstStartedAt: string;
  startedAt: string;
  requests: number;
  effects: number;
}

export interface ChaosState {
  enabled: boolean;
  activeProfileId: string;
  activeProfileName: string;
  run: ChaosRunState | null;
}

export interface ChaosProfileSummary {
  id: string;
  name: string;
  ruleCount: number;
  enabledRuleCount: number;
}

export type ChaosMoment = 'before' | 'after';
export const NETWORK_KINDS = ['drop', 'hang', 'cut-body'] as const;
export type NetworkKind = (typeof NETWORK_KINDS)[number];
export const SPEED_PRESETS = ['edge', '3g', 'slow-4g', 'bad-wifi', 'custom'] as const;
export type SpeedPreset = (typeof SPEED_PRESETS)[number];

export interface DelayRange {
  minMs: number;
  maxMs: number;
}

export interface ChaosRule {
  id: string;
  enabled: boolean;
  method: string;
  host: string;
  path: string;
  label: string;
  inert: boolean;
  delay: { enabled: boolean; probability: number; response: DelayRange; request: DelayRange | null };
  errors: { enabled: boolean; probability: number; codes: number[]; retryAfterSec: number | null; moment: ChaosMoment };
  network: { enabled: boolean; probability: number; kinds: NetworkKind[]; hangSec: number; moment: ChaosMoment };
  speed: { enabled: boolean; probability: number; preset: SpeedPreset; downKBps: number | null; upKBps: number | null; latencyMs: number };
}

export interface ChaosProfile {
  id: string;
  name: string;
  rules: ChaosRule[];
}

export interface ChaosRun {
  source: string;
  serverName: string;
  profileId: string;
  profileName: string;
  seed: string;
  firstStartedAt: string;
  startedAt: string;
  requests: number;
  effects: number;
  current: boolean;
  profileDeleted: boolean;
  serverDeleted: boolean;
}

export interface ChaosSpeedPresetLimits {
  id: string;
  downKBps: number;
  upKBps: number;
  latencyMs: number;
}

export interface ChaosLimits {
  maxNameLength: number;
  minProbability: number;
  maxProbability: number;
  maxDelayMs: number;
  presetCodes: number[];
  minCustomCode: number;
  maxCustomCode: number;
  retryAfterCodes: number[];
  maxRetryAfterSec: number;
  networkKinds: string[];
  minHangSec: number;
  maxHangSec: number;
  defaultHangSec: number;
  minKBps: number;
  maxKBps: number;
  maxLatencyMs: number;
  speedPresets: ChaosSpeedPresetLimits[];
}

export interface ChaosProblem {
  field: string;
  code: string;
  message: string;
}

export type Saved<T> = { value: T; problem: null } | { value: null; problem: ChaosProblem };

export const OFF_STATE: ChaosState = { enabled: false, activeProfileId: '', activeProfileName: '', run: null };

const num = (v: unknown, fallback = 0) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const str = (v: unknown) => (typeof v === 'string' ? v : '');
const optNum = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const moment = (v: unknown): ChaosMoment => (v === 'after' ? 'after' : 'before');
type Raw = Record<string, unknown>;
const obj = (v: unknown): Raw => (v && typeof v === 'object' ? (v as Raw) : {});

export function toRunState(value: unknown): ChaosRunState | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Raw;
  return { seed: str(v.seed), firstStartedAt: str(v.firstStartedAt), startedAt: str(v.startedAt), requests: num(v.requests), effects: num(v.effects) };
}

export function toState(value: unknown): ChaosState {
  const v = obj(value);
  return { enabled: v.enabled === true, activeProfileId: str(v.activeProfileId), activeProfileName: str(v.activeProfileName), run: toRunState(v.run) };
}

export function toSummary(value: unknown): ChaosProfileSummary {
  const v = obj(value);
  return { id: str(v.id), name: str(v.name), ruleCount: num(v.ruleCount), enabledRuleCount: num(v.enabledRuleCount) };
}

const range = (v: unknown): DelayRange => ({ minMs: num(obj(v).minMs), maxMs: num(obj(v).maxMs) });

export function toRule(value: unknown): ChaosRule {
  const v = obj(value);
  const d = obj(v.delay);
  const e = obj(v.errors);
  const n = obj(v.network);
  const s = obj(v.speed);
  return {
    id: str(v.id),
    enabled: v.enabled === true,
    method: str(v.method),
    host: str(v.host),
    path: str(v.path),
    label: str(v.label),
    inert: v.inert === true,
    delay: { enabled: d.enabled === true, probability: num(d.probability, 100), response: range(d.response), request: d.request ? range(d.request) : null },
    errors: {
      enabled: e.enabled === true,
      probability: num(e.probability, 100),
      codes: list<unknown>(e.codes).filter((c): c is number => typeof c === 'number'),
      retryAfterSec: optNum(e.retryAfterSec),
      moment: moment(e.moment),
    },
    network: {
      enabled: n.enabled === true,
      probability: num(n.probability, 100),
      kinds: list<unknown>(n.kinds).filter((k): k is NetworkKind => (NETWORK_KINDS as readonly unknown[]).includes(k)),
      hangSec: num(n.hangSec, 60),
      moment: moment(n.moment),
    },
    speed: {
      enabled: s.enabled === true,
      probability: num(s.probability, 100),
      preset: oneOf(s.preset, SPEED_PRESETS, 'custom'),
      downKBps: optNum(s.downKBps),
      upKBps: optNum(s.upKBps),
      latencyMs: num(s.latencyMs),
    },
  };
}

export function toProfile(value: unknown): ChaosProfile | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Raw;
  return { id: str(v.id), name: str(v.name), rules: list(v.rules).map(toRule) };
}

export function toRun(value: unknown): ChaosRun {
  const v = obj(value);
  return {
    source: str(v.source),
    serverName: str(v.serverName),
    profileId: str(v.profileId),
    profileName: str(v.profileName),
    seed: str(v.seed),
    firstStartedAt: str(v.firstStartedAt),
    startedAt: str(v.startedAt),
    requests: num(v.requests),
    effects: num(v.effects),
    current: v.current === true,
    profileDeleted: v.profileDeleted === true,
    serverDeleted: v.serverDeleted === true,
  };
}

function toProblem(value: unknown): ChaosProblem | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Raw;
  return { field: str(v.field), code: str(v.code), message: str(v.message) };
}

/** A save answer: its result or its problem; neither is a fault of the core. */
export function toSaved<T>(value: unknown, key: string, convert: (v: unknown) => T, missingKey: string): Saved<T> {
  const v = obj(value);
  const problem = toProblem(v.problem);
  if (problem) return { value: null, problem };
  if (v[key] && typeof v[key] === 'object') return { value: convert(v[key]), problem: null };
  throw new Error(missingKey);
}

const call = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>('ChaosService', method, args, `shared.operation.${key}`);

async function saved<T>(p: Promise<unknown>, key: string, convert: (v: unknown) => T, missing: string, operation: string): Promise<Saved<T>> {
  const value = await p;
  try {
    return toSaved(value, key, convert, missing);
  } catch {
    throw new BridgeError(t(missing), t(`shared.operation.${operation}`), '');
  }
}

export const chaosClient = {
  state: async () => toState(await call('State', 'reading-chaos-state')),
  setEnabled: async (on: boolean) => toState(await call('SetEnabled', on ? 'turning-chaos-on' : 'turning-chaos-off', [on])),
  setActive: async (profile: string) => toState(await call('SetActive', 'switching-chaos-profile', [profile])),
  restartRun: async () => toState(await call('RestartRun', 'restarting-chaos-run')),
  runs: async () => list(await call('Runs', 'loading-chaos-runs')).map(toRun),
  replay: async (source: string, seed: string, profile: string) => toState(await call('Replay', 'replaying-chaos-run', [source, seed, profile])),
  replayCode: async (code: string, profile: string): Promise<Saved<ChaosState>> =>
    saved(call('ReplayCode', 'replaying-chaos-run', [code, profile]), 'state', toState, 'shared.error.chaos-profile-missing', 'replaying-chaos-run'),
  limits: async () => call<ChaosLimits>('Limits', 'reading-chaos-limits'),
  newRule: async () => toRule(await call('NewRule', 'creating-chaos-rule')),
  profiles: async () => list(await call('Profiles', 'loading-chaos-profiles')).map(toSummary),
  profile: async (id: string) => toProfile(await call('Profile', 'loading-chaos-profile', [id])),
  problems: async () => list<FileProblemDTO>(await call('Problems', 'checking-chaos-files')),
  create: (name: string) =>
    saved(call('Create', 'creating-chaos-profile', [name]), 'profile', toSummary, 'shared.error.chaos-profile-missing', 'creating-chaos-profile'),
  rename: (id: string, name: string) =>
    saved(call('Rename', 'renaming-chaos-profile', [id, name]), 'profile', toSummary, 'shared.error.chaos-profile-missing', 'renaming-chaos-profile'),
  duplicate: (id: string) =>
    saved(call('Duplicate', 'duplicating-chaos-profile', [id]), 'profile', toSummary, 'shared.error.chaos-profile-missing', 'duplicating-chaos-profile'),
  remove: (id: string) => call<void>('Delete', 'deleting-chaos-profile', [id]),
  saveRule: (profile: string, rule: ChaosRule) =>
    saved(call('SaveRule', 'saving-chaos-rule', [profile, rule]), 'rule', toRule, 'shared.error.chaos-rule-missing', 'saving-chaos-rule'),
  setRuleEnabled: async (profile: string, rule: string, on: boolean) =>
    toRule(await call('SetRuleEnabled', 'turning-chaos-rule-off', [profile, rule, on])),
  moveRule: async (profile: string, rule: string, index: number) => {
    const p = toProfile(await call('MoveRule', 'moving-chaos-rule', [profile, rule, index]));
    if (!p) throw new Error('chaos profile missing');
    return p;
  },
  removeRule: (profile: string, rule: string) => call<void>('DeleteRule', 'deleting-chaos-rule', [profile, rule]),
};
