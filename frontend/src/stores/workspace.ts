// The open workspace and the recent list; opening, creating and closing run one at a time.

import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

import { failureOf } from '../bridge/errors';
import { workspaceClient, type RecentWorkspaceDTO, type WorkspaceDTO } from '../bridge/clients/workspace';
import { on } from '../bridge/events';
import { chooseFolder } from '../frame/folder-choice';
import { latest } from '../ruvel/latest';

export type BeforeSwitch = () => Promise<void> | void;

export const useWorkspaceStore = defineStore('workspace', () => {
  const current = ref<WorkspaceDTO | null>(null);
  const recent = ref<RecentWorkspaceDTO[]>([]);
  const ready = ref(false);
  const busy = ref(false);
  const error = ref('');
  const errorCode = ref('');
  const errorOperation = ref('');
  const hooks = new Set<BeforeSwitch>();
  const recentLoads = latest();
  const currentLoads = latest();

  const otherRecent = computed(() => recent.value.filter((w) => w.directory !== current.value?.directory));

  function setCurrent(value: WorkspaceDTO | null) {
    currentLoads.drop();
    current.value = value;
  }

  function fail(reason: unknown) {
    const failure = failureOf(reason);
    error.value = failure.message;
    errorCode.value = failure.code;
    errorOperation.value = failure.operation;
  }

  async function loadRecent() {
    const started = recentLoads();
    try {
      const list = await workspaceClient.recent();
      if (started()) recent.value = list;
    } catch (reason) {
      if (started()) fail(reason);
    }
  }

  async function load() {
    const started = currentLoads();
    try {
      const value = await workspaceClient.current();
      if (started()) current.value = value ?? null;
    } catch (reason) {
      if (started()) fail(reason);
    }
    await loadRecent();
    ready.value = true;
  }

  /** Registers work to finish before the workspace changes (unsaved edits); returns its removal. */
  function beforeSwitch(hook: BeforeSwitch): () => void {
    hooks.add(hook);
    return () => hooks.delete(hook);
  }

  async function runHooks() {
    for (const hook of [...hooks]) await hook();
  }

  async function switchTo(work: () => Promise<WorkspaceDTO>): Promise<boolean> {
    if (busy.value) return false;
    busy.value = true;
    dismissError();
    try {
      await runHooks();
      setCurrent(await work());
      return true;
    } catch (reason) {
      fail(reason);
      return false;
    } finally {
      busy.value = false;
      await loadRecent();
    }
  }

  const open = (directory: string) => switchTo(() => workspaceClient.open(directory));
  const create = (parent: string, name: string) => switchTo(() => workspaceClient.create(parent, name));

  async function openFolder(): Promise<boolean> {
    if (busy.value) return false;
    let directory: string | null;
    try {
      directory = await chooseFolder('open');
    } catch (reason) {
      fail(reason);
      return false;
    }
    return directory ? open(directory) : false;
  }

  async function close(): Promise<boolean> {
    dismissError();
    try {
      await runHooks();
      await workspaceClient.close();
      setCurrent(null);
      return true;
    } catch (reason) {
      fail(reason);
      return false;
    } finally {
      await loadRecent();
    }
  }

  async function replaceCurrent(work: () => Promise<WorkspaceDTO>): Promise<boolean> {
    dismissError();
    try {
      setCurrent(await work());
      return true;
    } catch (reason) {
      fail(reason);
      return false;
    }
  }

  const rename = (name: string) => replaceCurrent(() => workspaceClient.rename(name));
  const trust = () => replaceCurrent(() => workspaceClient.trust());

  async function forget(directory: string): Promise<boolean> {
    dismissError();
    const started = recentLoads();
    try {
      const list = await workspaceClient.forget(directory);
      if (started()) recent.value = list;
      return true;
    } catch (reason) {
      fail(reason);
      return false;
    }
  }

  function dismissError() {
    error.value = '';
    errorCode.value = '';
    errorOperation.value = '';
  }

  function subscribe(): () => void {
    const take = (data: WorkspaceDTO | null) => {
      if (data && typeof data === 'object') setCurrent(data);
    };
    const stops = [
      on('workspace:opened', take),
      on('workspace:changed', take),
      on('workspace:closed', () => {
        setCurrent(null);
        void loadRecent();
      }),
    ];
    return () => stops.forEach((stop) => stop());
  }

  return {
    current, recent, otherRecent, ready, busy, error, errorCode, errorOperation,
    load, loadRecent, beforeSwitch, open, create, openFolder, close, rename, trust, forget, dismissError, subscribe,
  };
});
