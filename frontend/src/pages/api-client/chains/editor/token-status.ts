// The saved token's line: whether one is kept for this chain and environment, and when it expires.

import type { ChainAuthTokenDTO } from '../../../../bridge/clients/chains';
import { t } from '../../../../l10n/catalog';
import { compact } from '../../../../l10n/format';

export function expiryText(expiresAt: string, now: number): string {
  const at = expiresAt ? Date.parse(expiresAt) : NaN;
  if (!Number.isFinite(at)) return t('chains.auth.no-expiry');
  const left = at - now;
  if (left <= 0) return t('chains.auth.expired');
  if (left < 60_000) return t('chains.auth.expires-soon');
  if (left < 3_600_000) return t('chains.auth.expires-in', { minutes: Math.floor(left / 60_000), hours: 0 });
  if (left < 48 * 3_600_000) return t('chains.auth.expires-in-hours', { hours: Math.floor(left / 3_600_000) });
  return t('chains.auth.expires-on', { date: compact(expiresAt) });
}

export function tokenLine(token: ChainAuthTokenDTO, environment: string, now: number): string {
  if (!token.present) return environment ? t('chains.auth.not-saved-env', { environment }) : t('chains.auth.not-saved');
  const expiry = expiryText(token.expiresAt, now);
  return environment ? t('chains.auth.saved-env', { expiry, environment }) : t('chains.auth.saved', { expiry });
}
