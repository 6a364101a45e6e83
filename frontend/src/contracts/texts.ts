// Texts of contract changes and model rows, from the one catalogue.

import type { ContractChangeDTO, TypeName } from '../bridge/clients/contracts';
import { t } from '../l10n/catalog';

export function typesText(types: readonly TypeName[]): string {
  return types.length ? types.map((name) => t(`traffic.model.type-${name}`)).join(' | ') : '—';
}

export function changeText(c: Pick<ContractChangeDTO, 'kind' | 'was' | 'now'>): string {
  switch (c.kind) {
    case 'type':
      return t('traffic.drift.change-type', { was: typesText(c.was), now: typesText(c.now) });
    case 'null':
      return t('traffic.drift.change-null');
    case 'added':
      return t('traffic.drift.change-added', { now: typesText(c.now) });
    default:
      return t('traffic.drift.change-missing');
  }
}
