// The period of an insight or a report: the last day, week or month, everything kept, or custom
// local dates, both inclusive.

import type { ReportPeriodDTO } from '../../bridge/clients/monitoring-files';

export type PeriodKind = ReportPeriodDTO['kind'];
export const PERIOD_KINDS: readonly PeriodKind[] = ['day', 'week', 'month', 'all', 'custom'];

const DATE = /^(\d{4})-(\d{2})-(\d{2})$/;

/** A real calendar date written "YYYY-MM-DD". */
export function isDate(text: string): boolean {
  const m = DATE.exec(text);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return d.getUTCFullYear() === Number(m[1]) && d.getUTCMonth() === Number(m[2]) - 1 && d.getUTCDate() === Number(m[3]);
}

/**
 * What keeps two dates from being a range: one not a date yet, the first after the last, or a day
 * after `today` (no check has happened there); null for a range.
 */
export type DatesProblem = 'incomplete' | 'reversed' | 'future';

export function datesProblem(from: string, to: string, today = dayBefore(new Date(), 0)): DatesProblem | null {
  if ((from && from > today && isDate(from)) || (to && to > today && isDate(to))) return 'future';
  if (!isDate(from) || !isDate(to)) return 'incomplete';
  return from > to ? 'reversed' : null;
}

/** The period the core is asked for, or null for custom dates that are not a range yet. */
export function periodOf(kind: PeriodKind, from = '', to = ''): ReportPeriodDTO | null {
  if (kind !== 'custom') return { kind, from: '', to: '' };
  return datesProblem(from, to) ? null : { kind: 'custom', from, to };
}

/** The local calendar date `days` before `now`, "YYYY-MM-DD". */
export function dayBefore(now: Date, days: number): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - days);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}
