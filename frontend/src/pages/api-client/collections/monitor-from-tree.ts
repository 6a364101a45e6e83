// Monitoring from the collections tree: a request, a chain or a whole folder becomes monitors
// through the monitors store, which selects what it made; the page then goes to monitoring. A
// failure becomes the requests page's error.

import { useRouter } from 'vue-router';

import type { CollectionNodeDTO } from '../../../bridge/clients/client';
import { t } from '../../../l10n/catalog';
import { useApiClientStore } from '../../../stores/api-client';
import { useMonitorsStore } from '../../../stores/monitors';

export function useMonitorFromTree() {
  const router = useRouter();
  const client = useApiClientStore();
  const monitoring = useMonitorsStore();
  let busy = false;

  async function made(node: Pick<CollectionNodeDTO, 'id' | 'kind' | 'path'>): Promise<boolean> {
    if (node.kind === 'folder') return (await monitoring.fromCollectionFolder(node.path)) !== null;
    if (node.kind === 'chain') return (await monitoring.fromChain(node.id)) !== null;
    return (await monitoring.fromCollection(node.id)) !== null;
  }

  return async function monitorNode(node: Pick<CollectionNodeDTO, 'id' | 'kind' | 'path'>) {
    if (busy) return;
    busy = true;
    try {
      if (await made(node)) {
        await router.push({ name: 'monitoring' });
        return;
      }
      client.error = monitoring.error || t(node.kind === 'chain' ? 'chains.monitor.failed' : 'collections.monitoring.failed');
      client.errorTitle = monitoring.error ? monitoring.errorTitle : '';
      monitoring.dismissError();
    } finally {
      busy = false;
    }
  };
}
