// The certificates section of the monitoring page: loading it when it is shown, showing a set a
// notification points at, and opening the editor with a draft or a stored set.

import { shallowRef, watch } from 'vue';

import type { CertSetDTO } from '../../../bridge/clients/cert-checks';
import { useCertCheckStore } from '../../../stores/cert-check';
import { useMonitoringStore } from '../store';

export interface CertEditorSession {
  set: CertSetDTO;
  folder: string;
}

export function useCertsSection() {
  const monitoring = useMonitoringStore();
  const store = useCertCheckStore();
  const editor = shallowRef<CertEditorSession | null>(null);

  watch(
    () => store.pendingShow,
    (id) => {
      if (!id) return;
      store.pendingShow = '';
      monitoring.setSection('certs');
      void store.show(id);
    },
    { immediate: true },
  );
  watch(
    () => monitoring.section,
    (section) => {
      if (section === 'certs' && !store.loaded && !store.loading) void store.load();
    },
    { immediate: true },
  );

  async function create(folder: string) {
    const draft = await store.draft();
    if (draft) editor.value = { set: draft, folder };
  }

  async function edit(id: string) {
    const record = store.set?.id === id ? store.set : await store.get(id);
    if (record) editor.value = { set: record, folder: record.folder };
  }

  return { editor, create, edit };
}
