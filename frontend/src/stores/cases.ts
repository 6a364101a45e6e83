// The cases of the attached workspace: the list, the active case and its overrides, and the case
// chosen as the mocks page's context with its overrides and the override being edited.

import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

import { shownFailure } from '../bridge/errors';
import { casesClient, type CaseDTO, type CaseSaveDTO, type OverrideDTO } from '../bridge/clients/mocks';
import { on } from '../bridge/events';
import { onFilesChanged } from '../frame/reloads';
import { registerScopedStore } from '../frame/scoped';
import { clone, forEditor, keptHeaders, sameOverride, sortCases } from '../mocks/draft';
import type { StoreError } from './mocks';
import { useWorkspaceStore } from './workspace';
import { latest } from '../ruvel/latest';

export const useCasesStore = defineStore('cases', () => {
  const workspace = useWorkspaceStore();
  const cases = ref<CaseDTO[]>([]);
  const activeId = ref('');
  const activeOverrides = ref(new Map<string, OverrideDTO>());
  const context = ref('');
  const overrides = ref(new Map<string, OverrideDTO>());
  const overridesLoaded = ref(false);
  const chosen = ref('');
  const draft = ref<OverrideDTO | null>(null);
  const saved = ref<OverrideDTO | null>(null);
  const error = ref<StoreError | null>(null);
  const message = ref('');
  const loaded = ref(false);

  let workspaceId = '';
  // The page was opened once: a workspace attached later loads at once.
  let used = false;
  const listLoads = latest();
  const activeLoads = latest();
  const contextLoads = latest();

  const sorted = computed(() => sortCases(cases.value));
  const current = computed(() => cases.value.find((c) => c.id === context.value) ?? null);
  const active = computed(() => cases.value.find((c) => c.id === activeId.value) ?? null);
  const dirty = computed(() => !!draft.value && !!saved.value && !sameOverride(draft.value, saved.value));

  function fail(reason: unknown) {
    error.value = shownFailure(reason);
  }

  function attach(id: string) {
    if (id === workspaceId) return;
    workspaceId = id;
    listLoads.drop();
    activeLoads.drop();
    contextLoads.drop();
    cases.value = [];
    activeId.value = '';
    activeOverrides.value = new Map();
    context.value = '';
    overrides.value = new Map();
    overridesLoaded.value = false;
    chosen.value = '';
    draft.value = null;
    saved.value = null;
    error.value = null;
    message.value = '';
    loaded.value = false;
  }

  const byMock = (list: OverrideDTO[]) => new Map(list.map((o) => [o.mockId, o]));

  async function loadList() {
    const started = listLoads();
    const scope = workspaceId;
    try {
      const next = await casesClient.list();
      if (!started() || scope !== workspaceId) return;
      cases.value = next;
      loaded.value = true;
      if (context.value && !next.some((c) => c.id === context.value)) setContext('');
    } catch (reason) {
      if (started() && scope === workspaceId) fail(reason);
    }
  }

  async function loadActive(id?: string) {
    const started = activeLoads();
    const scope = workspaceId;
    try {
      const next = id ?? (await casesClient.active());
      if (!started() || scope !== workspaceId) return;
      activeId.value = next;
      const list = next ? await casesClient.overrides(next) : [];
      if (started() && scope === workspaceId) activeOverrides.value = byMock(list);
    } catch (reason) {
      if (started() && scope === workspaceId) fail(reason);
    }
  }

  async function loadContext() {
    const started = contextLoads();
    const scope = workspaceId;
    const id = context.value;
    if (!id) {
      overrides.value = new Map();
      overridesLoaded.value = false;
      return;
    }
    try {
      const list = await casesClient.overrides(id);
      if (!started() || scope !== workspaceId || id !== context.value) return;
      overrides.value = byMock(list);
      overridesLoaded.value = true;
      // An untouched override follows what is stored.
      if (chosen.value && !dirty.value) putOverride(overrides.value.get(chosen.value) ?? null);
    } catch (reason) {
      if (started() && scope === workspaceId) fail(reason);
    }
  }

  async function load() {
    used = true;
    await Promise.all([loadList(), loadActive(), loadContext()]);
  }

  function putOverride(item: OverrideDTO | null) {
    draft.value = item ? forEditor(item) : null;
    saved.value = draft.value ? clone(draft.value) : null;
  }

  function setContext(id: string) {
    context.value = id;
    chosen.value = '';
    putOverride(null);
    overrides.value = new Map();
    overridesLoaded.value = false;
    message.value = '';
    void loadContext();
  }

  function choose(mockId: string) {
    chosen.value = mockId;
    putOverride(overrides.value.get(mockId) ?? null);
  }

  const caseId = () => context.value;

  async function guarded<T>(work: () => Promise<T>): Promise<T | undefined> {
    const scope = workspaceId;
    try {
      const out = await work();
      return scope === workspaceId ? out : undefined;
    } catch (reason) {
      if (scope === workspaceId) fail(reason);
      return undefined;
    }
  }

  /** Creates a case from mocks or names a problem; the new case becomes the context. */
  async function create(name: string, mockIds: string[]): Promise<CaseSaveDTO | undefined> {
    const result = await guarded(() => casesClient.create(name, mockIds));
    if (result?.case) {
      await loadList();
      setContext(result.case.id);
      if (mockIds.length === 1) chosen.value = mockIds[0]!;
    }
    return result;
  }

  async function addTo(caseId: string, mockIds: string[]): Promise<CaseDTO | undefined> {
    const result = await guarded(() => casesClient.addOverrides(caseId, mockIds));
    if (result) {
      await loadList();
      if (context.value !== caseId) setContext(caseId);
      await loadContext();
      if (mockIds.length === 1) choose(mockIds[0]!);
      if (caseId === activeId.value) void loadActive(caseId);
    }
    return result;
  }

  async function rename(name: string): Promise<CaseSaveDTO | undefined> {
    const id = caseId();
    const result = await guarded(() => casesClient.rename(id, name));
    if (result?.case) await loadList();
    return result;
  }

  async function duplicate() {
    const copy = await guarded(() => casesClient.duplicate(caseId()));
    if (copy) {
      await loadList();
      setContext(copy.id);
    }
  }

  async function remove() {
    const id = caseId();
    if ((await guarded(async () => (await casesClient.remove(id), true))) === true) {
      setContext('');
      await loadList();
    }
  }

  async function setActive(id: string) {
    const next = await guarded(() => casesClient.setActive(id));
    if (next !== undefined) await loadActive(next);
  }

  async function saveOverride(): Promise<boolean> {
    const d = draft.value;
    const id = caseId();
    if (!d || !id) return false;
    const outgoing = clone(d);
    outgoing.headers = keptHeaders(outgoing.headers);
    const stored = await guarded(() => casesClient.saveOverride(id, outgoing));
    if (!stored) return false;
    overrides.value = new Map(overrides.value).set(stored.mockId, stored);
    if (draft.value?.mockId === stored.mockId) putOverride(stored);
    return true;
  }

  async function setOverrideEnabled(enabled: boolean) {
    const d = draft.value;
    const id = caseId();
    if (!d) return;
    const stored = await guarded(() => casesClient.setOverrideEnabled(id, d.mockId, enabled));
    if (!stored) return;
    overrides.value = new Map(overrides.value).set(stored.mockId, stored);
    if (draft.value?.mockId === stored.mockId) {
      draft.value.enabled = stored.enabled;
      if (saved.value) saved.value.enabled = stored.enabled;
    }
  }

  async function resetOverride() {
    const d = draft.value;
    const id = caseId();
    if (!d) return;
    if ((await guarded(async () => (await casesClient.removeOverride(id, d.mockId), true))) === true) {
      const next = new Map(overrides.value);
      next.delete(d.mockId);
      overrides.value = next;
      putOverride(null);
    }
  }

  function revertOverride() {
    if (saved.value) draft.value = clone(saved.value);
  }

  attach(workspace.current?.id ?? '');
  registerScopedStore({ attach, load: () => used && void load() });
  on('cases:changed', () => {
    if (!loaded.value) return;
    void loadList();
    void loadContext();
  });
  on('cases:active-changed', (data) => {
    if (loaded.value) void loadActive(typeof data?.id === 'string' ? data.id : '');
  });
  onFilesChanged('cases', () => {
    if (!loaded.value) return;
    void loadList();
    void loadContext();
  });

  return {
    cases, sorted, activeId, active, activeOverrides, context, current, overrides, overridesLoaded, chosen, draft, saved,
    dirty, error, message, loaded,
    attach, load, loadList, loadActive, loadContext, setContext, choose, create, addTo, rename, duplicate, remove, setActive,
    saveOverride, setOverrideEnabled, resetOverride, revertOverride,
    dismissError: () => (error.value = null),
  };
});
