// The insight panel of a folder, a monitor, a stand or a host: its insight over the chosen period,
// the comparison with another period, the pages of its failed checks and, for a chain monitor,
// where the chain breaks. Each kind of load keeps only its latest answer, and a workspace switch
// closes the panel and drops whatever is still on its way. The figures are a snapshot: the panel
// says when they were taken, refreshes on demand, and refreshes by itself (at most every
// `LIVE_REFRESH` ms) when checks of its targets arrive inside a period that runs until now. An
// insight of many targets carries the strips of its leading rows only: the others are asked for as
// their rows scroll into view, and kept until the next insight.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef, watch } from 'vue';

import type { BeatDTO } from '../../../bridge/clients/monitoring';
import type { ReportPeriodDTO, ReportScopeDTO } from '../../../bridge/clients/monitoring-files';
import {
  monitoringInsightClient as client,
  type ChainInsightDTO,
  type FailureFilterDTO,
  type InsightCellDTO,
  type InsightMonitorDTO,
  type MonitoringComparisonDTO,
  type MonitoringInsightDTO,
} from '../../../bridge/clients/monitoring-insight';
import { shownFailure } from '../../../bridge/errors';
import { registerScopedStore } from '../../../frame/scoped';
import { latest } from '../../../ruvel/latest';
import { useBeatExchangeStore } from '../checks/beat-exchange';
import { useMonitoringStore } from '../store';
import { useMonitorsStore } from '../../../stores/monitors';
import { useWorkspaceStore } from '../../../stores/workspace';
import { datesProblem, periodOf, type PeriodKind } from '../period';
import { appendPage, nextBefore } from '../checks/model';
import { FAILURE_PAGE, PREVIOUS_PERIOD } from './insight';

export interface InsightTarget {
  scope: ReportScopeDTO;
  /** The chain monitor's id when the scope is one: its chain insight shows too. */
  chain: string;
  /** The scope's name as the page knows it, shown until the core's comes and when it fails. */
  name: string;
}

export const LIVE_REFRESH = 10_000;

export type CompareMode = 'off' | 'previous' | 'chosen';

export interface FailureFilter {
  cause: string;
  server: string;
  /** Inclusive local dates, "YYYY-MM-DD"; empty for the period's own bounds. */
  from: string;
  to: string;
}

const NO_FILTER: FailureFilter = { cause: '', server: '', from: '', to: '' };

type Problem = { title: string; message: string } | null;

/** Local midnight of a date, `days` later, as an RFC 3339 instant. */
function midnight(date: string, days = 0): string {
  const [y, m, d] = date.split('-').map(Number);
  return new Date(y!, m! - 1, d! + days).toISOString();
}

export const useInsightStore = defineStore('monitoring-insight', () => {
  const target = shallowRef<InsightTarget | null>(null);
  const choice = ref<PeriodKind>('week');
  const customFrom = ref('');
  const customTo = ref('');

  const insight = shallowRef<MonitoringInsightDTO | null>(null);
  const insightLoading = ref(false);
  const problem = shallowRef<Problem>(null);
  /** When the figures shown were answered. */
  const takenAt = ref<Date | null>(null);

  const compareMode = ref<CompareMode>('off');
  const compareFrom = ref('');
  const compareTo = ref('');
  const comparison = shallowRef<MonitoringComparisonDTO | null>(null);
  const comparing = ref(false);
  const compareProblem = shallowRef<Problem>(null);

  const filter = ref<FailureFilter>({ ...NO_FILTER });
  const failures = shallowRef<BeatDTO[]>([]);
  const failuresEnded = ref(false);
  const failuresLoading = ref(false);
  const failuresProblem = shallowRef<Problem>(null);

  const chain = shallowRef<ChainInsightDTO | null>(null);
  const chainProblem = shallowRef<Problem>(null);

  /** Strips of the rows the insight left out, by target id, as they came. */
  const strips = shallowRef<ReadonlyMap<string, InsightCellDTO[]>>(new Map());
  /** Ids whose strips are on their way. */
  let asking = new Set<string>();

  const insights = latest();
  const comparisons = latest();
  const failurePages = latest();
  const chains = latest();
  let workspace = useWorkspaceStore().current?.id ?? '';

  const period = computed(() => periodOf(choice.value, customFrom.value, customTo.value));
  /** The choice as the period choice shows it, custom dates kept while another kind is chosen. */
  const chosen = computed<ReportPeriodDTO>(() => ({ kind: choice.value, from: customFrom.value, to: customTo.value }));
  const chosenPrevious = computed(() => periodOf('custom', compareFrom.value, compareTo.value));
  /** A filter date that is not a date or after today, or a range that ends before it starts; an empty one is no bound. */
  const filterInvalid = computed(() => {
    const { from, to } = filter.value;
    return (!!from || !!to) && datesProblem(from || to, to || from) !== null;
  });

  function dropAll() {
    insights.drop();
    comparisons.drop();
    failurePages.drop();
    chains.drop();
  }

  // A check opened from the failures belongs to the panel.
  function clear() {
    if (target.value) useBeatExchangeStore().close();
    dropAll();
    stopLive();
    insight.value = null;
    strips.value = new Map();
    asking = new Set();
    takenAt.value = null;
    insightLoading.value = false;
    problem.value = null;
    comparison.value = null;
    comparing.value = false;
    compareProblem.value = null;
    failures.value = [];
    failuresEnded.value = false;
    failuresLoading.value = false;
    failuresProblem.value = null;
    chain.value = null;
    chainProblem.value = null;
  }

  function open(next: InsightTarget) {
    clear();
    target.value = next;
    compareMode.value = 'off';
    filter.value = { ...NO_FILTER };
    void reload();
  }

  function close() {
    clear();
    target.value = null;
  }

  /**
   * Everything the period decides: the insight, the comparison, the failures and the chain's breaks.
   * A refresh of the same period keeps what is shown until the new figures come.
   */
  async function reload(refresh = false) {
    const shown = target.value;
    const asked = period.value;
    if (!shown || !asked) return;
    stopLive();
    void loadChain();
    void compare();
    const ticket = insights();
    insightLoading.value = true;
    problem.value = null;
    try {
      const answer = await client.insight(shown.scope, asked);
      if (!ticket()) return;
      insight.value = answer;
      strips.value = new Map();
      asking = new Set();
      takenAt.value = new Date();
      // Pages beyond the first stay as they are: a refresh must not scroll the list away.
      if (!refresh || failures.value.length <= FAILURE_PAGE) void firstFailures(refresh);
    } catch (reason) {
      if (!ticket()) return;
      insight.value = null;
      failurePages.drop();
      failures.value = [];
      problem.value = shownFailure(reason);
    } finally {
      if (ticket()) insightLoading.value = false;
    }
  }

  function choosePeriod(next: ReportPeriodDTO) {
    choice.value = next.kind;
    if (next.kind === 'custom') {
      customFrom.value = next.from;
      customTo.value = next.to;
    }
    if (period.value) void reload();
  }

  async function compare() {
    const shown = target.value;
    const current = period.value;
    const previous = compareMode.value === 'previous' ? PREVIOUS_PERIOD : compareMode.value === 'chosen' ? chosenPrevious.value : null;
    const ticket = comparisons();
    compareProblem.value = null;
    if (!shown || !current || !previous) {
      comparison.value = null;
      comparing.value = false;
      return;
    }
    comparing.value = true;
    try {
      const answer = await client.compare(shown.scope, current, previous);
      if (ticket()) comparison.value = answer;
    } catch (reason) {
      if (!ticket()) return;
      comparison.value = null;
      compareProblem.value = shownFailure(reason);
    } finally {
      if (ticket()) comparing.value = false;
    }
  }

  function setCompare(mode: CompareMode, from = compareFrom.value, to = compareTo.value) {
    compareMode.value = mode;
    compareFrom.value = from.trim();
    compareTo.value = to.trim();
    void compare();
  }

  // The period's own bounds unless the filter narrows them.
  function wanted(): FailureFilterDTO {
    const { cause, server, from, to } = filter.value;
    return {
      cause,
      server,
      from: from ? midnight(from) : (insight.value?.from ?? ''),
      to: to ? midnight(to, 1) : (insight.value?.to ?? ''),
    };
  }

  async function failurePage(before: number) {
    const shown = target.value;
    if (!shown || !insight.value || filterInvalid.value) return;
    const ticket = failurePages();
    failuresLoading.value = true;
    failuresProblem.value = null;
    try {
      const page = await client.failures(shown.scope, wanted(), before, FAILURE_PAGE);
      if (!ticket()) return;
      const next = appendPage(before ? failures.value : [], page, FAILURE_PAGE, Infinity);
      failures.value = next.rows;
      failuresEnded.value = next.ended;
    } catch (reason) {
      if (ticket()) failuresProblem.value = shownFailure(reason);
    } finally {
      if (ticket()) failuresLoading.value = false;
    }
  }

  /** The first page again; a refresh keeps the rows shown until it comes. */
  function firstFailures(refresh = false) {
    if (!refresh) {
      failures.value = [];
      failuresEnded.value = false;
    }
    return failurePage(0);
  }

  function moreFailures() {
    if (failuresEnded.value || failuresLoading.value || !failures.value.length) return;
    return failurePage(nextBefore(failures.value));
  }

  function setFilter(next: Partial<FailureFilter>) {
    filter.value = { ...filter.value, ...next };
    if (filterInvalid.value) {
      failurePages.drop();
      failures.value = [];
      failuresLoading.value = false;
      return;
    }
    void firstFailures();
  }

  /** The row's cells: its own, those fetched for it, or none while they are on their way. */
  function cellsOf(monitor: InsightMonitorDTO, index: number): InsightCellDTO[] | null {
    if (insight.value && index < insight.value.strips) return monitor.cells;
    return strips.value.get(monitor.id) ?? null;
  }

  /**
   * Asks for the strips of these rows that are neither held nor on their way; those the answer
   * leaves for later are asked at once again. A failed ask is given up: the rows stay blank until
   * they are scrolled to again.
   */
  async function wantStrips(ids: string[]) {
    const shown = insight.value;
    const scope = target.value?.scope;
    const held = strips.value;
    const wanted = ids.filter((id) => !held.has(id) && !asking.has(id));
    if (!shown || !scope || !wanted.length) return;
    const mine = asking;
    for (const id of wanted) mine.add(id);
    try {
      const answer = await client.strips(scope, shown.from, shown.to, wanted);
      if (insight.value !== shown) return;
      const next = new Map(strips.value);
      for (const strip of answer) next.set(strip.id, strip.cells);
      strips.value = next;
      const rest = wanted.slice(answer.length);
      for (const id of wanted) mine.delete(id);
      if (answer.length && rest.length) void wantStrips(rest);
    } catch {
      for (const id of wanted) mine.delete(id);
    }
  }

  async function loadChain() {
    const shown = target.value;
    const asked = period.value;
    const ticket = chains();
    chainProblem.value = null;
    if (!shown?.chain || !asked) {
      chain.value = null;
      return;
    }
    try {
      const answer = await client.chainInsight(shown.chain, asked);
      if (ticket()) chain.value = answer;
    } catch (reason) {
      if (!ticket()) return;
      chain.value = null;
      chainProblem.value = shownFailure(reason);
    }
  }

  // New checks of the shown targets, in a period that runs until now, refresh the figures: the
  // first at once after a quiet spell, the rest at most every LIVE_REFRESH ms.
  const monitors = useMonitorsStore();
  let live: ReturnType<typeof setTimeout> | null = null;
  function stopLive() {
    if (live) clearTimeout(live);
    live = null;
  }
  // The targets of the shown insight, to tell its new checks from the workspace's others.
  const shownTargets = computed(() => new Set(insight.value?.monitors.map((m) => m.id) ?? []));
  function heard() {
    const shown = insight.value;
    const since = takenAt.value;
    if (!target.value || !shown || !since || live || insightLoading.value) return;
    if (choice.value === 'custom' && Date.parse(shown.to) <= Date.now()) return;
    // Only the checks of this pulse: the recent ones of thousands of targets were seen before.
    const targets = shownTargets.value;
    const fresh = monitors.pulseBeats.some((b) => targets.has(b.monitorId) && Date.parse(b.at) > since.getTime());
    if (!fresh) return;
    const wait = Math.max(0, since.getTime() + LIVE_REFRESH - Date.now());
    live = setTimeout(() => {
      live = null;
      void reload(true);
    }, wait);
  }
  watch(() => monitors.pulse, heard);

  // Another monitor or folder chosen in the tree, here or from another page, takes the panel's place.
  const monitoring = useMonitoringStore();
  watch(() => [monitoring.selectedMonitor, monitoring.openedFolder], close);

  registerScopedStore({
    attach(id) {
      if (id === workspace) return;
      workspace = id;
      close();
    },
  });

  return {
    target, choice, customFrom, customTo, period, chosen, insight, insightLoading, problem, takenAt, strips, cellsOf, wantStrips,
    compareMode, compareFrom, compareTo, chosenPrevious, comparison, comparing, compareProblem,
    filter, filterInvalid, failures, failuresEnded, failuresLoading, failuresProblem, chain, chainProblem,
    open, close, reload, choosePeriod, setCompare, setFilter, moreFailures,
  };
});
