// Chain tabs of the requests page: each open chain with what the core resolved of it. The tab
// strip of the "api-client" store orders them; this store holds their content.

import { defineStore } from 'pinia';
import { ref } from 'vue';

import { chainsClient, type ChainViewDTO } from '../bridge/clients/chains';
import { failureOf, failureTitle } from '../bridge/errors';
import { registerScopedStore } from '../frame/scoped';
import { useApiClientStore } from './api-client';

export interface ChainTab {
  key: string;
  id: string;
  name: string;
  view: ChainViewDTO | null;
  loading: boolean;
  error: string;
  errorTitle: string;
}

export const chainTabKey = (id: string) => `chain:${id}`;

export const useChainsStore = defineStore('chains', () => {
  const client = useApiClientStore();
  const tabs = ref<Record<string, ChainTab>>({});
  let attachments = 0;
  let workspaceId = '';

  function attach(id: string) {
    if (id === workspaceId) return;
    workspaceId = id;
    attachments++;
    tabs.value = {};
  }

  /** The tab of a strip key, while the strip still holds it. */
  function tabOf(key: string | null): ChainTab | null {
    if (!key || !client.chainTabs.some((t) => t.key === key)) return null;
    return tabs.value[key] ?? null;
  }

  async function load(key: string) {
    const tab = tabs.value[key];
    if (!tab) return;
    const at = attachments;
    tab.loading = true;
    try {
      const view = await chainsClient.get(tab.id);
      if (at !== attachments || !tabs.value[key]) return;
      tabs.value[key] = { ...tabs.value[key]!, view, name: view.chain.name, loading: false, error: '', errorTitle: '' };
    } catch (reason) {
      if (at !== attachments || !tabs.value[key]) return;
      const failure = failureOf(reason);
      tabs.value[key] = { ...tabs.value[key]!, loading: false, error: failure.message, errorTitle: failureTitle(failure) };
    }
  }

  /** Opens a chain in its tab (one per chain), making it the active tab. */
  function openChain(id: string, name: string) {
    const key = chainTabKey(id);
    // A tab closed before is read afresh: its chain may have changed meanwhile.
    if (!client.chainTabs.some((t) => t.key === key)) {
      client.chainTabs.push({ key });
      client.order.push(key);
      tabs.value[key] = { key, id, name, view: null, loading: false, error: '', errorTitle: '' };
      void load(key);
    }
    client.activate(key);
  }

  /** Creates a chain in a folder and opens it; gives the problem's message when it is refused. */
  async function create(folder: string, name: string): Promise<string> {
    const at = attachments;
    const answer = await chainsClient.create(folder, name);
    if (at !== attachments) return '';
    if (answer.problem) return answer.problem.message;
    if (answer.chain) openChain(answer.chain.id, answer.chain.name);
    return '';
  }

  registerScopedStore({ attach });

  return { tabs, tabOf, attach, load, openChain, create };
});
