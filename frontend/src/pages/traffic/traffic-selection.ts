// The selected exchange: its detail, kept fresh by updates of its row, and the messages of its
// stream, paged and merged with the live ones.

import { ref, shallowRef } from 'vue';

import { trafficClient, type ExchangeDetailDTO, type ExchangeMessageDTO, type StreamDTO } from '../../bridge/clients/traffic';
import { MESSAGE_PAGE } from './traffic-limits';
import type { Row, TrafficState } from './traffic-state';

export function createSelection(s: TrafficState) {
  const selectedId = ref('');
  const selectedIds = ref(new Set<string>());
  const detail = shallowRef<ExchangeDetailDTO | null>(null);
  const detailLoading = ref(false);
  const messages = shallowRef<ExchangeMessageDTO[]>([]);
  const messagesComplete = ref(true);
  const { generations } = s;

  async function loadDetail(id: string, showLoading = true) {
    const generation = ++generations.detail;
    if (showLoading) detailLoading.value = true;
    try {
      let value = await trafficClient.get(id);
      if (generation !== generations.detail) return;
      // The detail's summary may lack the stream totals the listed row carries.
      const row = s.find(id);
      if (row?.stream && !value.summary.stream) value = { ...value, summary: { ...value.summary, stream: row.stream } };
      // Nor does it carry the contract drift, which the body view marks.
      if (row && row.drift > 0 && !value.summary.driftPaths)
        value = { ...value, summary: { ...value.summary, drift: row.drift, driftEventId: row.driftEventId, driftPaths: row.driftPaths } };
      detail.value = value;
      if (value.summary.stream && showLoading) await loadMessages(id, true);
    } catch (reason) {
      if (generation !== generations.detail) return;
      detail.value = null;
      s.fail(reason);
    } finally {
      if (generation === generations.detail) detailLoading.value = false;
    }
  }

  async function select(id: string) {
    if (selectedId.value === id && detail.value) return;
    selectedId.value = id;
    selectedIds.value = new Set([id]);
    messages.value = [];
    messagesComplete.value = true;
    detail.value = null;
    await loadDetail(id);
  }

  function clearSelection() {
    generations.detail++;
    generations.messages++;
    selectedId.value = '';
    selectedIds.value = new Set();
    detail.value = null;
    detailLoading.value = false;
    messages.value = [];
    messagesComplete.value = true;
  }

  function mergeMessages(more: ExchangeMessageDTO[]) {
    const bySequence = new Map(messages.value.map((m) => [m.sequence, m]));
    for (const m of more) bySequence.set(m.sequence, m);
    messages.value = [...bySequence.values()].sort((a, b) => a.sequence - b.sequence);
  }

  async function loadMessages(id = selectedId.value, first = false) {
    if (!id) return;
    const generation = first ? ++generations.messages : generations.messages;
    const after = first ? 0 : (messages.value[messages.value.length - 1]?.sequence ?? 0);
    try {
      const page = await trafficClient.messages(id, after, MESSAGE_PAGE);
      if (generation !== generations.messages || id !== selectedId.value) return;
      mergeMessages(page);
      messagesComplete.value = page.length < MESSAGE_PAGE;
    } catch (reason) {
      if (generation === generations.messages) s.fail(reason);
    }
  }

  function onMessages(event: { exchangeId: string; messages: ExchangeMessageDTO[] | null }) {
    if (event.exchangeId === selectedId.value) mergeMessages(event.messages ?? []);
  }

  /** The totals of a stream that ended: into its row and, when shown, its detail. */
  function onStream(event: { exchangeId: string; stream: StreamDTO }) {
    const id = event.exchangeId;
    const withTotals = (r: Row) => (r.id === id ? { ...r, stream: event.stream } : r);
    if (s.rows.value.some((r) => r.id === id)) s.rows.value = s.rows.value.map(withTotals);
    if (s.historyRows.value.some((r) => r.id === id)) s.historyRows.value = s.historyRows.value.map(withTotals);
    const shown = detail.value;
    if (shown?.summary.id === id) detail.value = { ...shown, summary: withTotals(shown.summary) };
  }

  return { selectedId, selectedIds, detail, detailLoading, messages, messagesComplete, loadDetail, select, clearSelection, loadMessages, onMessages, onStream };
}

export type Selection = ReturnType<typeof createSelection>;
