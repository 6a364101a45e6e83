// Changes to rows the user makes or the core announces: bookmarks (shown at once, rolled back on
// failure), deletion, pruning, and the contract drift and embedded-JSON marks.

import { trafficClient } from '../../bridge/clients/traffic';
import type { ContractChanged } from '../../bridge/events';
import { failureOf } from '../../bridge/errors';
import { useBreakpointsStore } from '../../stores/breakpoints';
import { MARK_DELAY } from './traffic-limits';
import type { LiveList } from './traffic-live-list';
import type { Selection } from './traffic-selection';
import type { Row, TrafficState } from './traffic-state';

export function createRowEdits(s: TrafficState, selection: Selection, live: LiveList) {
  // Rows held at a breakpoint are not deleted while they wait.
  const breakpoints = useBreakpointsStore();
  function recolour(ids: ReadonlySet<string>, colour: (row: Row) => string | undefined) {
    const map = (list: Row[]) => {
      let changed = false;
      const out = list.map((r) => {
        if (!ids.has(r.id)) return r;
        const c = colour(r);
        if (c === undefined || c === r.bookmark) return r;
        changed = true;
        return { ...r, bookmark: c };
      });
      return changed ? out : list;
    };
    s.rows.value = map(s.rows.value);
    s.historyRows.value = map(s.historyRows.value);
    s.buffer.value = map(s.buffer.value);
    const d = selection.detail.value;
    if (d && ids.has(d.summary.id)) {
      const c = colour(d.summary);
      if (c !== undefined && c !== d.summary.bookmark) selection.detail.value = { ...d, summary: { ...d.summary, bookmark: c } };
    }
  }

  async function setBookmark(ids: string[], colour: string) {
    const before = new Map<string, string>();
    for (const id of ids) {
      const row = s.find(id);
      if (row && row.bookmark !== colour) before.set(id, row.bookmark);
    }
    const changing = new Set(before.keys());
    if (!changing.size) return;
    if (s.filters.value.bookmarks.length) s.keptBookmarks.value = new Set([...s.keptBookmarks.value, ...changing]);
    recolour(changing, () => colour);
    try {
      const list = [...changing];
      if (list.length === 1) await trafficClient.setBookmark(list[0]!, colour);
      else await trafficClient.setBookmarkMany(list, colour);
    } catch (reason) {
      // Only s.rows that still show the new colour go back; a s.later choice stays.
      recolour(changing, (r) => (r.bookmark === colour ? before.get(r.id) : undefined));
      s.fail(reason);
    }
  }

  function deletable(row: Row): boolean {
    return row.state !== 'pending' && !breakpoints.heldExchanges.has(row.id);
  }

  async function remove(ids: string[]) {
    const list = ids.filter((id) => {
      const row = s.find(id);
      return !row || deletable(row);
    });
    if (!list.length) return;
    try {
      if (list.length === 1) await trafficClient.delete(list[0]!);
      else await trafficClient.deleteMany(list);
    } catch (reason) {
      if (failureOf(reason).code !== 'exchange-not-found') {
        s.fail(reason);
        return;
      }
    }
    const gone = new Set(list);
    if (selection.selectedId.value && gone.has(selection.selectedId.value)) {
      const order = live.shown.value;
      const at = order.findIndex((r) => r.id === selection.selectedId.value);
      const next = order.slice(at + 1).find((r) => !gone.has(r.id)) ?? order.slice(0, Math.max(0, at)).reverse().find((r) => !gone.has(r.id));
      if (next) void selection.select(next.id);
      else selection.clearSelection();
    }
    const keep = (l: Row[]) => l.filter((r) => !gone.has(r.id));
    const liveGone = s.rows.value.length - keep(s.rows.value).length + s.buffer.value.length - keep(s.buffer.value).length;
    const historyGone = s.historyRows.value.length - keep(s.historyRows.value).length;
    s.rows.value = keep(s.rows.value);
    s.buffer.value = keep(s.buffer.value);
    s.historyRows.value = keep(s.historyRows.value);
    s.total.value = Math.max(0, s.total.value - liveGone);
    s.historyTotal.value = Math.max(0, s.historyTotal.value - historyGone);
    selection.selectedIds.value = new Set([...selection.selectedIds.value].filter((id) => !gone.has(id)));
    s.treeReloads.value++;
  }

  async function onPruned(event: { through: number; count: number }) {
    if (!(event.through > s.prunedThrough.value)) return;
    s.prunedThrough.value = event.through;
    const through = event.through;
    const stays = (r: Row) => r.bookmark !== '' || r.sequence > through;
    const droppedLive = s.rows.value.filter((r) => !stays(r)).length + s.buffer.value.filter((r) => !stays(r)).length;
    s.rows.value = s.rows.value.filter(stays);
    s.buffer.value = s.buffer.value.filter(stays);
    s.historyRows.value = s.historyRows.value.filter(stays);
    if (selection.selectedId.value && !s.find(selection.selectedId.value)) selection.clearSelection();
    const generation = s.generations.list;
    try {
      if (s.boundary.value > 0) {
        const page = await trafficClient.list(live.historyQuery({ limit: 1 }));
        if (generation === s.generations.list) s.historyTotal.value = page.total;
      }
      const count =
        live.filtered.value || s.boundary.value > 0 ? (await trafficClient.list(live.liveQuery({ limit: 1 }))).total : await trafficClient.count();
      if (generation === s.generations.list) s.total.value = count;
    } catch {
      if (generation === s.generations.list) s.total.value = Math.max(0, s.total.value - droppedLive);
    }
    s.treeReloads.value++;
  }

  function onContractChanged(event: ContractChanged) {
    const marks = new Map<string, Partial<Row>>();
    const add = (id: string, value: Partial<Row>) => marks.set(id, { ...marks.get(id), ...value });
    for (const e of event.exchanges ?? []) {
      // A count of 0 clears the mark: the change was accepted or undone away.
      const value = e.drift > 0 ? { drift: e.drift, driftEventId: e.eventId, driftPaths: e.paths ?? [] } : { drift: 0, driftEventId: 0, driftPaths: [] };
      s.overrides.set(e.id, { ...s.overrides.get(e.id), drift: value });
      add(e.id, value);
    }
    for (const e of event.embeddedJson ?? []) {
      const value = { embeddedJson: e.paths ?? [], embeddedJsonTotal: e.total };
      s.overrides.set(e.id, { ...s.overrides.get(e.id), embedded: value });
      add(e.id, value);
    }
    if (event.contracts?.length) s.treeReloads.value++;
    if (!marks.size) return;
    const apply = (l: Row[]) => l.map((r) => (marks.has(r.id) ? { ...r, ...marks.get(r.id) } : r));
    const f = s.filters.value;
    if (['drift', 'embedded-json'].some((m) => f.marks.includes(m as never) || f.hiddenMarks.includes(m as never))) {
      const held = [...marks.keys()].filter((id) => s.find(id));
      s.keptMarks.value = new Set([...s.keptMarks.value, ...held]);
      // Rows the filter hid when they arrived may match now.
      if (held.length < marks.size) s.later('marks', MARK_DELAY, () => void live.refreshMarks());
    }
    s.rows.value = apply(s.rows.value);
    s.buffer.value = apply(s.buffer.value);
    s.historyRows.value = apply(s.historyRows.value);
    // The inspector's marks and model follow the shown exchange's new marks.
    const shown = selection.detail.value;
    if (shown && marks.has(shown.summary.id)) selection.detail.value = { ...shown, summary: { ...shown.summary, ...marks.get(shown.summary.id) } };
    s.treeReloads.value++;
  }

  return { setBookmark, remove, deletable, onPruned, onContractChanged };
}
