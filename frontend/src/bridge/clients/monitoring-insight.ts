// The monitoring service's insight: a scope's history over a period, its comparison, its failures,
// a chain's breaks.

import { list, oneOf } from '../client';
import { call, count, isCount, isObject, normalizeBeats, normalizeUnstable, table, text, type UnstableDTO } from './monitoring';
import type { ReportPeriodDTO, ReportScopeDTO } from './monitoring-files';
import type { PhraseDTO } from './traffic';

/** The other side of a comparison: kind "previous" (dates empty) is the period of the same length just before. */
export type ComparedPeriodDTO = ReportPeriodDTO | { kind: 'previous'; from: ''; to: '' };

export interface FailureFilterDTO {
  cause: string;
  server: string;
  /** RFC 3339 bounds; empty for none. */
  from: string;
  to: string;
}

export interface InsightTotalsDTO {
  checks: number;
  failures: number;
  availability: number | null;
  grade: string;
  p50Ms: number | null;
  p95Ms: number | null;
  causes: Record<string, number>;
  incidents: number;
  downtimeMs: number;
  unstable: number;
  unstableMs: number;
  shapes: number;
  shapesOpen: number;
}

export type InsightCellState = 'empty' | 'clean' | 'warn' | 'down';

export interface InsightCellDTO {
  state: InsightCellState;
  failures: number;
}

export interface InsightMonitorDTO {
  id: string;
  monitorId: string;
  environmentId: string;
  stand: string;
  name: string;
  method: string;
  url: string;
  paused: boolean;
  totals: InsightTotalsDTO;
  cells: InsightCellDTO[];
}

/** The cells of a target whose strip its insight left out; none for a target outside the scope. */
export interface InsightStripDTO {
  id: string;
  cells: InsightCellDTO[];
}

export interface InsightColumnDTO {
  start: string;
  end: string;
  p50Ms: number | null;
  p95Ms: number | null;
}

export interface InsightCauseDTO {
  cause: string;
  failures: number;
  share: number;
  monitors: number;
  server: string;
  serverFailures: number;
}

export interface InsightServerDTO {
  server: string;
  checks: number;
  failures: number;
  share: number;
  rate: number;
  causes: Record<string, number>;
}

export interface InsightShapeDTO {
  monitorId: string;
  at: string;
  fields: number;
  acceptedAt: string;
}

export interface MonitoringInsightDTO {
  name: string;
  from: string;
  to: string;
  cell: 'hour' | 'day';
  column: 'day' | 'week';
  totals: InsightTotalsDTO;
  monitors: InsightMonitorDTO[];
  /** How many leading monitors carry their cells; the others' come by `strips`. */
  strips: number;
  columns: InsightColumnDTO[];
  causes: InsightCauseDTO[];
  servers: InsightServerDTO[];
  unstable: UnstableDTO[];
  shapes: InsightShapeDTO[];
}

export interface InsightSideDTO {
  from: string;
  to: string;
  totals: InsightTotalsDTO;
}

/** Current minus previous; null where a side lacks the figure. */
export interface InsightDifferenceDTO {
  availability: number | null;
  p95Ms: number | null;
  failures: number;
  incidents: number;
  unstable: number;
  unstableMs: number;
  shapes: number;
}

export interface MonitoringComparisonDTO {
  name: string;
  current: InsightSideDTO;
  previous: InsightSideDTO;
  difference: InsightDifferenceDTO;
}

export interface ChainCallDTO {
  name: string;
  method: string;
  /** Masked by the core: shown as it comes. */
  path: string;
}

export interface ChainNodeInsightDTO {
  /** 0 the sign-in, else the step's number from 1. */
  number: number;
  name: string;
  calls: ChainCallDTO[];
  passes: string[];
  executed: number;
  broke: number;
  share: number | null;
  p50Ms: number | null;
  p95Ms: number | null;
  cause: string;
  message: PhraseDTO | null;
}

export interface ChainAuthOutcomesDTO {
  reused: number;
  refreshed: number;
  refreshedOn401: number;
  signedIn: number;
  signedInOn401: number;
  failed: number;
  signedInAt: string[];
  failedAt: string[];
}

export interface ChainIncidentDTO {
  start: string;
  end: string;
  durationMs: number;
  open: boolean;
  startedBefore: boolean;
  break: number;
  cause: string;
  message: PhraseDTO | null;
  server: string;
}

export interface ChainInsightDTO {
  name: string;
  from: string;
  to: string;
  runs: number;
  passed: number;
  broken: number;
  share: number | null;
  p50Ms: number | null;
  p95Ms: number | null;
  incidents: number;
  downtimeMs: number;
  /** -1 the sign-in, else the worst step's number; null when nothing broke. */
  worst: number | null;
  auth: ChainNodeInsightDTO | null;
  steps: ChainNodeInsightDTO[];
  outcomes: ChainAuthOutcomesDTO | null;
  breaks: ChainIncidentDTO[];
}

const CELL_STATES = ['empty', 'clean', 'warn', 'down'] as const;
const figure = (value: unknown) => (isCount(value) ? value : null);
const phrase = (value: unknown) => (isObject(value) ? (value as unknown as PhraseDTO) : null);
const fields = (value: unknown) => (isObject(value) ? value : {}) as Record<string, unknown>;

function normalizeTotals(value: unknown): InsightTotalsDTO {
  const v = fields(value);
  return {
    checks: count(v.checks),
    failures: count(v.failures),
    availability: figure(v.availability),
    grade: text(v.grade),
    p50Ms: figure(v.p50Ms),
    p95Ms: figure(v.p95Ms),
    causes: table(v.causes, count),
    incidents: count(v.incidents),
    downtimeMs: count(v.downtimeMs),
    unstable: count(v.unstable),
    unstableMs: count(v.unstableMs),
    shapes: count(v.shapes),
    shapesOpen: count(v.shapesOpen),
  };
}

const normalizeCells = (value: unknown): InsightCellDTO[] =>
  list<unknown>(value).map((c) => ({ state: oneOf(fields(c).state, CELL_STATES, 'empty'), failures: count(fields(c).failures) }));

export function normalizeInsight(value: unknown): MonitoringInsightDTO {
  const v = fields(value);
  const monitors = list<unknown>(v.monitors);
  return {
    name: text(v.name),
    from: text(v.from),
    to: text(v.to),
    cell: oneOf(v.cell, ['hour', 'day'] as const, 'hour'),
    column: oneOf(v.column, ['day', 'week'] as const, 'day'),
    totals: normalizeTotals(v.totals),
    monitors: monitors.map((item) => {
      const m = fields(item);
      return {
        id: text(m.id),
        monitorId: text(m.monitorId),
        environmentId: text(m.environmentId),
        stand: text(m.stand),
        name: text(m.name),
        method: text(m.method),
        url: text(m.url),
        paused: m.paused === true,
        totals: normalizeTotals(m.totals),
        cells: normalizeCells(m.cells),
      };
    }),
    strips: isCount(v.strips) ? Math.min(v.strips, monitors.length) : monitors.length,
    columns: list<unknown>(v.columns).map((item) => {
      const c = fields(item);
      return { start: text(c.start), end: text(c.end), p50Ms: figure(c.p50Ms), p95Ms: figure(c.p95Ms) };
    }),
    causes: list<unknown>(v.causes).map((item) => {
      const c = fields(item);
      return {
        cause: text(c.cause),
        failures: count(c.failures),
        share: count(c.share),
        monitors: count(c.monitors),
        server: text(c.server),
        serverFailures: count(c.serverFailures),
      };
    }),
    servers: list<unknown>(v.servers).map((item) => {
      const s = fields(item);
      return { server: text(s.server), checks: count(s.checks), failures: count(s.failures), share: count(s.share), rate: count(s.rate), causes: table(s.causes, count) };
    }),
    unstable: list<unknown>(v.unstable).flatMap((u) => normalizeUnstable(u) ?? []),
    shapes: list<unknown>(v.shapes).map((item) => {
      const s = fields(item);
      return { monitorId: text(s.monitorId), at: text(s.at), fields: count(s.fields), acceptedAt: text(s.acceptedAt) };
    }),
  };
}

function normalizeSide(value: unknown): InsightSideDTO {
  const v = fields(value);
  return { from: text(v.from), to: text(v.to), totals: normalizeTotals(v.totals) };
}

export function normalizeComparison(value: unknown): MonitoringComparisonDTO {
  const v = fields(value);
  const d = fields(v.difference);
  return {
    name: text(v.name),
    current: normalizeSide(v.current),
    previous: normalizeSide(v.previous),
    difference: {
      availability: figure(d.availability),
      p95Ms: figure(d.p95Ms),
      failures: count(d.failures),
      incidents: count(d.incidents),
      unstable: count(d.unstable),
      unstableMs: count(d.unstableMs),
      shapes: count(d.shapes),
    },
  };
}

function normalizeChainNode(value: unknown): ChainNodeInsightDTO {
  const v = fields(value);
  return {
    number: count(v.number),
    name: text(v.name),
    calls: list<unknown>(v.calls).map((item) => {
      const c = fields(item);
      return { name: text(c.name), method: text(c.method), path: text(c.path) };
    }),
    passes: list<unknown>(v.passes).map(text),
    executed: count(v.executed),
    broke: count(v.broke),
    share: figure(v.share),
    p50Ms: figure(v.p50Ms),
    p95Ms: figure(v.p95Ms),
    cause: text(v.cause),
    message: phrase(v.message),
  };
}

export function normalizeChainInsight(value: unknown): ChainInsightDTO {
  const v = fields(value);
  const o = isObject(v.outcomes) ? v.outcomes : null;
  return {
    name: text(v.name),
    from: text(v.from),
    to: text(v.to),
    runs: count(v.runs),
    passed: count(v.passed),
    broken: count(v.broken),
    share: figure(v.share),
    p50Ms: figure(v.p50Ms),
    p95Ms: figure(v.p95Ms),
    incidents: count(v.incidents),
    downtimeMs: count(v.downtimeMs),
    worst: figure(v.worst),
    auth: isObject(v.auth) ? normalizeChainNode(v.auth) : null,
    steps: list<unknown>(v.steps).map(normalizeChainNode),
    outcomes: o
      ? {
          reused: count(o.reused),
          refreshed: count(o.refreshed),
          refreshedOn401: count(o.refreshedOn401),
          signedIn: count(o.signedIn),
          signedInOn401: count(o.signedInOn401),
          failed: count(o.failed),
          signedInAt: list<unknown>(o.signedInAt).map(text),
          failedAt: list<unknown>(o.failedAt).map(text),
        }
      : null,
    breaks: list<unknown>(v.breaks).map((item) => {
      const b = fields(item);
      return {
        start: text(b.start),
        end: text(b.end),
        durationMs: count(b.durationMs),
        open: b.open === true,
        startedBefore: b.startedBefore === true,
        break: count(b.break),
        cause: text(b.cause),
        message: phrase(b.message),
        server: text(b.server),
      };
    }),
  };
}

export const monitoringInsightClient = {
  insight: async (scope: ReportScopeDTO, period: ReportPeriodDTO) => normalizeInsight(await call('Insight', 'loading-monitoring-insight', [scope, period])),
  /** The strips of the leading `ids` that fit in one answer, over the insight's answered bounds. */
  strips: async (scope: ReportScopeDTO, from: string, to: string, ids: string[]): Promise<InsightStripDTO[]> =>
    list<unknown>(await call('InsightStrips', 'loading-monitoring-strips', [scope, from, to, ids])).map((item) => ({ id: text(fields(item).id), cells: normalizeCells(fields(item).cells) })),
  compare: async (scope: ReportScopeDTO, current: ReportPeriodDTO, previous: ComparedPeriodDTO) =>
    normalizeComparison(await call('Compare', 'comparing-monitoring-periods', [scope, current, previous])),
  /** Newest first, older than the `before` beat id when it is positive. */
  failures: async (scope: ReportScopeDTO, filter: FailureFilterDTO, before: number, limit: number) =>
    normalizeBeats(await call('Failures', 'loading-failed-checks', [scope, filter, before, limit])),
  chainInsight: async (monitorId: string, period: ReportPeriodDTO) => normalizeChainInsight(await call('ChainInsight', 'loading-chain-insight', [monitorId, period])),
};
