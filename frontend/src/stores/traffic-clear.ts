// Deleting all recorded traffic, for any screen that offers it: the traffic views that hold
// lists register here to empty them once the core has cleared.

import { trafficClient } from '../bridge/clients/traffic';

type Cleared = () => void;
const cleared = new Set<Cleared>();

export function onTrafficCleared(callback: Cleared): () => void {
  cleared.add(callback);
  return () => cleared.delete(callback);
}

export async function clearTraffic() {
  await trafficClient.clear();
  for (const callback of [...cleared]) callback();
}
