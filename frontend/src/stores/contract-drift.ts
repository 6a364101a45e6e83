// The drift band's state: the contracts of the selected endpoint scope with their open and
// accepted change events, what is being accepted or undone, and the band's view choices. Only the
// latest load's answer is kept; an answer for a scope no longer selected is dropped.

import { defineStore } from 'pinia';
import { computed, reactive, ref, shallowRef } from 'vue';

import {
  contractsClient,
  type ContractDriftDTO,
  type ContractEventDTO,
  type ContractNodeDTO,
  type ContractProgressDTO,
} from '../bridge/clients/contracts';
import { failureOf, failureTitle } from '../bridge/errors';
import { on } from '../bridge/events';
import { readJson, writeJson } from '../frame/storage';
import { registerScopedStore } from '../frame/scoped';
import { t } from '../l10n/catalog';
import { latest } from '../ruvel/latest';

export const RELOAD_DELAY = 300;
export const KEPT_ACCEPTED = 1500;
export const EXPORT_MODE_KEY = 'dravo.traffic.contract-export-mode';
export const COLLAPSED_KEY = 'dravo.traffic.contract-collapsed.';
export type ExportMode = 'values' | 'types';

const isMode = (v: unknown): v is ExportMode => v === 'values' || v === 'types';
const isPairs = (v: unknown): v is [number, boolean][] =>
  Array.isArray(v) && v.every((p) => Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'boolean');

/** Whether a contract of this endpoint lies under the scope. */
export function inScope(scope: ContractNodeDTO, key: { host: string; method: string; template: string }): boolean {
  if (key.host !== scope.host) return false;
  if (scope.method && key.method.toUpperCase() !== scope.method.toUpperCase()) return false;
  if (scope.exact) return key.template === scope.template;
  const prefix = scope.template === '/' ? '' : scope.template;
  return !prefix || key.template === prefix || key.template.startsWith(`${prefix}/`);
}

/** Whether two selections of the endpoint tree name the same scope (null: none). */
export const sameScope = (a: ContractNodeDTO | null, b: ContractNodeDTO | null) =>
  a === b || (!!a && !!b && a.host === b.host && a.template === b.template && a.method === b.method && a.exact === b.exact);

/** A contract's open events as shown: a just-accepted one keeps its old place for a moment. */
export function shownOpenEvents(drift: ContractDriftDTO, kept: readonly { event: ContractEventDTO; index: number }[]) {
  const out: { event: ContractEventDTO; justAccepted: boolean }[] = drift.openEvents.map((event) => ({ event, justAccepted: false }));
  for (const k of [...kept].sort((a, b) => a.index - b.index)) {
    if (out.some((o) => o.event.id === k.event.id)) continue;
    out.splice(Math.min(k.index, out.length), 0, { event: k.event, justAccepted: true });
  }
  return out;
}

export const useContractDriftStore = defineStore('contract-drift', () => {
  let workspace = '';
  const loads = latest();
  const scope = shallowRef<ContractNodeDTO | null>(null);
  const drifts = shallowRef<ContractDriftDTO[]>([]);
  const loading = ref(false);
  const failure = ref('');
  const busy = reactive(new Set<string>());
  // Events accepted in the last moments, by contract: each keeps its place until its time is up.
  const kept = reactive(new Map<number, { event: ContractEventDTO; index: number }[]>());
  const collapsed = ref(new Map<number, boolean>());
  const expanded = reactive(new Map<number, boolean>());
  const moreShown = reactive(new Set<string>());
  const earlierShown = reactive(new Set<number>());
  const exportMode = ref<ExportMode>(readJson(EXPORT_MODE_KEY, 'values', isMode));
  const lastExported = ref('');
  let reloadTimer: ReturnType<typeof setTimeout> | undefined;
  const timers = new Set<ReturnType<typeof setTimeout>>();

  const visible = computed(
    () => !!scope.value && drifts.value.some((d) => d.open > 0 || d.accepted.length > 0 || (kept.get(d.contract.id)?.length ?? 0) > 0),
  );
  const openTotal = computed(() => drifts.value.reduce((n, d) => n + d.open, 0));

  function readCollapsed() {
    collapsed.value = new Map(workspace ? readJson(COLLAPSED_KEY + workspace, [], isPairs) : []);
  }

  function clearTimers() {
    clearTimeout(reloadTimer);
    reloadTimer = undefined;
    timers.forEach(clearTimeout);
    timers.clear();
  }

  function reset() {
    loads.drop();
    clearTimers();
    scope.value = null;
    drifts.value = [];
    loading.value = false;
    failure.value = '';
    busy.clear();
    kept.clear();
    expanded.clear();
    moreShown.clear();
    earlierShown.clear();
    lastExported.value = '';
  }

  function attach(id: string) {
    workspace = id;
    reset();
    readCollapsed();
  }

  /** Follows the tree's selection; null hides the band. */
  function select(next: ContractNodeDTO | null) {
    if (sameScope(scope.value, next)) return;
    reset();
    scope.value = next;
    if (next) void load();
  }

  async function load() {
    const asked = scope.value;
    if (!asked) return;
    const current = loads();
    loading.value = true;
    try {
      const answer = await contractsClient.changes(asked);
      if (!current()) return;
      drifts.value = answer;
      failure.value = '';
    } catch (reason) {
      if (!current()) return;
      const f = failureOf(reason);
      failure.value = `${failureTitle(f)} ${f.message}`;
    } finally {
      if (current()) loading.value = false;
    }
  }

  /** Reloads once, shortly after contract events that name a contract of the scope. */
  function onContractChanged(contracts: readonly ContractProgressDTO[], eventWorkspace?: string) {
    const s = scope.value;
    if (!s || (eventWorkspace && workspace && eventWorkspace !== workspace)) return;
    const ours = contracts.some((c) => drifts.value.some((d) => d.contract.id === c.id) || inScope(s, c));
    if (!ours || reloadTimer) return;
    reloadTimer = setTimeout(() => {
      reloadTimer = undefined;
      void load();
    }, RELOAD_DELAY);
  }

  function replace(answer: ContractDriftDTO) {
    drifts.value = drifts.value.map((d) => (d.contract.id === answer.contract.id ? answer : d));
  }

  function keep(contractId: number, event: ContractEventDTO, index: number) {
    const list = kept.get(contractId) ?? [];
    kept.set(contractId, [...list, { event, index }]);
    const timer = setTimeout(() => {
      timers.delete(timer);
      const rest = (kept.get(contractId) ?? []).filter((k) => k.event.id !== event.id);
      if (rest.length) kept.set(contractId, rest);
      else kept.delete(contractId);
    }, KEPT_ACCEPTED);
    timers.add(timer);
  }

  async function act(token: string, work: () => Promise<ContractDriftDTO>, failedKey: string, before?: (answer: ContractDriftDTO) => void) {
    if (busy.has(token)) return;
    busy.add(token);
    const current = loads.peek();
    try {
      const answer = await work();
      if (!current()) return;
      before?.(answer);
      replace(answer);
      failure.value = '';
    } catch (reason) {
      if (!current()) return;
      const f = failureOf(reason);
      failure.value = f.message ? `${t(failedKey)}. ${f.message}` : t(failedKey);
    } finally {
      busy.delete(token);
    }
  }

  function keepIfAccepted(contractId: number, eventId: number) {
    const current = drifts.value.find((d) => d.contract.id === contractId);
    const index = current?.openEvents.findIndex((e) => e.id === eventId) ?? -1;
    return (answer: ContractDriftDTO) => {
      if (index < 0 || answer.openEvents.some((e) => e.id === eventId)) return;
      const accepted = answer.accepted.find((e) => e.id === eventId);
      if (accepted) keep(contractId, accepted, index);
    };
  }

  const acceptChange = (contractId: number, eventId: number, drift: number) =>
    act(`change:${drift}`, () => contractsClient.accept(drift), 'traffic.drift.accept-failed', keepIfAccepted(contractId, eventId));
  const acceptEvent = (contractId: number, eventId: number) =>
    act(`event:${eventId}`, () => contractsClient.acceptEvent(eventId), 'traffic.drift.accept-failed', keepIfAccepted(contractId, eventId));
  const undoEvent = (eventId: number) => act(`event:${eventId}`, () => contractsClient.undo(eventId), 'traffic.drift.undo-failed');
  const undoChange = (drift: number) => act(`change:${drift}`, () => contractsClient.undoChange(drift), 'traffic.drift.undo-failed');

  function toggleCollapsed(contractId: number) {
    const next = new Map(collapsed.value);
    next.set(contractId, !next.get(contractId));
    collapsed.value = next;
    if (workspace) writeJson(COLLAPSED_KEY + workspace, [...next]);
  }

  /** The first open event of the band starts expanded; the rest start folded. */
  function isExpanded(eventId: number, first: boolean) {
    return expanded.get(eventId) ?? first;
  }

  function setExportMode(mode: ExportMode) {
    exportMode.value = mode;
    writeJson(EXPORT_MODE_KEY, mode);
  }

  async function exportEvent(eventId: number): Promise<string> {
    const saved = await contractsClient.exportEvent(eventId, exportMode.value === 'types');
    if (saved) lastExported.value = saved.path;
    return saved?.path ?? '';
  }

  function subscribe(): () => void {
    const stop = on('traffic:contract-changed', (data) => data && onContractChanged(data.contracts ?? [], data.workspaceId));
    return () => {
      stop();
      clearTimers();
    };
  }

  registerScopedStore({ attach });

  return {
    scope, drifts, loading, failure, busy, kept, collapsed, expanded, moreShown, earlierShown, exportMode, lastExported,
    visible, openTotal,
    attach, reset, select, load, onContractChanged, acceptChange, acceptEvent, undoEvent, undoChange,
    toggleCollapsed, isExpanded, setExportMode, exportEvent, subscribe,
    dismissFailure: () => (failure.value = ''),
  };
});
