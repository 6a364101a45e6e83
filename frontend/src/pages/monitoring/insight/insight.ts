// The insight panel's pure parts: the period sent for a choice, signed differences and the paging
// of failures.

import type { BeatDTO, ComparedPeriodDTO, ReportPeriodDTO } from '../../../bridge/clients/monitoring';
import { known, language, t } from '../../../l10n/catalog';
import { DASH, formatFixed } from '../../../l10n/numbers';
import { beatKey } from '../../../stores/beat-exchange';

export type PeriodChoice = 'day' | 'week' | 'month' | 'all' | 'custom';
export const PERIOD_CHOICES: readonly PeriodChoice[] = ['day', 'week', 'month', 'all', 'custom'];

/** The failure list's page: a shorter one ends the list. */
export const FAILURE_PAGE = 50;

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A real calendar date written "YYYY-MM-DD". */
export function isDate(text: string): boolean {
  const m = DATE.exec(text);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return d.getUTCFullYear() === Number(m[1]) && d.getUTCMonth() === Number(m[2]) - 1 && d.getUTCDate() === Number(m[3]);
}

/** The period the core is asked for, or null for custom dates that are not a range yet. */
export function periodOf(choice: PeriodChoice, from = '', to = ''): ReportPeriodDTO | null {
  if (choice !== 'custom') return { kind: choice, from: '', to: '' };
  if (!isDate(from) || !isDate(to) || from > to) return null;
  return { kind: 'custom', from, to };
}

export const PREVIOUS_PERIOD: ComparedPeriodDTO = { kind: 'previous', from: '', to: '' };

/** The local calendar date `days` before `now`, "YYYY-MM-DD". */
export function dayBefore(now: Date, days: number): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

/** A difference with its sign ("+3", "−2", "0"); "—" where a side lacks the figure. */
export function signed(value: number | null | undefined, write: (magnitude: number) => string): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return DASH;
  const shown = write(Math.abs(value));
  // What rounds to nothing has no sign.
  if (!/[1-9]/.test(shown)) return shown;
  return `${value > 0 ? '+' : '\u2212'}${shown}`;
}

/** Availability points as a difference of shares: 0.012 → "1.20 pp" in the language's digits. */
export const points = (share: number) => `${formatFixed(language(), 2, share * 100)} ${t('monitoring.insight.unit.points')}`;

/** The `before` of the next page: the last row's id, exactly as it came. */
export const nextBefore = (rows: readonly BeatDTO[]) => (rows.length ? rows[rows.length - 1]!.id : 0);

/** Appends a page, leaving out rows already held; returns the list and whether it has ended. */
export function appendFailures(held: readonly BeatDTO[], page: readonly BeatDTO[]): { rows: BeatDTO[]; ended: boolean } {
  const seen = new Set(held.map(beatKey));
  const rows = [...held];
  for (const beat of page) if (!seen.has(beatKey(beat))) rows.push(beat), seen.add(beatKey(beat));
  return { rows, ended: page.length < FAILURE_PAGE };
}

export const causeText = (cause: string) => {
  const key = `platform.monitoringreport.cause.${cause || 'unknown'}`;
  return known(key) ? t(key) : cause;
};

export const gradeText = (grade: string) => (grade && known(`domain.uptime.report.grade.${grade}`) ? t(`domain.uptime.report.grade.${grade}`) : '');

export const CAUSES = ['server-error', 'client-error', 'timeout', 'refused', 'dns', 'tls', 'condition', 'denied', 'not-sent', 'unknown'] as const;

const OFFSET = /(Z|[+-]\d{2}:\d{2})$/i;
const CELL_MS = { hour: 3_600_000, day: 86_400_000 } as const;

/** The start of ribbon cell `index` after `from`, written with `from`'s own offset. */
export function cellStart(from: string, index: number, cell: 'hour' | 'day'): string {
  const at = Date.parse(from);
  if (Number.isNaN(at)) return '';
  const zone = OFFSET.exec(from)?.[1] ?? 'Z';
  const minutes = zone.toUpperCase() === 'Z' ? 0 : (zone[0] === '-' ? -1 : 1) * (Number(zone.slice(1, 3)) * 60 + Number(zone.slice(4, 6)));
  const wall = new Date(at + index * CELL_MS[cell] + minutes * 60_000).toISOString().slice(0, 19);
  return `${wall}${zone.toUpperCase() === 'Z' ? 'Z' : zone}`;
}
