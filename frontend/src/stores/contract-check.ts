// The history check of contracts: started from the page or a tree node, followed through the
// "traffic:contract-check" events of the open workspace, and shown as one progress notice.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';

import { contractsClient, type ContractCheckDTO, type ContractNodeDTO } from '../bridge/clients/contracts';
import { failureOf, failureTitle } from '../bridge/errors';
import { on } from '../bridge/events';
import { registerScopedStore } from '../frame/scoped';
import { t } from '../l10n/catalog';
import { number } from '../l10n/format';
import { latest } from '../ruvel/latest';

export const ALL_TRAFFIC: ContractNodeDTO = { host: '', template: '', method: '', exact: false };

/** The notice's text for a check's state. */
export function checkText(check: ContractCheckDTO, already: boolean): string {
  switch (check.state) {
    case 'running':
      return check.total > 0
        ? t('traffic.contract-check.progress', { done: number(check.done), total: number(check.total) })
        : t('traffic.contract-check.starting');
    case 'stopped':
      return t('traffic.contract-check.stopped');
    case 'failed':
      return check.failure ? `${t('traffic.contract-check.failed')}. ${check.failure}` : t('traffic.contract-check.failed');
    default:
      if (check.endpoints > 0) return t(already ? 'traffic.contract-check.already-found' : 'traffic.contract-check.found', { count: check.endpoints });
      return t(already ? 'traffic.contract-check.already-clean' : 'traffic.contract-check.clean');
  }
}

export const useContractCheckStore = defineStore('contract-check', () => {
  let workspace = '';
  const generation = latest();
  const check = shallowRef<ContractCheckDTO | null>(null);
  // The check was already done when asked to start: its result is shown as found before.
  const already = ref(false);
  const failure = ref('');
  const busyNotice = ref(false);

  const text = computed(() => (check.value ? checkText(check.value, already.value) : ''));
  const running = computed(() => check.value?.state === 'running');

  function attach(id: string) {
    workspace = id;
    generation.drop();
    check.value = null;
    already.value = false;
    failure.value = '';
    busyNotice.value = false;
  }

  async function start(scope: ContractNodeDTO = ALL_TRAFFIC) {
    const mine = generation();
    failure.value = '';
    busyNotice.value = false;
    try {
      const answer = await contractsClient.checkHistory(scope);
      if (!mine()) return;
      if (!answer.started && answer.check.state === 'running') {
        busyNotice.value = true;
        check.value = answer.check;
        return;
      }
      already.value = !answer.started;
      check.value = answer.check;
    } catch (reason) {
      if (!mine()) return;
      const f = failureOf(reason);
      failure.value = `${failureTitle(f)} ${f.message}`;
    }
  }

  async function stop() {
    try {
      await contractsClient.stopHistoryCheck();
    } catch (reason) {
      const f = failureOf(reason);
      failure.value = `${failureTitle(f)} ${f.message}`;
    }
  }

  /** Picks up a check that runs while the page was away. */
  async function resume() {
    const mine = generation();
    try {
      const value = await contractsClient.historyCheck();
      if (mine() && value?.state === 'running') check.value = value;
    } catch {
      // Nothing to resume: the next event says more.
    }
  }

  function onEvent(data: Partial<ContractCheckDTO>) {
    if (!data.state || (data.workspaceId && workspace && data.workspaceId !== workspace)) return;
    generation.drop();
    if (data.state === 'running') already.value = false;
    check.value = data as ContractCheckDTO;
  }

  function subscribe(): () => void {
    return on('traffic:contract-check', (data) => data && onEvent(data));
  }

  function dismiss() {
    check.value = null;
    failure.value = '';
    busyNotice.value = false;
  }

  registerScopedStore({ attach });
  return { check, already, failure, busyNotice, text, running, attach, start, stop, resume, onEvent, subscribe, dismiss };
});
