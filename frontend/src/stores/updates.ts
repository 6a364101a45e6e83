// Self-update state. A core without the update service reads as updates not available: no
// state, no error, nothing shown.

import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

import { BridgeError, failureOf } from '../bridge/errors';
import { checkUpdateState, updatesClient, type UpdateState } from '../bridge/clients/updates';
import { on } from '../bridge/events';

const OFFERED = new Set(['available', 'downloading', 'ready', 'installing', 'failed']);

export const useUpdatesStore = defineStore('updates', () => {
  const state = ref<UpdateState | null>(null);
  const error = ref('');
  const dialogOpen = ref(false);

  const enabled = computed(() => state.value !== null && state.value.status !== 'disabled');
  const notifyOnly = computed(() => state.value?.mode === 'notify');
  const offered = computed(
    () => !!state.value?.release && !state.value.release.skipped && OFFERED.has(state.value.status),
  );
  const progress = computed(() => {
    const s = state.value;
    if (!s || !(s.total > 0)) return 0;
    return Math.min(1, s.downloaded / s.total);
  });

  function take(next: UpdateState | null) {
    state.value = next;
    if (next?.release?.required && next.status === 'ready' && !dialogOpen.value) dialogOpen.value = true;
  }

  async function run(work: () => Promise<UpdateState | null>): Promise<boolean> {
    error.value = '';
    try {
      take(await work());
      return true;
    } catch (reason) {
      if (reason instanceof BridgeError && reason.unavailable) {
        state.value = null;
        return false;
      }
      error.value = failureOf(reason).message;
      return false;
    }
  }

  const load = () => run(updatesClient.state);
  const check = () => run(updatesClient.check);
  const download = () => run(updatesClient.download);
  async function install(): Promise<boolean> {
    error.value = '';
    try {
      await updatesClient.install();
      return true;
    } catch (reason) {
      error.value = failureOf(reason).message;
      return false;
    }
  }
  const skip = () => run(updatesClient.skip);
  function dismissOutcome() {
    if (state.value) state.value = { ...state.value, outcome: null };
    return run(updatesClient.dismissOutcome);
  }

  async function activity(): Promise<string[]> {
    try {
      return await updatesClient.activity();
    } catch {
      return [];
    }
  }

  function subscribe(): () => void {
    return on('update:state', (data) => take(checkUpdateState(data)));
  }

  return {
    state, error, dialogOpen, enabled, notifyOnly, offered, progress,
    load, check, download, install, skip, dismissOutcome, activity, subscribe,
  };
});
