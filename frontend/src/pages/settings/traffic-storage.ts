// The traffic storage facts of the open workspace, read when the page opens and whenever the
// workspace changes; recording and pruning schedule one refresh a second later. Only the newest
// answer counts, and a failed refresh hides the facts.

import { onBeforeUnmount, ref, watch } from 'vue';

import { trafficClient, type TrafficStorageDTO } from '../../bridge/clients/traffic';
import { on } from '../../bridge/events';
import { useWorkspaceStore } from '../../stores/workspace';
import { latest } from '../../ruvel/latest';

export const STORAGE_REFRESH_MS = 1000;

export function useTrafficStorage() {
  const workspace = useWorkspaceStore();
  const storage = ref<TrafficStorageDTO | null>(null);
  const loads = latest();
  let timer: ReturnType<typeof setTimeout> | undefined;

  async function refresh() {
    clearTimeout(timer);
    timer = undefined;
    const started = loads();
    try {
      const next = await trafficClient.storage();
      if (started()) storage.value = next;
    } catch {
      if (started()) storage.value = null;
    }
  }

  function schedule() {
    if (timer === undefined) timer = setTimeout(refresh, STORAGE_REFRESH_MS);
  }

  const stops = [on('proxy:exchanges', schedule), on('proxy:traffic-pruned', schedule)];
  watch(() => workspace.current?.id, () => void refresh(), { immediate: true });
  onBeforeUnmount(() => {
    clearTimeout(timer);
    stops.forEach((stop) => stop());
  });

  return { storage, refresh };
}
