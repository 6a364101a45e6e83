// An item that a system notification points at (a monitor, a certificate set), possibly in
// another workspace: shown at once in the open workspace, otherwise kept as a pending request
// until the user opens its workspace or drops it.

import { defineStore } from 'pinia';
import { nextTick, ref } from 'vue';

import type { Command } from '../frame/commands';
import { knownWorkspaces } from '../frame/storage';
import { useWorkspaceStore } from './workspace';

export type Target = { kind: 'monitor'; monitorId: string; stand: string } | { kind: 'cert-set'; certSetId: string };

export interface PendingTarget {
  target: Target;
  workspaceId: string;
  name: string;
  directory: string;
  /** The folder that was not found when opening it, in the folder-missing form. */
  missingFolder: string | null;
}

type Shower = (target: Target) => void;
let shower: Shower = () => {};

/** The monitoring page shows items (selecting the set, focusing the monitor and stand). */
export function registerTargetShower(show: Shower): () => void {
  shower = show;
  return () => {
    if (shower === show) shower = () => {};
  };
}

export function targetOf(command: Command): Target | null {
  if (command.name === 'monitoring.open-monitor' && command.monitorId) {
    return { kind: 'monitor', monitorId: command.monitorId, stand: command.stand ?? '' };
  }
  if (command.name === 'monitoring.open-cert-set' && command.certSetId) {
    return { kind: 'cert-set', certSetId: command.certSetId };
  }
  return null;
}

export const useNotificationTargetStore = defineStore('notification-target', () => {
  const pending = ref<PendingTarget | null>(null);
  const workspace = useWorkspaceStore();
  let pendingShow: () => void = () => {};

  function request(command: Command, goToMonitoring: () => unknown) {
    const target = targetOf(command);
    if (!target || !command.workspaceId) return;
    const show = () => {
      shower(target);
      void goToMonitoring();
    };
    if (workspace.current?.id === command.workspaceId) {
      show();
      return;
    }
    const known = knownWorkspaces().find((w) => w.id === command.workspaceId);
    pending.value = {
      target,
      workspaceId: command.workspaceId,
      name: command.workspaceName || known?.name || '',
      directory: command.directory || known?.directory || '',
      missingFolder: null,
    };
    pendingShow = show;
  }

  /** Opens the request's workspace (or asks for its folder when it is not known). */
  async function confirm(): Promise<boolean> {
    const request = pending.value;
    if (!request || workspace.busy) return false;
    const opened = request.directory && !request.missingFolder ? await workspace.open(request.directory) : await workspace.openFolder();
    if (!opened) {
      if (workspace.errorCode === 'folder-missing' && request.directory) {
        workspace.dismissError();
        pending.value = { ...request, missingFolder: request.directory };
      }
      return false;
    }
    pending.value = null;
    if (workspace.current?.id === request.workspaceId) {
      await nextTick();
      pendingShow();
    }
    return true;
  }

  function cancel() {
    if (!workspace.busy) pending.value = null;
  }

  return { pending, request, confirm, cancel };
});
