import { describe, expect, it, vi } from 'vitest';
import { nextTick, ref } from 'vue';

import type { MonitorNodeDTO, MonitorStateDTO } from '../src/bridge/clients/monitoring';
import { monitoringFocus } from '../src/stores/monitoring-focus';

const monitorNode = (id: string) => ({ kind: 'monitor', id, name: id, children: [] }) as unknown as MonitorNodeDTO;
const folderNode = (path: string, children: MonitorNodeDTO[]) => ({ kind: 'folder', id: '', path, name: path, children }) as unknown as MonitorNodeDTO;
const state = (id: string, monitorId: string, environmentId: string) => ({ id, monitorId, environmentId }) as MonitorStateDTO;

function host() {
  const scope = ref('w1');
  const h = {
    tree: ref<MonitorNodeDTO[]>([]),
    loaded: ref(false),
    states: ref<Record<string, MonitorStateDTO>>({}),
    expanded: ref(new Set<string>(['folder:other'])),
    scope: () => scope.value,
    select: vi.fn(async () => {}),
    showUptime: vi.fn(),
  };
  return { h, scope };
}

describe('focusing a monitor from a notification', () => {
  it('waits for the tree of its own workspace, then opens its folders and selects its stand', async () => {
    const { h, scope } = host();
    const focus = monitoringFocus(h);
    scope.value = 'w0';
    h.loaded.value = true;
    h.tree.value = [monitorNode('orders')];
    focus.focusMonitor({ workspaceId: 'w1', monitorId: 'orders', stand: 'env-b' });
    await nextTick();
    // The tree of the workspace being left holds a monitor of that id too: it is not the one.
    expect(h.select).not.toHaveBeenCalled();

    scope.value = 'w1';
    h.loaded.value = false;
    h.tree.value = [];
    await nextTick();
    h.states.value = { 'orders@env-a': state('orders@env-a', 'orders', 'env-a'), 'orders@env-b': state('orders@env-b', 'orders', 'env-b') };
    h.tree.value = [folderNode('shop', [folderNode('shop/api', [monitorNode('orders')])])];
    h.loaded.value = true;
    await nextTick();
    expect(h.select).toHaveBeenCalledWith('orders', 'orders@env-b');
    expect(h.showUptime).toHaveBeenCalled();
    expect([...h.expanded.value]).toEqual(['folder:other', 'folder:shop', 'folder:shop/api']);

    // Answered once: a later reload does not select it again.
    h.tree.value = [...h.tree.value];
    await nextTick();
    expect(h.select).toHaveBeenCalledTimes(1);
  });

  it('keeps waiting while the tree lacks the monitor, and selects its own target without a stand', async () => {
    const { h } = host();
    const focus = monitoringFocus(h);
    h.loaded.value = true;
    h.tree.value = [monitorNode('billing')];
    focus.focusMonitor({ workspaceId: 'w1', monitorId: 'orders', stand: '' });
    await nextTick();
    expect(h.select).not.toHaveBeenCalled();
    h.states.value = { orders: state('orders', 'orders', '') };
    h.tree.value = [monitorNode('billing'), monitorNode('orders')];
    await nextTick();
    expect(h.select).toHaveBeenCalledWith('orders', 'orders');
  });
});
