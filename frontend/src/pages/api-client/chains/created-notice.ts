// What the requests page says of a chain just made from recorded traffic: how many exchanges it
// came from, what it holds, and where the recorded secrets went.

import type { ChainTrafficResultDTO } from '../../../bridge/clients/chain-traffic';
import { t } from '../../../l10n/catalog';

export function createdNotice(created: ChainTrafficResultDTO): { title: string; text: string } {
  const counts = [t('chains.traffic.created.steps', { count: created.steps })];
  if (created.links > 0) counts.push(t('chains.traffic.created.links', { count: created.links }));
  if (created.leftOut > 0) counts.push(t('chains.traffic.created.left-out', { count: created.leftOut }));
  const parts = [`${counts.join(', ')}.`, t('chains.traffic.created.expect')];
  if (created.updated > 0) parts.push(t('chains.traffic.created.updated', { count: created.updated }));
  if (created.variables.length > 0) parts.push(t('chains.traffic.created.variables', { environment: created.environment, names: created.variables.join(', ') }));
  if (created.kept > 0) parts.push(t('chains.traffic.created.kept', { count: created.kept }));
  return { title: t('chains.traffic.created.title', { count: created.exchanges }), text: parts.join(' ') };
}
