// The breakpoints of the attached workspace and the exchanges held at them: the rule list as the
// core last reported it (each change replaces it with the core's answer, nothing is patched
// locally), the pauses in arrival order with the one the dialog shows, and unsent edits per pause.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';

import {
  breakpointsClient,
  normalisePause,
  type BreakpointDTO,
  type BreakpointsDTO,
  type PauseDecisionDTO,
  type PausedExchangeDTO,
} from '../bridge/clients/breakpoints';
import { failureOf, failureTitle } from '../bridge/errors';
import { on } from '../bridge/events';
import { registerScopedStore } from '../frame/scoped';
import { latest } from '../ruvel/latest';

export interface PauseDraft {
  method: string;
  url: string;
  status: string;
  headers: { name: string; value: string; enabled: boolean }[];
  body: string;
}

const copyDraft = (d: PauseDraft): PauseDraft => ({ ...d, headers: d.headers.map((h) => ({ ...h })) });

export const useBreakpointsStore = defineStore('breakpoints', () => {
  const enabled = ref(true);
  const rules = shallowRef<BreakpointDTO[]>([]);
  const pending = shallowRef<PausedExchangeDTO[]>([]);
  const focusedId = ref('');
  const collapsed = ref(false);
  const drafts = new Map<string, PauseDraft>();
  const error = ref('');
  const errorTitle = ref('');
  let workspace: string | null = null;
  // Answers of an earlier attachment are dropped.
  const attachments = latest();

  const activeRules = computed(() => rules.value.filter((r) => r.enabled).length);
  const focused = computed(() => pending.value.find((p) => p.id === focusedId.value) ?? pending.value[0] ?? null);
  const dialogOpen = computed(() => !!focused.value && !collapsed.value);
  const heldExchanges = computed(() => new Set(pending.value.map((p) => p.exchangeId).filter(Boolean)));

  function record(reason: unknown) {
    const failure = failureOf(reason);
    error.value = failure.message;
    errorTitle.value = failureTitle(failure);
  }

  function clearError() {
    error.value = '';
    errorTitle.value = '';
  }

  function apply(list: BreakpointsDTO | null) {
    enabled.value = list ? list.enabled : true;
    rules.value = list ? list.rules : [];
  }

  function attach(id: string) {
    if (id === workspace) return;
    workspace = id;
    attachments.drop();
    enabled.value = false;
    rules.value = [];
    pending.value = [];
    focusedId.value = '';
    collapsed.value = false;
    drafts.clear();
    clearError();
  }

  async function load() {
    const current = attachments.peek();
    try {
      const [list, held] = await Promise.all([breakpointsClient.rules(), breakpointsClient.pending()]);
      if (!current()) return;
      apply(list);
      pending.value = held;
    } catch (reason) {
      if (current()) record(reason);
    }
  }

  /** Calls the core and takes its list; on failure the list stays and the error is kept. */
  async function change(work: () => Promise<BreakpointsDTO>): Promise<boolean> {
    clearError();
    const current = attachments.peek();
    try {
      const list = await work();
      if (current()) apply(list);
      return true;
    } catch (reason) {
      if (current()) record(reason);
      return false;
    }
  }

  const saveRule = (rule: BreakpointDTO) => change(() => breakpointsClient.saveRule(rule));
  const deleteRule = (id: string) => change(() => breakpointsClient.deleteRule(id));
  const setEnabled = (on: boolean) => change(() => breakpointsClient.setEnabled(on));
  const fromExchange = (id: string) => change(() => breakpointsClient.fromExchange(id));

  async function resolve(id: string, decision: PauseDecisionDTO): Promise<boolean> {
    clearError();
    try {
      await breakpointsClient.resolve(id, decision);
      return true;
    } catch (reason) {
      record(reason);
      return false;
    } finally {
      forget(id);
    }
  }

  async function releaseAll() {
    try {
      await breakpointsClient.releaseAll();
    } catch (reason) {
      record(reason);
    }
  }

  function arrive(pause: PausedExchangeDTO) {
    if (!pending.value.some((p) => p.id === pause.id)) pending.value = [...pending.value, pause];
    collapsed.value = false;
  }

  function forget(id: string) {
    pending.value = pending.value.filter((p) => p.id !== id);
    drafts.delete(id);
    if (focusedId.value === id) focusedId.value = '';
  }

  function focus(id: string) {
    focusedId.value = id;
    collapsed.value = false;
  }

  function keepDraft(id: string, draft: PauseDraft) {
    if (pending.value.some((p) => p.id === id)) drafts.set(id, copyDraft(draft));
  }

  function draftOf(id: string): PauseDraft | null {
    const d = drafts.get(id);
    return d ? copyDraft(d) : null;
  }

  function subscribe(): () => void {
    const stops = [
      on('breakpoint:paused', (data) => {
        const pause = normalisePause(data);
        if (pause) arrive(pause);
      }),
      on('breakpoint:resolved', (data) => data && typeof data.id === 'string' && forget(data.id)),
    ];
    return () => stops.forEach((stop) => stop());
  }

  registerScopedStore({ attach, load: () => void load() });

  return {
    enabled, rules, pending, focusedId, collapsed, error, errorTitle,
    activeRules, focused, dialogOpen, heldExchanges,
    attach, load, saveRule, deleteRule, setEnabled, fromExchange, resolve, releaseAll,
    arrive, forget, focus, collapse: () => void (collapsed.value = true), keepDraft, draftOf, subscribe, clearError,
  };
});
