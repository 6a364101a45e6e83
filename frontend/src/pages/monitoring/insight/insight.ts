// The insight panel's pure parts: signed differences, causes, grades and ribbon cells.

import type { ComparedPeriodDTO, InsightServerDTO, InsightTotalsDTO } from '../../../bridge/clients/monitoring-insight';
import { known, language, t } from '../../../l10n/catalog';
import { DASH, NBSP, formatFixed } from '../../../l10n/numbers';
import { share, shareRest } from '../format';

/** The failure list's page: a shorter one ends the list. */
export const FAILURE_PAGE = 50;

export const PREVIOUS_PERIOD: ComparedPeriodDTO = { kind: 'previous', from: '', to: '' };

/** A difference with its sign ("+3", "−2", "0"); "—" where a side lacks the figure. */
export function signed(value: number | null | undefined, write: (magnitude: number) => string): string {
  if (value === null || value === undefined || !Number.isFinite(value)) return DASH;
  const shown = write(Math.abs(value));
  // What rounds to nothing has no sign.
  if (!/[1-9]/.test(shown)) return shown;
  return `${value > 0 ? '+' : '\u2212'}${shown}`;
}

/** Availability points as a difference of shares: 0.012 → "1.20 pp" in the language's digits,
 *  the figure and its unit ("п. п.") never parted at a line's end. */
export const points = (share: number) => `${formatFixed(language(), 2, share * 100)}${NBSP}${t('monitoring.insight.unit.points').replace(/ /g, NBSP)}`;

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

/**
 * A server's failed share. When its checks are all of the scope's and its failures all that the
 * availability leaves, the share is the rest of the availability as shown, so the two add up.
 */
export function serverRate(server: InsightServerDTO, totals: InsightTotalsDTO): string {
  const whole =
    totals.availability !== null && server.checks === totals.checks && server.failures === totals.failures && Math.abs(totals.availability + server.rate - 1) < 1e-9;
  return whole ? shareRest(totals.availability) : share(server.rate);
}
