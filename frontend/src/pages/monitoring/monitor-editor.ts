// The monitor editor's rules: its choice lists, the time-out entry, the switch between request and
// chain monitors, the checks before saving and which fields differ between two copies.

import type { AssertionDTO, MonitorDTO } from '../../bridge/clients/monitoring';
import { CONDITION_KINDS, CONDITION_OPERATORS } from '../../requests/assertions';

export const INTERVALS = [20, 30, 60, 120, 300, 600, 900, 1800, 3600];
export const RETRIES = [0, 1, 2, 3, 5];
export const RETRY_INTERVALS = [20, 30, 60, 120, 300];
export const EDITOR_BODY_MODES = ['none', 'json', 'text', 'xml', 'form'];
export const CHAIN_INTERVAL = 300;
export const DEFAULT_TIMEOUT_MS = 30000;
export const TIMEOUT_STEP_MS = 1000;
export const MAX_NAME = 120;
export const MAX_CERTIFICATE_DAYS = 365;
export const HIGHLIGHT_MS = 2400;

/** The list with a value it lacks put in order, so a file's own value stays choosable. */
export function withValue(list: readonly number[], value: number): number[] {
  if (!Number.isFinite(value) || list.includes(value)) return [...list];
  return [...list, value].sort((a, b) => a - b);
}

/** A time-out entry: at least one step, whole steps, the default when not a positive number. */
export function parseTimeout(entry: string | number): number {
  const value = typeof entry === 'number' ? entry : Number(String(entry).trim() || NaN);
  if (!Number.isFinite(value) || value <= 0) return DEFAULT_TIMEOUT_MS;
  return Math.max(TIMEOUT_STEP_MS, Math.round(value / TIMEOUT_STEP_MS) * TIMEOUT_STEP_MS);
}

/** A whole number from 0 to `max`; an empty or unreadable entry is 0, which turns the check off. */
export function parseLimit(entry: string, max: number): number {
  const value = Math.round(Number(entry.trim() || 0));
  if (!Number.isFinite(value) || value <= 0) return 0;
  return Math.min(max, value);
}

export const newAssertion = (): AssertionDTO => ({ kind: 'json', target: '', operator: 'equals', value: '' });

export const ASSERTION_OPERATORS: Record<string, string[]> = CONDITION_OPERATORS;
export const ASSERTION_KINDS: string[] = CONDITION_KINDS;

/** A new kind starts from its own defaults. */
export function withKind(kind: string): AssertionDTO {
  return { kind, target: '', operator: ASSERTION_OPERATORS[kind]?.[0] ?? '', value: kind === 'status' ? '200-299' : '' };
}

export type MonitorKind = 'request' | 'chain';

/** What the editor remembers to undo its own changes when a new monitor switches kind. */
export interface EditorForm {
  kind: MonitorKind;
  monitor: MonitorDTO;
  /** The user chose an interval; switching kinds leaves it alone. */
  intervalTouched: boolean;
  /** The user typed a name; switching kinds and choosing chains leave it alone. */
  nameTyped: boolean;
  requestInterval: number;
  requestName: string;
}

export function formOf(monitor: MonitorDTO): EditorForm {
  return {
    kind: monitor.chain ? 'chain' : 'request',
    monitor,
    intervalTouched: false,
    nameTyped: false,
    requestInterval: monitor.intervalSeconds,
    requestName: monitor.name,
  };
}

export function switchKind(form: EditorForm, kind: MonitorKind): void {
  if (form.kind === kind) return;
  form.kind = kind;
  const m = form.monitor;
  if (kind === 'chain') {
    if (!form.intervalTouched) m.intervalSeconds = CHAIN_INTERVAL;
    return;
  }
  m.chain = '';
  if (!form.intervalTouched) m.intervalSeconds = form.requestInterval;
  if (!form.nameTyped) m.name = form.requestName;
}

export function chooseChain(form: EditorForm, chain: { id: string; name: string } | null): void {
  form.monitor.chain = chain?.id ?? '';
  if (chain && !form.nameTyped) form.monitor.name = chain.name;
}

export function typeName(form: EditorForm, name: string): void {
  form.monitor.name = name.slice(0, MAX_NAME);
  form.nameTyped = true;
}

export function chooseInterval(form: EditorForm, seconds: number): void {
  form.monitor.intervalSeconds = seconds;
  form.intervalTouched = true;
}

export type EditorProblem = '' | 'name-required' | 'chain-required' | 'url-required';

/** The first reason the monitor cannot be saved; `chains` lists the ids that exist, when known. */
export function problemOf(form: EditorForm, chains: ReadonlySet<string> | null): EditorProblem {
  const m = form.monitor;
  if (!m.name.trim()) return 'name-required';
  if (form.kind === 'chain') {
    if (!m.chain || (chains && !chains.has(m.chain))) return 'chain-required';
  } else if (!m.request.url.trim()) return 'url-required';
  return '';
}

const FIELDS = [
  'name', 'environmentId', 'intervalSeconds', 'retries', 'retryIntervalSeconds', 'slowMs', 'certificateDays', 'shapeAlert',
  'assertions', 'chain',
] as const;
const REQUEST_FIELDS = ['method', 'url', 'headers', 'query', 'body', 'settings'] as const;

/** The names of the fields that differ, the request's own ones as "request.<field>". */
export function changedFields(a: MonitorDTO, b: MonitorDTO): string[] {
  const same = (x: unknown, y: unknown) => JSON.stringify(x ?? null) === JSON.stringify(y ?? null);
  const out: string[] = FIELDS.filter((f) => !same(a[f], b[f]));
  for (const f of REQUEST_FIELDS) if (!same(a.request?.[f], b.request?.[f])) out.push(`request.${f}`);
  return out;
}

/** A copy to edit: the lists the editor writes into always exist. */
export function editableCopy(monitor: MonitorDTO): MonitorDTO {
  const copy = JSON.parse(JSON.stringify(monitor)) as MonitorDTO;
  copy.assertions ??= [];
  copy.name ??= '';
  copy.chain ??= '';
  copy.environmentId ??= '';
  const r = (copy.request ??= {} as MonitorDTO['request']);
  r.method ||= 'GET';
  r.url ??= '';
  r.headers ??= [];
  r.query ??= [];
  r.body ??= { mode: 'none', text: '', form: [] };
  r.body.mode ||= 'none';
  r.body.text ??= '';
  r.body.form ??= [];
  r.settings ??= { timeoutMs: DEFAULT_TIMEOUT_MS, followRedirects: true, insecureTls: false };
  r.settings.timeoutMs = parseTimeout(r.settings.timeoutMs);
  return copy;
}
