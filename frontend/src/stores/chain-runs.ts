// Runs of the chains of the open workspace: per chain the latest run, the run shown in its
// editor, the recent runs and whether a start is under way. It follows "chain:run" so a run shows
// step by step; events and answers may come in any order, so the newest run per chain wins and
// every answer of a call made before another attach is dropped.

import { defineStore } from 'pinia';
import { ref, shallowRef } from 'vue';

import { chainsClient, type ChainDTO, type ChainProblemDTO, type ChainRunDTO, type ChainRunEventDTO } from '../bridge/clients/chains';
import { failureOf, failureTitle } from '../bridge/errors';
import { on } from '../bridge/events';
import { registerScopedStore } from '../frame/scoped';
import { t } from '../l10n/catalog';
import { latest as onlyLatest } from '../ruvel/latest';

export const HISTORY_LIMIT = 20;

/** An RFC 3339 time as milliseconds, keeping digits below the millisecond; NaN when unreadable. */
export function instant(text: string): number {
  const match = /^(.*T\d\d:\d\d:\d\d)(?:\.(\d+))?(Z|[+-]\d\d:\d\d)$/i.exec(text ?? '');
  if (!match) return Number.NaN;
  const fraction = match[2] ?? '';
  const base = Date.parse(`${match[1]}${match[3]}`);
  return base + (fraction ? Number(`0.${fraction}`) * 1000 : 0);
}

/** Whether `run` takes the place of `latest` as its chain's latest run. */
export function supersedes(run: ChainRunDTO, latest: ChainRunDTO | undefined): boolean {
  if (!latest || latest.id === run.id) return true;
  const a = instant(run.startedAt);
  const b = instant(latest.startedAt);
  if (Number.isNaN(b)) return true;
  return !Number.isNaN(a) && a >= b;
}

const isRun = (value: unknown): value is ChainRunDTO =>
  value !== null && typeof value === 'object' && typeof (value as ChainRunDTO).id === 'string' && typeof (value as ChainRunDTO).chainId === 'string' && (value as ChainRunDTO).chainId !== '';

function normalised(run: ChainRunDTO): ChainRunDTO {
  return { ...run, steps: Array.isArray(run.steps) ? run.steps : [], variables: Array.isArray(run.variables) ? run.variables : [], auth: run.auth ?? null };
}

type ByChain<T> = Record<string, T>;

function without<T>(map: ByChain<T>, id: string): ByChain<T> {
  if (!(id in map)) return map;
  const next = { ...map };
  delete next[id];
  return next;
}

export interface RunOptions {
  fromTree?: boolean;
}

export const useChainRunsStore = defineStore('chain-runs', () => {
  // Run records are replaced whole on every event, never changed in place: without deep proxies a
  // view reading 50 step runs several times a second does not wrap and track each of their fields.
  const latest = shallowRef<ByChain<ChainRunDTO>>({});
  const shown = shallowRef<ByChain<ChainRunDTO>>({});
  const history = shallowRef<ByChain<ChainRunDTO[]>>({});
  const historyLoading = ref<ByChain<true>>({});
  const starting = ref<ByChain<true>>({});
  const problems = ref<ByChain<ChainProblemDTO>>({});
  const announced = ref<ChainRunDTO | null>(null);
  const error = ref('');
  const errorTitle = ref('');

  let workspaceId = '';
  // Answers of an earlier attachment are dropped.
  const attachments = onlyLatest();
  const toAnnounce = new Set<string>();

  function fail(reason: unknown) {
    const failure = failureOf(reason);
    error.value = failure.message;
    errorTitle.value = failureTitle(failure);
  }

  function dismissError() {
    error.value = '';
    errorTitle.value = '';
  }

  function attach(id: string | null) {
    const next = id ?? '';
    if (next === workspaceId) return;
    workspaceId = next;
    attachments.drop();
    latest.value = {};
    shown.value = {};
    history.value = {};
    historyLoading.value = {};
    starting.value = {};
    problems.value = {};
    announced.value = null;
    toAnnounce.clear();
    dismissError();
    if (next) void load();
  }

  function takeLatest(run: ChainRunDTO) {
    if (supersedes(run, latest.value[run.chainId])) latest.value = { ...latest.value, [run.chainId]: run };
  }

  function show(chainId: string, run: ChainRunDTO) {
    shown.value = { ...shown.value, [chainId]: run };
  }

  async function load() {
    const current = attachments.peek();
    try {
      const [last, active] = await Promise.all([chainsClient.lastRuns(), chainsClient.active()]);
      if (!current()) return;
      for (const run of [...last, ...active].filter(isRun).map(normalised)) {
        takeLatest(run);
        if (run.state === 'running') show(run.chainId, run);
      }
    } catch (reason) {
      if (current()) fail(reason);
    }
  }

  /** Applies one run; `forced` makes it the shown run whatever was shown. */
  function apply(run: ChainRunDTO, forced: boolean) {
    const chainId = run.chainId;
    takeLatest(run);
    if (forced || shown.value[chainId]?.id === run.id) show(chainId, run);
    if (run.state === 'running') return;
    const past = history.value[chainId];
    if (past) history.value = { ...history.value, [chainId]: [run, ...past.filter((r) => r.id !== run.id)].slice(0, HISTORY_LIMIT) };
    if (toAnnounce.delete(chainId)) announced.value = run;
  }

  function receive(update: Partial<ChainRunEventDTO> | null) {
    if (!workspaceId || !update || update.workspaceId !== workspaceId || !isRun(update.run)) return;
    apply(normalised(update.run), update.kind === 'started');
  }

  function subscribe(): () => void {
    return on('chain:run', receive);
  }

  function isRunning(chainId: string): boolean {
    return Boolean(starting.value[chainId]) || latest.value[chainId]?.state === 'running';
  }

  async function run(chainId: string, chain: ChainDTO | null, environment: string, options: RunOptions = {}): Promise<ChainRunDTO | null> {
    if (!workspaceId || isRunning(chainId)) return null;
    const current = attachments.peek();
    const fromTree = Boolean(options.fromTree);
    starting.value = { ...starting.value, [chainId]: true };
    problems.value = without(problems.value, chainId);
    if (fromTree) {
      toAnnounce.add(chainId);
      if (announced.value?.chainId === chainId) announced.value = null;
    } else {
      toAnnounce.delete(chainId);
    }
    try {
      const answer = await chainsClient.run(chainId, chain, environment);
      if (!current()) return null;
      if (answer.run && isRun(answer.run)) {
        const result = normalised(answer.run);
        apply(result, true);
        return result;
      }
      if (answer.problem) {
        toAnnounce.delete(chainId);
        if (fromTree) {
          error.value = answer.problem.message;
          errorTitle.value = t('shared.failure.title', { operation: t('shared.operation.running-chain') });
        } else {
          problems.value = { ...problems.value, [chainId]: answer.problem };
        }
      }
      return null;
    } catch (reason) {
      if (!current()) return null;
      toAnnounce.delete(chainId);
      fail(reason);
      return null;
    } finally {
      if (current()) starting.value = without(starting.value, chainId);
    }
  }

  async function stop(chainId: string) {
    const current = attachments.peek();
    try {
      await chainsClient.stop(chainId);
    } catch (reason) {
      if (current()) fail(reason);
    }
  }

  async function loadHistory(chainId: string) {
    const current = attachments.peek();
    historyLoading.value = { ...historyLoading.value, [chainId]: true };
    try {
      const runs = (await chainsClient.runs(chainId, HISTORY_LIMIT)).filter(isRun).map(normalised);
      if (current()) history.value = { ...history.value, [chainId]: runs.slice(0, HISTORY_LIMIT) };
    } catch (reason) {
      if (current()) fail(reason);
    } finally {
      if (current()) historyLoading.value = without(historyLoading.value, chainId);
    }
  }

  function dismiss(chainId: string) {
    shown.value = without(shown.value, chainId);
    problems.value = without(problems.value, chainId);
  }

  function forget(chainId: string) {
    latest.value = without(latest.value, chainId);
    dismiss(chainId);
    history.value = without(history.value, chainId);
    historyLoading.value = without(historyLoading.value, chainId);
    starting.value = without(starting.value, chainId);
    toAnnounce.delete(chainId);
    if (announced.value?.chainId === chainId) announced.value = null;
  }

  function clearAnnounced() {
    announced.value = null;
  }

  registerScopedStore({ attach });

  return {
    latest, shown, history, historyLoading, starting, problems, announced, error, errorTitle,
    attach, load, subscribe, receive, isRunning, run, stop, loadHistory, show, dismiss, forget, clearAnnounced, dismissError, fail,
  };
});
