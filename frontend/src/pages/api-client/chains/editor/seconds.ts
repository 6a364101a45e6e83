// Seconds typed in the step pane: a decimal comma reads as a point, blank as 0.

import { t } from '../../../../l10n/catalog';

const NBSP = '\u00a0';
const unit = (value: number, name: string) => `${value}${NBSP}${t(`ruvel.unit.${name}`)}`;

/** Milliseconds of a typed number of seconds, or null when it is negative or not a number. */
export function readSeconds(text: string): number | null {
  const trimmed = text.trim().replace(',', '.');
  if (trimmed === '') return 0;
  if (!/^\+?(\d+\.?\d*|\.\d+)$/.test(trimmed)) return null;
  const seconds = Number(trimmed);
  return Number.isFinite(seconds) && seconds >= 0 ? Math.round(seconds * 1000) : null;
}

/** Milliseconds as seconds with at most one decimal; nothing for 0. */
export function showSeconds(ms: number): string {
  if (!ms) return '';
  return String(Math.round(ms / 100) / 10);
}

/** A duration on an arrow: ms below 1 s, seconds below 60 s or when not whole minutes, else minutes. */
export function arrowDuration(ms: number): string {
  if (ms < 1000) return unit(ms, 'millisecond');
  if (ms < 60_000 || ms % 60_000 !== 0) return unit(Math.round(ms / 100) / 10, 'second');
  return unit(ms / 60_000, 'minute');
}
