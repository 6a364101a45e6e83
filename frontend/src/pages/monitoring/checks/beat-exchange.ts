// The check opened from the monitor detail's beat list: the exchange it recorded, or why there is
// none. It closes when another monitor or target is shown and when the workspace changes; an
// answer for a check that is no longer open is dropped.

import { defineStore } from 'pinia';
import { ref, shallowRef, watch } from 'vue';

import type { BeatDTO } from '../../../bridge/clients/monitoring';
import { trafficClient, type ExchangeDetailDTO } from '../../../bridge/clients/traffic';
import { failureOf, failureTitle } from '../../../bridge/errors';
import { registerScopedStore } from '../../../frame/scoped';
import { useMonitorsStore } from '../../../stores/monitors';
import { latest } from '../../../ruvel/latest';
import { beatKey } from './model';

/** Why a check shows no exchange: trimmed from the history, or no request ever went out. */
export type MissingExchange = 'dropped' | 'not-sent';

export function missingExchange(beat: Pick<BeatDTO, 'exchangeId' | 'dropped'>): MissingExchange | null {
  if (beat.exchangeId) return null;
  return beat.dropped ? 'dropped' : 'not-sent';
}

export const useBeatExchangeStore = defineStore('beat-exchange', () => {
  const monitoring = useMonitorsStore();
  const beat = shallowRef<BeatDTO | null>(null);
  const detail = shallowRef<ExchangeDetailDTO | null>(null);
  const loading = ref(false);
  const failure = ref('');
  const maximised = ref(false);
  const opening = latest();
  let workspace = '';

  async function open(next: BeatDTO) {
    const ticket = opening();
    beat.value = next;
    detail.value = null;
    failure.value = '';
    loading.value = !!next.exchangeId;
    if (!next.exchangeId) return;
    try {
      const found = await trafficClient.get(next.exchangeId);
      if (ticket()) detail.value = found;
    } catch (reason) {
      if (!ticket()) return;
      const problem = failureOf(reason);
      failure.value = `${failureTitle(problem)} ${problem.message}`.trim();
    } finally {
      if (ticket()) loading.value = false;
    }
  }

  function close() {
    opening.drop();
    beat.value = null;
    detail.value = null;
    loading.value = false;
    failure.value = '';
    maximised.value = false;
  }

  const isOpen = (candidate: Pick<BeatDTO, 'monitorId' | 'id'>) => !!beat.value && beatKey(beat.value) === beatKey(candidate);

  watch(() => [monitoring.selectedMonitor, monitoring.selectedTarget], close);
  registerScopedStore({
    attach(id) {
      if (id === workspace) return;
      workspace = id;
      close();
    },
  });

  return { beat, detail, loading, failure, maximised, open, close, isOpen };
});
