// How the monitoring page writes times, durations and shares in the interface language.

import type { BeatDTO } from '../../bridge/clients/monitoring';
import type { RunTotals } from './store';
import { language, phraseText, t } from '../../l10n/catalog';
import { compactSeconds } from '../../l10n/format';
import { formatFixed } from '../../l10n/numbers';

export const STATUS_TONE: Record<string, string> = {
  up: 'success',
  degraded: 'warning',
  unstable: 'warning',
  pending: 'warning',
  down: 'danger',
  paused: 'neutral',
  unknown: 'neutral',
};

export const statusText = (status: string) => t(`monitoring.status.${STATUS_TONE[status] ? status : 'unknown'}`);

/** The moment of a check: its time with seconds today, else with its day; empty for none. */
export const clock = (at: string) => (Number.isNaN(Date.parse(at)) ? '' : compactSeconds(at));

export function milliseconds(ms: number): string {
  return ms >= 1000 ? `${formatFixed(language(), 2, ms / 1000)} ${t('monitoring.unit.s')}` : `${Math.round(ms)} ${t('monitoring.unit.ms')}`;
}

/**
 * A share as a percentage with two decimals, cut down as the reports write it: only a whole share
 * reads 100 %, and 0.99999 reads 99.99 %.
 */
export function share(value: number | null | undefined): string {
  if (value === null || value === undefined) return '—';
  return percent(hundredths(value));
}

/** The rest of a share to 100 % as `share` cuts it, so that the two figures shown add up. */
export function shareRest(value: number | null | undefined): string {
  if (value === null || value === undefined) return '—';
  return percent(10_000 - hundredths(value));
}

/** A share in whole hundredths of a percent, cut down: only a whole share makes 10,000. */
function hundredths(value: number): number {
  if (value >= 1) return 10_000;
  const scaled = 100 * (100 * Math.min(value, 0.9999));
  // A share such as 29/100 lands a hair below its exact value in binary: only a real shortfall counts.
  return Math.floor(scaled + 1e-9 * Math.max(1, Math.abs(scaled)));
}

const percent = (hundredths: number) => (hundredths >= 10_000 ? '100 %' : `${formatFixed(language(), 2, hundredths / 100)} %`);

/** How long a state has held: in seconds under a minute, then in whole minutes and larger units. */
export const held = (ms: number) => span(ms < 60_000 ? ms : ms - (ms % 60_000));

/** The wait until `held` reads differently: to the next second under a minute, else the next minute. */
export function heldChange(ms: number): number {
  const unit = ms < 60_000 ? 1000 : 60_000;
  return unit - (Math.max(0, ms) % unit);
}

/** A span of time as its two largest units, e.g. "3 h 12 min". */
export function span(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  const parts: [number, string][] = [
    [Math.floor(seconds / 86400), 'd'],
    [Math.floor(seconds / 3600) % 24, 'h'],
    [Math.floor(seconds / 60) % 60, 'min'],
    [seconds % 60, 's'],
  ];
  const first = parts.findIndex(([n]) => n > 0);
  if (first < 0) return `0 ${t('monitoring.unit.s')}`;
  return parts
    .slice(first, first + 2)
    .filter(([n]) => n > 0)
    .map(([n, unit]) => `${n} ${t(`monitoring.unit.${unit}`)}`)
    .join(' ');
}

export function beatTip(beat: BeatDTO): string {
  const lines = [clock(beat.at), statusText(beat.status)];
  if (beat.statusCode > 0) lines.push(String(beat.statusCode));
  if (beat.totalMs > 0) lines.push(milliseconds(beat.totalMs));
  const message = phraseText(beat.message);
  if (message) lines.push(message);
  return lines.join(' · ');
}

/** The totals of a check run: "{up} of {total} up" and the down, pending and degraded counts when any. */
export function runSummary(run: RunTotals | null, onStands = false): string {
  if (!run) return '';
  if (!run.total) return t(onStands ? 'monitoring.run.empty-stands' : 'monitoring.run.empty');
  const parts = [t('monitoring.run.up', { up: run.up, total: run.total })];
  if (run.down) parts.push(t('monitoring.run.down', { count: run.down }));
  if (run.pending) parts.push(t('monitoring.run.pending', { count: run.pending }));
  if (run.degraded) parts.push(t('monitoring.run.degraded', { count: run.degraded }));
  return parts.join(' · ');
}
