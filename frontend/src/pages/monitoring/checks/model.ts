// The page's pure rules for the monitors it shows: target labels, stand letters, the tree search,
// the beat pages of the shown target and the live beats merged into them, accepted models and the
// strip; the paging of beat lists, which the insight's failures share. Beats are always looked up
// by `beatKey`, target and id together: ids of different targets may repeat.

import type { BeatDTO, MonitorNodeDTO, MonitorStateDTO } from '../../../bridge/clients/monitoring';
import { markDropped } from '../../../stores/monitoring-model';

export const TIMELINE_LIMIT = 60;
export const BEATS_LIMIT = 1000;
export const PAGE_SIZE = 50;
export const STRIP_SIZE = 30;

export type TargetLabel = 'missing' | 'unchecked' | 'scheduled' | 'manual';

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

/** A beat's identity in every list of the page. */
export const beatKey = (beat: Pick<BeatDTO, 'monitorId' | 'id'>) => `${beat.monitorId}\u0000${beat.id}`;

/** The `before` of the next page: the last row's id, exactly as it came. */
export const nextBefore = (rows: readonly BeatDTO[]) => (rows.length ? rows[rows.length - 1]!.id : 0);

/**
 * Adds a page of older beats asked `size` at a time, skipping those already held, up to `limit`
 * rows; the list has ended with a shorter page or at the limit.
 */
export function appendPage(held: readonly BeatDTO[], page: readonly BeatDTO[], size = PAGE_SIZE, limit = BEATS_LIMIT): { rows: BeatDTO[]; ended: boolean } {
  const known = new Set(held.map(beatKey));
  const rows = [...held, ...page.filter((b) => !known.has(beatKey(b)) && known.add(beatKey(b)))].slice(0, limit);
  return { rows, ended: page.length < size || rows.length >= limit };
}

/** The beats of the shown target that an update event changes. */
export interface ShownBeats {
  /** The shown target, or '' with none. */
  target: string;
  changedOnly: boolean;
  beats: BeatDTO[];
  timeline: BeatDTO[];
}

/**
 * Merges one update into the shown target's lists in place: dropped ids mark the beats (they carry
 * no target), new beats of the target go in front in event order. Returns how many were the target's.
 */
export function applyShownUpdate(view: ShownBeats, dropped: number[], beats: BeatDTO[]): number {
  if (dropped.length) {
    const gone = new Set(dropped);
    view.beats = markDropped(view.beats, gone);
    view.timeline = markDropped(view.timeline, gone);
  }
  let shownBeats = 0;
  for (const beat of beats) {
    if (beat.monitorId !== view.target || !view.target) continue;
    shownBeats++;
    view.timeline = [beat, ...view.timeline].slice(0, TIMELINE_LIMIT);
    if (view.changedOnly && !beat.shape) continue;
    if (view.beats.some((b) => beatKey(b) === beatKey(beat))) continue;
    view.beats = [beat, ...view.beats].slice(0, BEATS_LIMIT);
  }
  return shownBeats;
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
