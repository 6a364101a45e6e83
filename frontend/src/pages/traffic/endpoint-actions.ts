// What the endpoint tree's actions send: the endpoints of the method nodes of a group.

import type { EndpointRefDTO } from '../../bridge/clients/mocks';
import type { EndpointNode } from './endpoint-tree';
import { methodNodes } from './endpoint-tree';

export const refOf = (n: EndpointNode): EndpointRefDTO => ({ host: n.host, method: n.method, path: n.path });

/** The distinct endpoints of the method nodes at or below the given nodes. */
export function refsOf(nodes: readonly EndpointNode[]): EndpointRefDTO[] {
  const seen = new Map<string, EndpointRefDTO>();
  for (const n of nodes.flatMap(methodNodes)) seen.set(n.id, refOf(n));
  return [...seen.values()];
}
