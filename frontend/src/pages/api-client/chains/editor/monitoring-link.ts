// Monitors of a chain, as far as the monitoring page can tell. The monitoring service does not
// bind its chain monitors to this page yet; until it does, no chain counts as monitored and the
// editor shows no time budget.

import type { ChainDTO } from '../../../../bridge/clients/chains';

export const chainMonitorsBound = false;

/** How many monitors check this chain. */
export function monitorsOf(_chain: ChainDTO): number {
  return chainMonitorsBound ? 0 : 0;
}
