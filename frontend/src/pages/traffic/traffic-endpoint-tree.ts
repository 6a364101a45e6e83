// The traffic store's endpoint tree: loads throttled to one per TREE_THROTTLE, the nodes with what
// is open, the selected node (which is a filter of the table) and a reveal waiting for the tree.

import { computed, ref, shallowRef } from 'vue';

import { trafficClient } from '../../bridge/clients/traffic';
import { t } from '../../l10n/catalog';
import { queryOf, type Filters } from './filters';
import { ancestorsOf, buildTree, filtersOf, findNode, flatten, methodId, type EndpointNode, type RevealRequest } from './endpoint-tree';
import type { TrafficState } from './traffic-state';

export const TREE_THROTTLE = 700;

export function createEndpointTree(s: TrafficState, applyFilters: (patch: Partial<Filters>) => void) {
  const nodes = shallowRef<EndpointNode[]>([]);
  const expanded = ref(new Set<string>());
  const firstExpansion = ref(false);
  const selectedNode = ref('');
  const pendingReveal = ref<RevealRequest | null>(null);
  const treeLoaded = ref(false);
  const treeRows = computed(() => flatten(nodes.value, expanded.value));
  let lastLoad = -Infinity;

  async function loadTree() {
    const generation = ++s.generations.tree;
    lastLoad = Date.now();
    const f = s.filters.value;
    const selected = findNode(nodes.value, selectedNode.value);
    // The tree shows the endpoints the other filters leave, not only the selected node's.
    const own = { ...f, host: '', pathTemplate: '', pathExact: false, methods: selected?.kind === 'method' ? [] : f.methods };
    try {
      const rows = await trafficClient.endpoints(queryOf(own, { afterSequence: s.historyOpen.value ? 0 : s.boundary.value }));
      if (generation !== s.generations.tree) return;
      nodes.value = buildTree(rows, t('traffic.tree.no-host'));
      treeLoaded.value = true;
      if (!firstExpansion.value && nodes.value.length > 0) {
        firstExpansion.value = true;
        expanded.value = new Set([...expanded.value, ...nodes.value.map((n) => n.id)]);
      }
      const waiting = pendingReveal.value;
      pendingReveal.value = null;
      if (waiting) reveal(waiting, false);
    } catch (reason) {
      // A failed load keeps the tree as it was.
      if (generation === s.generations.tree) s.fail(reason);
    }
  }

  /** Loads at once when the last load is old enough, else once when it is. */
  function reloadTree() {
    const wait = lastLoad + TREE_THROTTLE - Date.now();
    if (wait <= 0 && !s.timers.has('tree-load')) void loadTree();
    else s.later('tree-load', Math.max(wait, 0), () => void loadTree());
  }

  function toggle(id: string) {
    const next = new Set(expanded.value);
    if (!next.delete(id)) next.add(id);
    expanded.value = next;
  }

  /** Selects a node, or clears the selection when it is the selected one. */
  function selectNode(id: string) {
    const n = id === selectedNode.value ? undefined : findNode(nodes.value, id);
    selectedNode.value = n?.id ?? '';
    applyFilters(filtersOf(n));
  }

  /** Opens an endpoint's ancestors and selects its method node; an endpoint the tree does not
   * hold yet waits for one more load. */
  function reveal(request: RevealRequest, wait = true): boolean {
    const template = request.template.split('?', 1)[0] || '/';
    const id = methodId(request.host, template, request.method);
    const n = findNode(nodes.value, id);
    if (!n) {
      if (wait) pendingReveal.value = request;
      return false;
    }
    expanded.value = new Set([...expanded.value, ...ancestorsOf(id, n.host, n.path)]);
    selectedNode.value = '';
    selectNode(id);
    return true;
  }

  function resetTree() {
    s.generations.tree++;
    s.cancel('tree-load');
    lastLoad = -Infinity;
    nodes.value = [];
    expanded.value = new Set();
    firstExpansion.value = false;
    selectedNode.value = '';
    pendingReveal.value = null;
    treeLoaded.value = false;
  }

  /** Forgets the selected node when the filters no longer name it (the chip was removed). */
  function dropStaleSelection() {
    const n = findNode(nodes.value, selectedNode.value);
    if (!n) return;
    const want = filtersOf(n);
    const f = s.filters.value;
    if (f.host !== want.host || f.pathTemplate !== want.pathTemplate || f.pathExact !== want.pathExact) selectedNode.value = '';
  }

  return {
    nodes, expanded, firstExpansion, selectedNode, pendingReveal, treeLoaded, treeRows,
    loadTree, reloadTree, toggle, selectNode, reveal, resetTree, dropStaleSelection,
  };
}
