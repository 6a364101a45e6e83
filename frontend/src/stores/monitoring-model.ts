// The rules every page shares about the monitors of a workspace: a monitor's targets and shown
// state, the monitors of a tree and the merging of live updates into the tables of states, recent
// beats and latency. Beats are always looked up by target and id together: ids of different
// targets may repeat.

import type { BeatDTO, MonitorNodeDTO, MonitorStateDTO } from '../bridge/clients/monitoring';

export const RECENT_LIMIT = 40;

export const STATUS_RANK: Record<string, number> = { paused: 0, unknown: 1, up: 2, degraded: 3, unstable: 4, pending: 5, down: 6 };
const rank = (status: string) => STATUS_RANK[status] ?? 1;

/** The targets of a monitor: in the order of its stands, else its own, else all by identifier. */
export function targetsOf(monitor: Pick<MonitorNodeDTO, 'id' | 'stands'>, byMonitor: Map<string, MonitorStateDTO[]>): MonitorStateDTO[] {
  const all = byMonitor.get(monitor.id) ?? [];
  if (monitor.stands.length > 0) {
    const byEnvironment = new Map(all.map((s) => [s.environmentId, s]));
    const ordered = monitor.stands.map((e) => byEnvironment.get(e)).filter((s): s is MonitorStateDTO => !!s);
    if (ordered.length) return ordered;
  } else {
    const own = all.filter((s) => s.environmentId === '');
    if (own.length) return own;
  }
  return [...all].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export function groupByMonitor(states: Record<string, MonitorStateDTO>): Map<string, MonitorStateDTO[]> {
  const groups = new Map<string, MonitorStateDTO[]>();
  for (const state of Object.values(states)) {
    const group = groups.get(state.monitorId);
    if (group) group.push(state);
    else groups.set(state.monitorId, [state]);
  }
  return groups;
}

export interface ShownState {
  target: MonitorStateDTO | null;
  status: string;
  checking: boolean;
  standsDiffer: boolean;
}

/** The scheduled target of the highest rank stands for the monitor. */
export function shownState(targets: MonitorStateDTO[], paused: boolean): ShownState {
  const scheduled = targets.filter((t) => t.scheduled);
  const pool = scheduled.length ? scheduled : targets;
  let top: MonitorStateDTO | null = null;
  for (const t of pool) if (!top || rank(t.status) > rank(top.status)) top = t;
  return {
    target: top,
    status: paused ? 'paused' : (top?.status ?? 'unknown'),
    checking: targets.some((t) => t.checking),
    standsDiffer: targets.some((t) => t.standsDiffer),
  };
}

export function defaultTarget(targets: MonitorStateDTO[], shown: ShownState): string {
  if (shown.target && shown.target.status === 'down') return shown.target.id;
  return targets[0]?.id ?? '';
}

export function monitorsIn(nodes: MonitorNodeDTO[]): MonitorNodeDTO[] {
  return nodes.flatMap((n) => (n.kind === 'monitor' ? [n] : monitorsIn(n.children)));
}

/** Marks the held beats whose ids were dropped from the history: their exchanges are gone. */
export function markDropped(list: BeatDTO[], gone: Set<number>): BeatDTO[] {
  return list.some((b) => gone.has(b.id)) ? list.map((b) => (gone.has(b.id) ? { ...b, dropped: true, exchangeId: '' } : b)) : list;
}

/** The tables of every target that an update event changes. */
export interface LiveTables {
  states: Record<string, MonitorStateDTO>;
  recent: Record<string, BeatDTO[]>;
  latency: Record<string, number>;
}

/** One update event's changes. */
export interface LiveUpdate {
  states: MonitorStateDTO[];
  dropped: number[];
  beats: BeatDTO[];
  /** The states are every target of their monitors, planned anew after a catalogue change. */
  planned?: boolean;
}

/**
 * Merges updates in place, in their order: states replace by identifier (a planned update's those
 * of their monitors), dropped ids mark the
 * beats of any target, new beats go in front in event order unless already held. Dropped ids
 * carry no target, so every held beat with that id is marked.
 */
export function applyUpdates(view: LiveTables, updates: LiveUpdate[]) {
  // Each table is copied once for all the updates, not once per entry or per update: a save
  // burst brings an update a save, each of hundreds of entries.
  const copied = new Set<keyof LiveTables>();
  const own = <K extends keyof LiveTables>(table: K): LiveTables[K] => {
    if (!copied.has(table)) {
      view[table] = { ...view[table] };
      copied.add(table);
    }
    return view[table];
  };
  for (const { states, dropped, beats, planned } of updates) {
    if (states.some((s) => s.id)) {
      const table = own('states');
      // A target its monitor no longer has (a stand taken away) goes.
      if (planned) {
        const monitors = new Set(states.map((s) => s.monitorId));
        const kept = new Set(states.map((s) => s.id));
        for (const [id, held] of Object.entries(table)) if (monitors.has(held.monitorId) && !kept.has(id)) delete table[id];
      }
      for (const state of states) if (state.id) table[state.id] = state;
    }
    if (dropped.length) {
      const gone = new Set(dropped);
      const recent = own('recent');
      for (const [key, list] of Object.entries(recent)) recent[key] = markDropped(list, gone);
    }
    if (!beats.length) continue;
    const recent = own('recent');
    const latency = own('latency');
    for (const beat of beats) {
      const target = beat.monitorId;
      const held = recent[target] ?? [];
      // A snapshot taken after the beat was saved already holds it.
      if (!held.some((b) => b.id === beat.id)) recent[target] = [beat, ...held].slice(0, RECENT_LIMIT);
      if (beat.status === 'up' || beat.status === 'degraded') latency[target] = beat.totalMs;
    }
  }
}
