// What chaos did and does, in words: the badge, run lines, rule summaries and the failure and
// effect texts of exchanges and mock hits.

import type { ChaosProfileSummary, ChaosRule, ChaosRunState, SpeedPreset } from '../bridge/clients/chaos';
import type { ChaosEffectDTO, ExchangeChaosDTO } from '../bridge/clients/traffic';
import { t } from '../l10n/catalog';
import { compact, DASH, fixed, NBSP, number, size } from '../l10n/format';

export const DOT = ' · ';

const PRESET_NAMES: Record<string, string> = { edge: 'Edge', '3g': '3G', 'slow-4g': 'Slow\u00a04G', 'bad-wifi': 'Bad Wi\u2011Fi' };

export function presetName(preset: SpeedPreset | string): string {
  return PRESET_NAMES[preset] ?? t('chaos.rule.speed.custom');
}

/** The counts of a run: "no requests yet" or "12 requests · 3 affected". */
export function runCounts(run: Pick<ChaosRunState, 'requests' | 'effects'>): string {
  if (run.requests <= 0) return t('chaos.run.no-requests');
  return `${t('chaos.run.requests', { count: run.requests })}${DOT}${t('chaos.run.affected', { count: run.effects })}`;
}

export function runSummary(run: ChaosRunState): string {
  return `${t('chaos.run.since', { time: compact(run.startedAt) })}${DOT}${runCounts(run)}`;
}

export interface ServerChaos {
  id: string;
  name: string;
  profile: ChaosProfileSummary;
}

export interface BadgeInput {
  traffic: { on: boolean; profile: string; run: ChaosRunState | null };
  servers: ServerChaos[];
}

export function badgeShown(b: BadgeInput): boolean {
  return b.traffic.on || b.servers.length > 0;
}

export function badgeText(b: BadgeInput): string {
  let text = t('chaos.badge.title');
  if (b.traffic.on) text += `${DOT}${b.traffic.profile}`;
  if (b.servers.length) text += `${DOT}${t('chaos.badge.servers', { count: b.servers.length })}`;
  return text;
}

export function badgeTooltip(b: BadgeInput): string {
  const lines = [badgeText(b)];
  if (b.traffic.on && b.traffic.run) lines.push(runSummary(b.traffic.run));
  for (const s of b.servers) lines.push(`${s.name}${DOT}${s.profile.name}`);
  return lines.join('\n');
}

export function badgeLabel(b: BadgeInput): string {
  return b.traffic.on ? t('chaos.badge.open', { profile: b.traffic.profile }) : t('chaos.badge.open-servers', { count: b.servers.length });
}

/** A duration in seconds rounded to tenths, without the decimal when whole. */
export function seconds(ms: number): string {
  const s = Math.round(ms / 100) / 10;
  return `${Number.isInteger(s) ? number(s) : fixed(s, 1)}${NBSP}${t('ruvel.unit.second')}`;
}

// Delays: whole seconds steps of 100 ms from 1 s read in seconds, else in milliseconds.
function delayRange(minMs: number, maxMs: number): string {
  const inSeconds = maxMs > 0 && [minMs, maxMs].every((v) => v === 0 || (v >= 1000 && v % 100 === 0));
  const one = (v: number) => (inSeconds ? `${Number.isInteger(v / 1000) ? number(v / 1000) : fixed(v / 1000, 1)}` : number(v));
  const unit = `${NBSP}${t(inSeconds ? 'ruvel.unit.second' : 'ruvel.unit.millisecond')}`;
  return minMs === maxMs ? `${one(maxMs)}${unit}` : `${one(minMs)}–${one(maxMs)}${unit}`;
}

const percent = (p: number) => (p < 100 ? `${number(p)}${NBSP}%` : '');
const join = (parts: string[], sep = DOT) => parts.filter(Boolean).join(sep);

function delaySummary(r: ChaosRule): string {
  const d = r.delay;
  const parts: string[] = [];
  if (d.response.maxMs > 0 || !d.request) parts.push(delayRange(d.response.minMs, d.response.maxMs));
  if (d.request) parts.push(t('chaos.rule.summary.request', { delay: delayRange(d.request.minMs, d.request.maxMs) }));
  parts.push(percent(d.probability));
  return join(parts);
}

function errorSummary(r: ChaosRule, long: boolean): string {
  const e = r.errors;
  const codes = long || e.codes.length <= 3 ? e.codes.join('/') : `${e.codes.slice(0, 3).join('/')} ${t('chaos.rule.summary.more', { count: e.codes.length - 3 })}`;
  const after = e.moment === 'after' ? t(long ? 'chaos.rule.summary.after-server' : 'chaos.rule.summary.after') : '';
  return join([codes, percent(e.probability), after]);
}

function networkSummary(r: ChaosRule, long: boolean): string {
  const n = r.network;
  const order = (['drop', 'hang', 'cut-body'] as const).filter((k) => n.kinds.includes(k));
  const names = order.map((k) => {
    if (k === 'drop') return t('chaos.rule.summary.kind.drop');
    if (k === 'hang') return long ? t('chaos.rule.summary.kind.hang-for', { duration: seconds(n.hangSec * 1000) }) : t('chaos.rule.summary.kind.hang');
    return long ? t('chaos.rule.summary.kind.cut-body') : t('chaos.rule.summary.kind.cut');
  });
  const after = n.moment === 'after' && order.some((k) => k !== 'cut-body') ? t(long ? 'chaos.rule.summary.after-server' : 'chaos.rule.summary.after') : '';
  return join([names.join(long ? ', ' : '/'), percent(n.probability), after]);
}

const kbps = (v: number) => `${number(v)}${NBSP}${t('ruvel.unit.kilobytePerSecond')}`;
const ms = (v: number) => `${number(v)}${NBSP}${t('ruvel.unit.millisecond')}`;

function speedSummary(r: ChaosRule, long: boolean): string {
  const s = r.speed;
  const parts: string[] = [];
  if (s.preset !== 'custom') parts.push(presetName(s.preset));
  else if (long) {
    if (s.downKBps !== null) parts.push(t('chaos.rule.summary.speed-down', { speed: kbps(s.downKBps) }));
    if (s.upKBps !== null) parts.push(t('chaos.rule.summary.speed-up', { speed: kbps(s.upKBps) }));
    if (s.latencyMs > 0) parts.push(ms(s.latencyMs));
  } else {
    if (s.downKBps !== null && s.upKBps !== null) parts.push(`${number(s.downKBps)}/${kbps(s.upKBps)}`);
    else if (s.downKBps !== null) parts.push(`↓${kbps(s.downKBps)}`);
    else if (s.upKBps !== null) parts.push(`↑${kbps(s.upKBps)}`);
    if (s.latencyMs > 0) parts.push(ms(s.latencyMs));
  }
  parts.push(percent(s.probability));
  return join(parts);
}

export function ruleSummary(r: ChaosRule): string {
  return join([
    r.delay.enabled ? delaySummary(r) : '',
    r.errors.enabled ? errorSummary(r, false) : '',
    r.network.enabled ? networkSummary(r, false) : '',
    r.speed.enabled ? speedSummary(r, false) : '',
  ]);
}

export function ruleSummaryLong(r: ChaosRule): string {
  return [
    r.delay.enabled ? t('chaos.rule.summary.delay', { summary: delaySummary(r) }) : '',
    r.errors.enabled ? t('chaos.rule.summary.errors', { summary: errorSummary(r, true) }) : '',
    r.network.enabled ? t('chaos.rule.summary.network', { summary: networkSummary(r, true) }) : '',
    r.speed.enabled ? t('chaos.rule.summary.speed', { summary: speedSummary(r, true) }) : '',
  ]
    .filter(Boolean)
    .join('\n');
}

// ----- exchanges and hits -----

export interface ChaosRow {
  chaos: boolean;
  chaosError: string;
  chaosNetwork: string;
  chaosNetworkMoment: string;
  chaosLimitMs: number;
  chaosBytes: number;
  chaosTotalBytes: number;
  chaosSpeed: string;
  mockId: string;
  state: string;
  statusCode: number;
  responseSize: number;
}

function momentWord(moment: string, mock: boolean): string {
  if (moment !== 'before' && moment !== 'after') return '';
  return t(`traffic.chaos.${moment}-${mock ? 'mock' : 'server'}`);
}

/** The failure chaos caused, or '' when it only slowed the exchange. */
export function failureText(row: ChaosRow): string {
  const mock = row.mockId !== '';
  const moment = momentWord(row.chaosNetworkMoment, mock);
  if (row.chaosNetwork === 'hang' && row.state === 'pending') {
    if (row.chaosLimitMs > 0) {
      const limit = seconds(row.chaosLimitMs);
      return moment ? t('traffic.chaos.holding-moment-hint', { limit, moment }) : t('traffic.chaos.holding', { limit });
    }
  }
  if (row.chaosNetwork === 'drop') return moment ? t('traffic.chaos.drop-moment-hint', { moment }) : t('traffic.chaos.drop-hint');
  if (row.chaosNetwork === 'hang') return moment ? t('traffic.chaos.hang-moment-hint', { moment }) : t('traffic.chaos.hang-hint');
  if (row.chaosNetwork === 'cut-body') {
    const got = size(row.chaosBytes || row.responseSize);
    return row.chaosTotalBytes > 0 ? t('traffic.chaos.cut-of-hint', { size: got, total: size(row.chaosTotalBytes) }) : t('traffic.chaos.cut-hint', { size: got });
  }
  if (row.chaosError) return t('traffic.chaos.error-hint', { status: row.statusCode || DASH, moment: momentWord(row.chaosError, mock) });
  return '';
}

export function rowChaosText(row: ChaosRow): string {
  const lines = [failureText(row)];
  if (row.chaosSpeed) {
    lines.push(row.chaosSpeed !== 'custom' ? t('traffic.chaos.speed-preset-hint', { network: presetName(row.chaosSpeed) }) : t('traffic.chaos.speed-hint'));
  }
  const text = lines.filter(Boolean).join('\n');
  return text || t('traffic.table.chaos-hint');
}

export type SourceMark = 'chaos' | 'chaos-mock' | 'mock' | '';

export function sourceMark(row: Pick<ChaosRow, 'chaos' | 'mockId'>): SourceMark {
  if (row.chaos && row.mockId) return 'chaos-mock';
  if (row.chaos) return 'chaos';
  return row.mockId ? 'mock' : '';
}

export function statusText(row: ChaosRow): string {
  if (row.chaosNetwork === 'drop') return t('traffic.table.drop');
  if (row.chaosNetwork === 'hang') return t('traffic.table.hang');
  if (row.state === 'failed' && row.chaosNetwork !== 'cut-body') return t('traffic.table.failed');
  return row.statusCode ? String(row.statusCode) : DASH;
}

const effects = (c: ExchangeChaosDTO | null) => (c?.effects ?? []).filter((e) => ['request-delay', 'response-delay', 'error', 'network', 'speed'].includes(e.kind));
const sum = (list: ChaosEffectDTO[], kind: string) => list.filter((e) => e.kind === kind).reduce((a, e) => a + (e.ms ?? 0), 0);

/** The run line of a chaos record: "Run 10:14, request 3". */
export function runLine(c: ExchangeChaosDTO): string {
  if (!c.seed) return '';
  if (!c.runStartedAt) return c.sequence > 0 ? t('traffic.chaos.request-only', { number: c.sequence }) : '';
  const time = compact(c.runStartedAt);
  return c.sequence > 0 ? t('traffic.chaos.run-request', { time, number: c.sequence }) : t('chaos.runs.name', { time });
}

function networkEffect(e: ChaosEffectDTO, mock: boolean, inspector: boolean): string {
  const moment = momentWord(e.moment ?? '', mock);
  const withMoment = (text: string) => join([text, moment]);
  const network = e.network ?? '';
  if (network === 'drop') return inspector ? withMoment(t('traffic.chaos.dropped')) : moment ? t('traffic.chaos.drop-moment-hint', { moment }) : t('traffic.chaos.drop-hint');
  if (network === 'cut-body') {
    const got = size(e.bytes ?? 0);
    if (inspector) return (e.totalBytes ?? 0) > 0 ? t('traffic.chaos.cut-of', { size: got, total: size(e.totalBytes ?? 0) }) : t('traffic.chaos.cut', { size: got });
    return (e.totalBytes ?? 0) > 0 ? t('traffic.chaos.cut-of-hint', { size: got, total: size(e.totalBytes ?? 0) }) : t('traffic.chaos.cut-hint', { size: got });
  }
  const held = e.ms ?? 0;
  const limit = e.limitMs ?? 0;
  if (e.reason === 'client') return withMoment(t('traffic.chaos.gave-up', { duration: seconds(held), limit: seconds(limit) }));
  if (e.reason === 'stop') return withMoment(held > 0 ? t('traffic.chaos.stopped', { duration: seconds(held) }) : t('traffic.chaos.stopped-untimed'));
  return withMoment(t('traffic.chaos.held', { duration: seconds(Math.max(held, limit)) }));
}

function speedParts(e: ChaosEffectDTO, response: boolean): string[] {
  const parts: string[] = [];
  const speeds = [response && e.downKBps ? t('traffic.chaos.speed-down', { speed: kbps(e.downKBps) }) : '', e.upKBps ? t('traffic.chaos.speed-up', { speed: kbps(e.upKBps) }) : ''].filter(Boolean);
  if (speeds.length) parts.push(t('traffic.chaos.speed-limited', { limit: speeds[0] }), ...speeds.slice(1));
  const named = e.preset && e.preset !== 'custom';
  if (response && (e.latencyMs ?? 0) > 0 && (!named || !speeds.length)) parts.push(t('traffic.chaos.latency', { duration: ms(e.latencyMs ?? 0) }));
  if (named) parts.push(presetName(e.preset ?? ''));
  return parts;
}

/** Every effect of a chaos record, one per line: the tooltip of log rows. */
export function effectText(c: ExchangeChaosDTO, mock: boolean): string {
  const list = effects(c);
  const lines: string[] = [];
  const req = sum(list, 'request-delay');
  const res = sum(list, 'response-delay');
  if (req > 0) lines.push(t('traffic.chaos.request-delayed', { duration: seconds(req) }));
  if (res > 0) lines.push(t('traffic.chaos.response-delayed', { duration: seconds(res) }));
  for (const e of list) {
    if (e.kind === 'speed') lines.push(join(speedParts(e, true)));
    if (e.kind === 'network') lines.push(networkEffect(e, mock, false));
    if (e.kind === 'error') {
      const retry = (e.retryAfterSec ?? 0) > 0 ? t('traffic.chaos.retry-after', { duration: seconds((e.retryAfterSec ?? 0) * 1000) }) : '';
      lines.push(join([t('traffic.chaos.error-hint', { status: e.status ?? DASH, moment: momentWord(e.moment ?? '', mock) }), retry]));
    }
  }
  if (!lines.length) lines.push(t('traffic.chaos.applied'));
  if (c.ruleLabel) lines.push(t('traffic.chaos.rule-line', { rule: c.ruleLabel, profile: c.profileName }));
  const line = runLine(c);
  if (line) lines.push(line);
  return lines.join('\n');
}

/** The parts of the inspector's note for one side of an exchange. */
export function noteParts(c: ExchangeChaosDTO, side: 'request' | 'response', mock: boolean, pending: boolean): string[] {
  const list = effects(c);
  const parts: string[] = [];
  const delay = sum(list, side === 'request' ? 'request-delay' : 'response-delay');
  if (delay > 0) parts.push(t(side === 'request' ? 'traffic.chaos.request-delayed' : 'traffic.chaos.response-delayed', { duration: seconds(delay) }));
  for (const e of list.filter((x) => x.kind === 'speed')) parts.push(...speedParts(e, side === 'response'));
  if (side === 'response') {
    for (const e of list) {
      if (e.kind === 'network') {
        if (e.network === 'hang' && pending) {
          parts.push((e.limitMs ?? 0) > 0 ? t('traffic.chaos.holding', { limit: seconds(e.limitMs ?? 0) }) : t('traffic.chaos.hang-hint'));
        } else parts.push(networkEffect(e, mock, true));
      }
      if (e.kind === 'error') {
        parts.push(t('traffic.chaos.answered', { status: e.status ?? DASH }));
        const moment = momentWord(e.moment ?? '', mock);
        if (moment) parts.push(moment);
        if ((e.retryAfterSec ?? 0) > 0) parts.push(t('traffic.chaos.retry-after', { duration: seconds((e.retryAfterSec ?? 0) * 1000) }));
      }
    }
    if (!parts.length) parts.push(t('traffic.chaos.applied'));
  }
  return parts;
}
