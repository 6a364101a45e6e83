// The host-difference band's state: the endpoints under the selected scope that answer otherwise
// on other hosts. Loads carry generation numbers; events reload it at most once per 300 ms.

import { defineStore } from 'pinia';
import { ref, shallowRef } from 'vue';

import { contractsClient, type ContractKeyDTO, type ContractNodeDTO, type HostDiffDTO } from '../bridge/clients/contracts';
import { failureOf, failureTitle } from '../bridge/errors';
import { on } from '../bridge/events';
import { readJson, writeJson } from '../frame/storage';
import { registerScopedStore } from '../frame/scoped';
import { inScope, RELOAD_DELAY, sameScope, type ExportMode } from './contract-drift';
import { latest } from '../ruvel/latest';

export const HOSTS_EXPORT_MODE_KEY = 'dravo.traffic.hosts-export-mode';
const isMode = (v: unknown): v is ExportMode => v === 'values' || v === 'types';

export const useHostDiffStore = defineStore('host-diff', () => {
  let workspace = '';
  const generation = latest();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const scope = shallowRef<ContractNodeDTO | null>(null);
  const diffs = shallowRef<HostDiffDTO[]>([]);
  const failure = ref('');
  const exportMode = ref<ExportMode>(readJson(HOSTS_EXPORT_MODE_KEY, 'values', isMode));

  function reset() {
    generation.drop();
    clearTimeout(timer);
    timer = undefined;
    scope.value = null;
    diffs.value = [];
    failure.value = '';
  }

  function attach(id: string) {
    workspace = id;
    reset();
  }

  function select(next: ContractNodeDTO | null) {
    if (sameScope(scope.value, next)) return;
    reset();
    scope.value = next;
    if (next) void load();
  }

  async function load() {
    const asked = scope.value;
    if (!asked) return;
    const mine = generation();
    try {
      const answer = await contractsClient.hostDiffs(asked);
      if (!mine()) return;
      diffs.value = answer;
      failure.value = '';
    } catch (reason) {
      if (!mine()) return;
      const f = failureOf(reason);
      failure.value = `${failureTitle(f)} ${f.message}`;
    }
  }

  function onContractChanged(keys: readonly { host: string; method: string; template: string }[], eventWorkspace?: string) {
    const s = scope.value;
    if (!s || timer || (eventWorkspace && workspace && eventWorkspace !== workspace)) return;
    // A change on another host may make this one differ: any endpoint of the scope's shape counts.
    if (!keys.some((k) => inScope({ ...s, host: k.host }, k))) return;
    timer = setTimeout(() => {
      timer = undefined;
      void load();
    }, RELOAD_DELAY);
  }

  function setExportMode(mode: ExportMode) {
    exportMode.value = mode;
    writeJson(HOSTS_EXPORT_MODE_KEY, mode);
  }

  async function exportDiff(key: ContractKeyDTO, other: string) {
    return (await contractsClient.exportHostDiff(key, other, exportMode.value === 'types'))?.path ?? '';
  }

  function subscribe(): () => void {
    const stop = on('traffic:contract-changed', (data) => data && onContractChanged(data.contracts ?? [], data.workspaceId));
    return () => {
      stop();
      clearTimeout(timer);
      timer = undefined;
    };
  }

  registerScopedStore({ attach });
  return { scope, diffs, failure, exportMode, attach, reset, select, load, onContractChanged, setExportMode, exportDiff, subscribe };
});
