// The lists of the settings page: a stored value outside the offered choices is added at the
// end so it still shows; storage limits divisible by 1024 read in gigabytes.

import { t } from '../../l10n/catalog';
import { NBSP, number } from '../../l10n/format';

export const RETENTION_DAYS = [1, 3, 7, 14, 30, 90, 0] as const;
export const STORAGE_LIMITS_MB = [256, 512, 1024, 2048, 5120, 10240, 0] as const;

export interface Choice {
  value: string;
  label: string;
}

export function withStored(values: readonly number[], stored: number | undefined): number[] {
  return stored === undefined || values.includes(stored) ? [...values] : [...values, stored];
}

export const retentionLabel = (days: number) =>
  days === 0 ? t('settings.traffic.forever') : t('settings.traffic.days', { count: days });

export function storageLabel(megabytes: number): string {
  if (megabytes === 0) return t('settings.traffic.no-limit');
  if (megabytes % 1024 === 0) return `${number(megabytes / 1024)}${NBSP}${t('ruvel.unit.gigabyte')}`;
  return `${number(megabytes)}${NBSP}${t('ruvel.unit.megabyte')}`;
}

export const retentionChoices = (stored: number | undefined): Choice[] =>
  withStored(RETENTION_DAYS, stored).map((days) => ({ value: String(days), label: retentionLabel(days) }));

export const storageChoices = (stored: number | undefined): Choice[] =>
  withStored(STORAGE_LIMITS_MB, stored).map((mb) => ({ value: String(mb), label: storageLabel(mb) }));

/** A committed port text as the number to save, or null when it is not an integer. */
export function portOf(text: string): number | null {
  const trimmed = text.trim();
  return /^[+-]?\d+$/.test(trimmed) ? Number(trimmed) : null;
}
