// The one chaos store of the window: the traffic's chaos state, the profiles with the one shown
// in the chaos window, the run history and the window's own state. The window, the title-bar
// badge, the mock server header and the inspector all read it.
//
// An answer is used only when no newer request of its kind started meanwhile, and a workspace
// change drops them all. State changes show at once and
// come back to the previous state when the core refuses them.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';

import {
  chaosClient as client,
  OFF_STATE,
  toState,
  type ChaosLimits,
  type ChaosProblem,
  type ChaosProfile,
  type ChaosProfileSummary,
  type ChaosRule,
  type ChaosRun,
  type ChaosState,
  type Saved,
} from '../bridge/clients/chaos';
import type { FileProblemDTO } from '../bridge/clients/mocks';
import { failureOf, failureTitle } from '../bridge/errors';
import { on } from '../bridge/events';
import { throttled } from '../chaos/throttle';
import { registerScopedStore } from '../frame/scoped';
import { latest, type Latest } from '../ruvel/latest';

type Kind = 'load' | 'refresh' | 'profile' | 'state' | 'runs';

export interface DialogTarget {
  profile: string;
  rule?: string;
}

/** A rule for an endpoint asked for while no profile was active yet. */
export interface EndpointMatch {
  method: string;
  host: string;
  path: string;
}

const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
export const byName = (a: { name: string }, b: { name: string }) => collator.compare(a.name, b.name);

export const effectiveRules = (rules: ChaosRule[]) => rules.filter((r) => r.enabled && !r.inert).length;

export const useChaosStore = defineStore('chaos', () => {
  const state = ref<ChaosState>({ ...OFF_STATE });
  const profiles = shallowRef<ChaosProfileSummary[]>([]);
  const profile = shallowRef<ChaosProfile | null>(null);
  const problems = shallowRef<FileProblemDTO[]>([]);
  const limits = shallowRef<ChaosLimits | null>(null);
  const loading = ref(false);
  const loaded = ref(false);
  const dialogOpen = ref(false);
  const dialogTarget = ref<DialogTarget | null>(null);
  const viewedProfile = ref('');
  const runs = shallowRef<ChaosRun[]>([]);
  const runsLoaded = ref(false);
  const runsRequested = ref(false);
  const error = ref('');
  const errorTitle = ref('');
  const pendingMatch = ref<EndpointMatch | null>(null);

  const latestOf: Record<Kind, Latest> = { load: latest(), refresh: latest(), profile: latest(), state: latest(), runs: latest() };
  let workspace: string | null = null;
  let runWatchers = 0;

  const enabled = computed(() => loaded.value && state.value.enabled);
  const activeProfile = computed(() => profiles.value.find((p) => p.id === state.value.activeProfileId) ?? null);
  const viewing = computed(() => viewedProfile.value !== '' && viewedProfile.value !== state.value.activeProfileId);
  const viewedProfileId = computed(() => (viewing.value ? viewedProfile.value : state.value.activeProfileId));
  const viewedSummary = computed(() => profiles.value.find((p) => p.id === viewedProfileId.value) ?? null);
  const rules = computed(() => profile.value?.rules ?? []);
  const hasActiveRules = computed(() => (activeProfile.value?.enabledRuleCount ?? 0) > 0);
  const viewedHasActiveRules = computed(() => (viewedSummary.value?.enabledRuleCount ?? 0) > 0);
  const canEnable = computed(() => activeProfile.value !== null);
  const run = computed(() => (enabled.value ? state.value.run : null));

  function record(reason: unknown) {
    const failure = failureOf(reason);
    error.value = failure.message;
    errorTitle.value = failureTitle(failure);
  }

  function dismissError() {
    error.value = '';
    errorTitle.value = '';
  }

  function attach(id: string) {
    if (id === workspace) return;
    workspace = id;
    for (const kind of Object.values(latestOf)) kind.drop();
    // Moves queued for the old workspace are dropped with it.
    moves = null;
    state.value = { ...OFF_STATE };
    profiles.value = [];
    profile.value = null;
    problems.value = [];
    loading.value = false;
    loaded.value = false;
    dialogOpen.value = false;
    dialogTarget.value = null;
    viewedProfile.value = '';
    runs.value = [];
    runsLoaded.value = false;
    runsRequested.value = false;
    pendingMatch.value = null;
    dismissError();
  }

  async function loadProfile() {
    const id = viewedProfileId.value;
    const current = latestOf.profile();
    if (!id) {
      profile.value = null;
      return;
    }
    try {
      const p = await client.profile(id);
      if (current()) profile.value = p;
    } catch (reason) {
      if (current()) record(reason);
    }
  }

  async function load() {
    const current = latestOf.load();
    loading.value = true;
    try {
      const [s, list, files, known] = await Promise.all([
        client.state(),
        client.profiles(),
        client.problems(),
        limits.value ? Promise.resolve(limits.value) : client.limits(),
      ]);
      if (!current()) return;
      state.value = s;
      profiles.value = [...list].sort(byName);
      problems.value = files;
      limits.value = known;
      loaded.value = true;
    } catch (reason) {
      if (current()) record(reason);
      return;
    } finally {
      if (current()) loading.value = false;
    }
    await loadProfile();
  }

  async function refresh() {
    const current = latestOf.refresh();
    try {
      const [list, files] = await Promise.all([client.profiles(), client.problems()]);
      if (!current()) return;
      profiles.value = [...list].sort(byName);
      problems.value = files;
    } catch (reason) {
      if (current()) record(reason);
      return;
    }
    if (!moves) await loadProfile();
  }

  async function view(id: string | null) {
    viewedProfile.value = id ?? '';
    await loadProfile();
  }

  /** Shows `next` at once, then takes the core's answer; a refusal brings the old state back. */
  async function changeState(next: ChaosState | null, work: () => Promise<ChaosState>): Promise<boolean> {
    dismissError();
    const before = state.value;
    const viewedBefore = viewedProfile.value;
    const profileBefore = state.value.activeProfileId;
    if (next) state.value = next;
    const current = latestOf.state();
    try {
      const answer = await work();
      if (current()) state.value = answer;
      if (answer.activeProfileId !== profileBefore && current()) await loadProfile();
      return true;
    } catch (reason) {
      if (current()) {
        state.value = before;
        viewedProfile.value = viewedBefore;
        record(reason);
      }
      return false;
    }
  }

  const setEnabled = (on: boolean) =>
    changeState({ ...state.value, enabled: on, run: on ? state.value.run : null }, () => client.setEnabled(on));

  function setActive(id: string) {
    const name = profiles.value.find((p) => p.id === id)?.name ?? '';
    const next: ChaosState = {
      enabled: id !== '' && state.value.enabled,
      activeProfileId: id,
      activeProfileName: name,
      run: id ? state.value.run : null,
    };
    return changeState(next, () => client.setActive(id));
  }

  const restartRun = () => changeState(null, () => client.restartRun());
  const replay = (r: Pick<ChaosRun, 'source' | 'seed' | 'profileId'>) => changeState(null, () => client.replay(r.source, r.seed, r.profileId));

  /** Replays a typed code with the shown profile; a code the core can't read comes back as a problem. */
  async function replayCode(code: string): Promise<ChaosProblem | null | false> {
    let problem: ChaosProblem | null = null;
    const ok = await changeState(null, async () => {
      const answer: Saved<ChaosState> = await client.replayCode(code, viewedProfileId.value);
      if (answer.problem) {
        problem = answer.problem;
        return state.value;
      }
      return answer.value;
    });
    return ok ? problem : false;
  }

  async function refreshState() {
    const current = latestOf.state();
    try {
      const s = await client.state();
      if (current()) state.value = s;
    } catch (reason) {
      if (current()) record(reason);
    }
  }

  async function loadRuns() {
    const current = latestOf.runs();
    try {
      const list = await client.runs();
      if (!current()) return;
      runs.value = list;
      runsLoaded.value = true;
    } catch (reason) {
      if (current()) record(reason);
    }
  }

  function watchRuns(): () => void {
    runWatchers++;
    void loadRuns();
    let stopped = false;
    return () => {
      if (stopped) return;
      stopped = true;
      runWatchers--;
    };
  }

  function putSummary(summary: ChaosProfileSummary) {
    profiles.value = [...profiles.value.filter((p) => p.id !== summary.id), summary].sort(byName);
  }

  /** Recounts the shown profile's summary from its rules. */
  function recount(p: ChaosProfile) {
    const old = profiles.value.find((s) => s.id === p.id);
    if (old) putSummary({ ...old, ruleCount: p.rules.length, enabledRuleCount: effectiveRules(p.rules) });
  }

  function putRules(p: ChaosProfile, list: ChaosRule[]) {
    const next = { ...p, rules: list };
    if (profile.value?.id === p.id) profile.value = next;
    recount(next);
  }

  async function guard<T>(work: () => Promise<T>): Promise<T | undefined> {
    dismissError();
    const current = latestOf.load.peek();
    try {
      const value = await work();
      return current() ? value : undefined;
    } catch (reason) {
      if (current()) record(reason);
      return undefined;
    }
  }

  async function create(name: string): Promise<Saved<ChaosProfileSummary> | undefined> {
    const answer = await guard(() => client.create(name));
    if (answer?.value) putSummary(answer.value);
    return answer;
  }

  async function rename(id: string, name: string): Promise<Saved<ChaosProfileSummary> | undefined> {
    const answer = await guard(() => client.rename(id, name));
    if (answer?.value) {
      const summary = answer.value;
      putSummary(summary);
      if (profile.value?.id === id) profile.value = { ...profile.value, name: summary.name };
      if (state.value.activeProfileId === id) state.value = { ...state.value, activeProfileName: summary.name };
    }
    return answer;
  }

  async function duplicate(id: string): Promise<ChaosProfileSummary | undefined> {
    const answer = await guard(() => client.duplicate(id));
    if (answer?.value) putSummary(answer.value);
    return answer?.value ?? undefined;
  }

  async function remove(id: string): Promise<boolean> {
    const done = await guard(async () => {
      await client.remove(id);
      return true;
    });
    if (!done) return false;
    profiles.value = profiles.value.filter((p) => p.id !== id);
    if (state.value.activeProfileId === id) state.value = { ...OFF_STATE };
    if (viewedProfile.value === id) viewedProfile.value = '';
    if (profile.value?.id === id) await loadProfile();
    return true;
  }

  const newRule = () => guard(() => client.newRule());

  async function saveRule(rule: ChaosRule, profileId = viewedProfileId.value): Promise<Saved<ChaosRule> | undefined> {
    const answer = await guard(() => client.saveRule(profileId, rule));
    const p = profile.value;
    if (answer?.value && p && p.id === profileId) {
      const savedRule = answer.value;
      const at = p.rules.findIndex((r) => r.id === savedRule.id);
      putRules(p, at >= 0 ? p.rules.map((r, i) => (i === at ? savedRule : r)) : [...p.rules, savedRule]);
    }
    return answer;
  }

  async function setRuleEnabled(ruleId: string, on: boolean): Promise<boolean> {
    const p = profile.value;
    if (!p) return false;
    const flip = (list: ChaosRule[], value: boolean) => list.map((r) => (r.id === ruleId ? { ...r, enabled: value } : r));
    putRules(p, flip(p.rules, on));
    const answer = await guard(() => client.setRuleEnabled(p.id, ruleId, on));
    const now = profile.value;
    if (!now || now.id !== p.id) return !!answer;
    if (answer) putRules(now, now.rules.map((r) => (r.id === ruleId ? answer : r)));
    else putRules(now, flip(now.rules, !on));
    return !!answer;
  }

  // Moves run one after another; `confirmed` is the last order the core gave back.
  let moves: { profile: string; confirmed: ChaosRule[]; tail: Promise<void>; outstanding: number; failed: boolean } | null = null;

  function moveRule(ruleId: string, index: number): Promise<boolean> {
    const p = profile.value;
    if (!p) return Promise.resolve(false);
    const from = p.rules.findIndex((r) => r.id === ruleId);
    if (from < 0) return Promise.resolve(false);
    const to = Math.max(0, Math.min(index, p.rules.length - 1));
    if (to === from) return Promise.resolve(true);
    const next = [...p.rules];
    next.splice(to, 0, ...next.splice(from, 1));
    if (!moves || moves.profile !== p.id) moves = { profile: p.id, confirmed: p.rules, tail: Promise.resolve(), outstanding: 0, failed: false };
    const chain = moves;
    putRules(p, next);
    chain.outstanding++;
    dismissError();
    const current = latestOf.load.peek();
    let ok = false;
    const step = chain.tail.then(async () => {
      if (chain.failed || moves !== chain) return;
      try {
        const answer = await client.moveRule(chain.profile, ruleId, to);
        if (moves !== chain || !current()) return;
        chain.confirmed = answer.rules;
        ok = true;
        if (chain.outstanding === 1 && profile.value?.id === chain.profile) {
          profile.value = answer;
          recount(answer);
        }
      } catch (reason) {
        if (moves !== chain || !current()) return;
        chain.failed = true;
        record(reason);
        const now = profile.value;
        if (now && now.id === chain.profile) putRules(now, chain.confirmed);
      }
    });
    chain.tail = step.finally(() => {
      chain.outstanding--;
      if (chain.outstanding === 0 && moves === chain) moves = null;
    });
    return chain.tail.then(() => ok);
  }

  async function removeRule(ruleId: string): Promise<boolean> {
    const p = profile.value;
    if (!p) return false;
    const done = await guard(async () => {
      await client.removeRule(p.id, ruleId);
      return true;
    });
    const now = profile.value;
    if (done && now && now.id === p.id) putRules(now, now.rules.filter((r) => r.id !== ruleId));
    return !!done;
  }

  function openDialog(target: DialogTarget | null = null) {
    dialogTarget.value = target;
    dialogOpen.value = true;
    if (target && target.profile !== state.value.activeProfileId) void view(target.profile);
    else if (viewedProfile.value) void view(null);
  }

  function openRuns(target: DialogTarget | null = null) {
    openDialog(target);
    runsRequested.value = true;
  }

  function closeDialog() {
    dialogOpen.value = false;
    dialogTarget.value = null;
    runsRequested.value = false;
    pendingMatch.value = null;
    if (viewedProfile.value) void view(null);
  }

  const stateWhileRun = throttled(() => void refreshState());
  const runsWhileWatched = throttled(() => void loadRuns());

  function subscribe(): () => void {
    const stops = [
      on('chaos:state-changed', (data) => {
        latestOf.state.drop();
        state.value = toState(data);
      }),
      on('chaos:profiles-changed', () => void refresh()),
      on('chaos:runs-changed', () => {
        if (runWatchers > 0) void loadRuns();
        else runsLoaded.value = false;
      }),
      on('proxy:exchanges', () => {
        if (run.value) stateWhileRun();
        if (runWatchers > 0) runsWhileWatched();
      }),
      on('mock-server:hits', () => {
        if (runWatchers > 0) runsWhileWatched();
      }),
    ];
    return () => {
      stops.forEach((stop) => stop());
      stateWhileRun.cancel();
      runsWhileWatched.cancel();
    };
  }

  registerScopedStore({ attach, load: () => void load() });

  return {
    state, profiles, profile, problems, limits, loading, loaded, dialogOpen, dialogTarget, viewedProfile,
    runs, runsLoaded, runsRequested, error, errorTitle, pendingMatch,
    enabled, activeProfile, viewing, viewedProfileId, viewedSummary, rules, hasActiveRules, viewedHasActiveRules, canEnable, run,
    attach, load, refresh, view, setEnabled, setActive, restartRun, refreshState, loadRuns, watchRuns, replay, replayCode, openRuns,
    create, rename, duplicate, remove, newRule, saveRule, setRuleEnabled, moveRule, removeRule, openDialog, closeDialog,
    dismissError, subscribe, record,
  };
});
