// A monitor that a system notification points at: focused with its stand, on the uptime section,
// once the attached workspace's tree holds it. The request waits through a workspace switch, so a
// tree of the workspace being left never answers it.

import { ref, watch, type Ref } from 'vue';

import type { MonitorNodeDTO, MonitorStateDTO } from '../bridge/clients/monitoring';
import { foldersAbove } from './monitoring-create';

export interface FocusRequest {
  workspaceId: string;
  monitorId: string;
  /** The stand's environment id; empty for the monitor's own target. */
  stand: string;
}

/** What the focusing needs of the monitors store. */
export interface FocusHost {
  tree: Ref<MonitorNodeDTO[]>;
  loaded: Ref<boolean>;
  states: Ref<Record<string, MonitorStateDTO>>;
  expanded: Ref<Set<string>>;
  /** The attached workspace. */
  scope(): string;
  select(id: string, target?: string): Promise<void>;
  showUptime(): void;
}

export function monitoringFocus(host: FocusHost) {
  const pending = ref<FocusRequest | null>(null);

  function settle() {
    const wanted = pending.value;
    if (!wanted || !host.loaded.value || host.scope() !== wanted.workspaceId) return;
    const above = foldersAbove(host.tree.value, wanted.monitorId);
    if (above === null) return;
    pending.value = null;
    host.showUptime();
    host.expanded.value = new Set([...host.expanded.value, ...above]);
    const target = Object.values(host.states.value).find((s) => s.monitorId === wanted.monitorId && s.environmentId === wanted.stand);
    void host.select(wanted.monitorId, target?.id ?? '');
  }

  watch([pending, host.loaded, host.tree], settle);

  return {
    focusMonitor(request: FocusRequest) {
      pending.value = request;
    },
  };
}
