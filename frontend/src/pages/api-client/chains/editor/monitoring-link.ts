// Monitors of a chain, as far as the monitoring page can tell: the chain monitors in its loaded
// tree. Before that page has loaded, no chain counts as monitored and the editor shows no time
// budget.

import type { ChainDTO } from '../../../../bridge/clients/chains';
import { useMonitorsStore } from '../../../../stores/monitors';

export const chainMonitorsBound = true;

/** How many monitors check this chain. */
export function monitorsOf(chain: ChainDTO): number {
  if (!chainMonitorsBound || !chain.id) return 0;
  return useMonitorsStore().monitors.filter((m) => m.chain === chain.id).length;
}
