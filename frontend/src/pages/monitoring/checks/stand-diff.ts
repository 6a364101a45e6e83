// The stand comparison of the shown target: the fields in which its response model differs from
// its monitor's reference stand. Asked only while the target's state says its stands differ;
// an answer is kept only for the selection, target and workspace it was asked for.

import { shallowRef } from 'vue';

import { monitoringClient, type MonitorStateDTO, type StandDiffDTO } from '../../../bridge/clients/monitoring';
import { latest } from '../../../ruvel/latest';

/** What the comparison needs of the monitoring store. */
export interface StandDiffHost {
  scope(): string;
  /** The check of the selection shown: it fails once another is made. */
  selection(): () => boolean;
  /** The shown target's live state, if any arrived. */
  shownState(): MonitorStateDTO | null;
  fail(reason: unknown): void;
}

export function monitoringStandDiff(host: StandDiffHost) {
  const standDiff = shallowRef<StandDiffDTO | null>(null);
  const loads = latest();

  function clearStandDiff() {
    loads.drop();
    standDiff.value = null;
  }

  async function loadStandDiff() {
    const state = host.shownState();
    if (!state?.standsDiffer || !state.environmentId) return clearStandDiff();
    const load = loads();
    const scope = host.scope();
    const shown = host.selection();
    const current = () => load() && shown() && scope === host.scope();
    try {
      const diff = await monitoringClient.standDiff(state.monitorId, state.environmentId);
      if (!current()) return;
      // A comparison that no longer differs (the models moved on meanwhile) shows nothing.
      standDiff.value = diff.state === 'differ' && diff.id === state.id ? diff : null;
    } catch (reason) {
      if (!current()) return;
      standDiff.value = null;
      host.fail(reason);
    }
  }

  return { standDiff, loadStandDiff, clearStandDiff };
}
