// The part of the API client's store that the traffic page uses: planning and saving a recorded
// endpoint group as collection requests, and the environments its variables may go to. Failures
// go to the caller, which tells them where the user asked.

import { defineStore } from 'pinia';
import { ref } from 'vue';

import {
  apiClientBranchClient,
  type BranchImportDTO,
  type BranchOptionsDTO,
  type BranchPlanDTO,
  type EnvironmentRefDTO,
} from '../bridge/clients/api-client-branch';

export const useApiClientBranchStore = defineStore('api-client-branch', () => {
  const environments = ref<EnvironmentRefDTO[]>([]);

  async function loadEnvironments(): Promise<EnvironmentRefDTO[]> {
    environments.value = await apiClientBranchClient.environments();
    return environments.value;
  }

  function planBranch(host: string, path: string): Promise<BranchPlanDTO> {
    return apiClientBranchClient.planBranch(host, path);
  }

  async function saveBranch(host: string, path: string, options: BranchOptionsDTO): Promise<BranchImportDTO> {
    const saved = await apiClientBranchClient.saveBranch(host, path, options);
    if (saved.environment) await loadEnvironments().catch(() => undefined);
    return saved;
  }

  return { environments, loadEnvironments, planBranch, saveBranch };
});
