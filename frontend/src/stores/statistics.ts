// Usage statistics: whether they exist in this build and what the user consented to.

import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

import { failureOf } from '../bridge/errors';
import { statisticsClient, type StatisticsState } from '../bridge/clients/statistics';

export const useStatisticsStore = defineStore('statistics', () => {
  const state = ref<StatisticsState | null>(null);
  const answered = ref(false);
  const saving = ref(false);
  const error = ref('');

  const available = computed(() => state.value?.available === true);
  const granted = computed(() => available.value && state.value?.consent === 'granted');
  const asking = computed(() => available.value && state.value?.consent === 'unknown' && !answered.value);

  async function load() {
    try {
      state.value = await statisticsClient.state();
    } catch {
      // Without an answer nothing about statistics is shown.
      state.value = null;
    }
  }

  async function setConsent(grant: boolean) {
    if (!available.value || saving.value) return;
    answered.value = true;
    saving.value = true;
    error.value = '';
    try {
      state.value = await statisticsClient.setConsent(grant);
    } catch (reason) {
      error.value = failureOf(reason).message;
    } finally {
      saving.value = false;
    }
  }

  async function openSection(section: string) {
    try {
      await statisticsClient.openSection(section);
    } catch {
      // Fire and forget.
    }
  }

  return { state, answered, saving, error, available, granted, asking, load, setConsent, openSection };
});
