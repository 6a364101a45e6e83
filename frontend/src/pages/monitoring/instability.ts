// What the instability line of a target says about the servers its checks reached.

import type { ServerShareDTO, UnstableDTO } from '../../bridge/clients/monitoring';

/**
 * The server with the most failures of the window, the first of equals; none when the checks
 * reached fewer than two servers (checks that reached none have no address and do not count) or
 * when no server failed.
 */
export function mostFailedServer(window: UnstableDTO): ServerShareDTO | null {
  const reached = window.servers.filter((s) => s.server);
  if (reached.length < 2) return null;
  let most: ServerShareDTO | null = null;
  for (const share of reached) if (share.failures > (most?.failures ?? 0)) most = share;
  return most;
}
