// "Add to monitoring" of a chain's tab: a dirty tab is saved first, so that the monitor checks what
// the user sees; then the monitors store makes the chain monitor and selects it, and the page
// goes to monitoring. A failure stays on the tab as a notice.

import { computed, ref, type Ref } from 'vue';
import { useRouter } from 'vue-router';

import { t } from '../../../l10n/catalog';
import { useChainsStore, type ChainTab } from '../../../stores/chains';
import { useMonitorsStore } from '../../../stores/monitors';

export function useChainMonitoring(tab: Ref<ChainTab>) {
  const router = useRouter();
  const chains = useChainsStore();
  const monitoring = useMonitorsStore();
  const busy = ref(false);
  const failure = ref<{ title: string; message: string } | null>(null);
  const can = computed(() => !busy.value && !tab.value.loading && !tab.value.error && !!tab.value.chain?.steps.length);

  async function add() {
    if (!can.value) return;
    const id = tab.value.id;
    busy.value = true;
    failure.value = null;
    try {
      if (chains.isDirty(tab.value)) await chains.saveChain(id);
      if (chains.isDirty(tab.value)) return;
      if (await monitoring.fromChain(id)) {
        await router.push({ name: 'monitoring' });
        return;
      }
      failure.value = { title: monitoring.error ? monitoring.errorTitle : '', message: monitoring.error || t('chains.monitor.failed') };
      monitoring.dismissError();
    } finally {
      busy.value = false;
    }
  }

  return { can, busy, failure, add };
}
