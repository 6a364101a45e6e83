// The pure rules of the monitoring page: the targets and shown state of a monitor, stand letters,
// the tree search and the merging of live updates into what the page holds. Beats are always
// looked up by target and id together: ids of different targets may repeat.

import type { BeatDTO, MonitorNodeDTO, MonitorStateDTO } from '../bridge/clients/monitoring';

export const RECENT_LIMIT = 40;
export const TIMELINE_LIMIT = 60;
export const BEATS_LIMIT = 1000;
export const PAGE_SIZE = 50;
export const STRIP_SIZE = 30;

export const STATUS_RANK: Record<string, number> = { paused: 0, unknown: 1, up: 2, degraded: 3, unstable: 4, pending: 5, down: 6 };
const rank = (status: string) => STATUS_RANK[status] ?? 1;

export type TargetLabel = 'missing' | 'unchecked' | 'scheduled' | 'manual';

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

export function targetLabel(state: MonitorStateDTO): TargetLabel {
  if (state.environmentMissing) return 'missing';
  if (state.status === 'unknown' && !state.checkedAt && !state.manualAt) return 'unchecked';
  return state.scheduled ? 'scheduled' : 'manual';
}

/** The shortest prefix that tells each name from the others, at most 3 letters, capitalised. */
export function standLetters(names: string[]): string[] {
  const lower = names.map((n) => n.trim().toLowerCase());
  return lower.map((name, i) => {
    let size = 1;
    while (size < 3 && size < name.length && lower.some((other, j) => j !== i && other.startsWith(name.slice(0, size)))) size++;
    const prefix = names[i].trim().slice(0, size);
    return prefix.charAt(0).toUpperCase() + prefix.slice(1);
  });
}

/** How well a monitor matches the search: lower is better, null for no match. */
export function matchRank(node: MonitorNodeDTO, query: string, standNames: string[]): number | null {
  const q = query.trim().toLowerCase();
  if (!q) return 0;
  const fields = [[node.name], [node.url, node.host + node.pathTemplate], [node.chainName], standNames];
  for (let field = 0; field < fields.length; field++) {
    let inside = false;
    for (const value of fields[field]) {
      const text = value.toLowerCase();
      const at = text.indexOf(q);
      if (at < 0) continue;
      if (at === 0 || /[^\p{L}\p{N}]/u.test(text.charAt(at - 1))) return field * 2;
      inside = true;
    }
    if (inside) return field * 2 + 1;
  }
  return null;
}

export function monitorsIn(nodes: MonitorNodeDTO[]): MonitorNodeDTO[] {
  return nodes.flatMap((n) => (n.kind === 'monitor' ? [n] : monitorsIn(n.children)));
}

export const sameBeat = (a: Pick<BeatDTO, 'monitorId' | 'id'>, b: Pick<BeatDTO, 'monitorId' | 'id'>) => a.monitorId === b.monitorId && a.id === b.id;

/** Adds a page of older beats, skipping those already held, within the list's limit. */
export function appendPage(held: BeatDTO[], page: BeatDTO[]): BeatDTO[] {
  const known = new Set(held.map((b) => `${b.monitorId}\u0000${b.id}`));
  const fresh = page.filter((b) => !known.has(`${b.monitorId}\u0000${b.id}`));
  return [...held, ...fresh].slice(0, BEATS_LIMIT);
}

export const exhaustedAfter = (page: BeatDTO[], held: BeatDTO[]) => page.length < PAGE_SIZE || held.length >= BEATS_LIMIT;

const markDropped = (beat: BeatDTO): BeatDTO => ({ ...beat, dropped: true, exchangeId: '' });

/** The live part of the page that an update event changes. */
export interface LiveView {
  states: Record<string, MonitorStateDTO>;
  recent: Record<string, BeatDTO[]>;
  latency: Record<string, number>;
  /** The shown target, or '' with none. */
  target: string;
  changedOnly: boolean;
  beats: BeatDTO[];
  timeline: BeatDTO[];
}

export interface UpdateEffects {
  shownBeats: number;
  beats: number;
}

/**
 * Merges one update in place: states replace by identifier, dropped ids mark the beats of any
 * target, new beats go in front in event order. Dropped ids carry no target, so every held beat
 * with that id is marked.
 */
export function applyUpdate(view: LiveView, states: MonitorStateDTO[], dropped: number[], beats: BeatDTO[]): UpdateEffects {
  // Each table is copied once per update, not once per entry: an update may carry hundreds.
  if (states.some((s) => s.id)) {
    view.states = { ...view.states };
    for (const state of states) if (state.id) view.states[state.id] = state;
  }
  if (dropped.length) {
    const gone = new Set(dropped);
    const mark = (list: BeatDTO[]) => (list.some((b) => gone.has(b.id)) ? list.map((b) => (gone.has(b.id) ? markDropped(b) : b)) : list);
    view.beats = mark(view.beats);
    view.timeline = mark(view.timeline);
    view.recent = Object.fromEntries(Object.entries(view.recent).map(([k, list]) => [k, mark(list)]));
  }
  let shownBeats = 0;
  if (beats.length) {
    view.recent = { ...view.recent };
    view.latency = { ...view.latency };
  }
  for (const beat of beats) {
    const target = beat.monitorId;
    view.recent[target] = [beat, ...(view.recent[target] ?? [])].slice(0, RECENT_LIMIT);
    if (beat.status === 'up' || beat.status === 'degraded') view.latency[target] = beat.totalMs;
    if (target !== view.target || !view.target) continue;
    shownBeats++;
    view.timeline = [beat, ...view.timeline].slice(0, TIMELINE_LIMIT);
    if (view.changedOnly && !beat.shape) continue;
    if (view.beats.some((b) => sameBeat(b, beat))) continue;
    view.beats = [beat, ...view.beats].slice(0, BEATS_LIMIT);
  }
  return { shownBeats, beats: beats.length };
}

/** After an accepted model every unaccepted change of the target counts as accepted now. */
export function acceptHeld(list: BeatDTO[], target: string, now: string): BeatDTO[] {
  return list.map((b) =>
    b.monitorId === target && b.shape && !b.shape.acceptedAt ? { ...b, shape: { ...b.shape, acceptedAt: now } } : b,
  );
}

/** The strip's cells: the newest beats oldest first, padded at the start with empty cells. */
export function stripCells(timeline: BeatDTO[], size = STRIP_SIZE): (BeatDTO | null)[] {
  const shown = timeline.slice(0, size).reverse();
  return [...Array<null>(size - shown.length).fill(null), ...shown];
}
