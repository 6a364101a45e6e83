// The proxy mocks of the attached workspace and the mock being edited: the draft, its saved copy
// and the question asked before unsaved changes are left. Answers for an older call or another
// workspace are dropped: only the latest load of each kind counts.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';

import { shownFailure } from '../bridge/errors';
import { mocksClient, type FileProblemDTO, type MockDTO } from '../bridge/clients/mocks';
import { onFilesChanged, onLanguageChanged } from '../frame/reloads';
import { registerScopedStore } from '../frame/scoped';
import { clone, forEditor, isDirty, keptHeaders } from '../mocks/draft';
import { compareNames, isBlank } from '../mocks/tree';
import { latest } from '../ruvel/latest';
import { useWorkspaceStore } from './workspace';

export type PendingAction =
  | { kind: 'select'; id: string }
  | { kind: 'create' }
  | { kind: 'exchange'; mock: MockDTO; warnings: string[] }
  | { kind: 'duplicate'; id: string }
  | { kind: 'close' }
  | { kind: 'then'; run: () => void };

export type PendingChoice = 'save' | 'discard' | 'cancel';

export interface StoreError {
  title: string;
  message: string;
}

export const byName = (a: MockDTO, b: MockDTO) => compareNames(a.name, b.name);

export const useMocksStore = defineStore('mocks', () => {
  const workspace = useWorkspaceStore();
  // Shallow: thousands of mocks need no deep reactivity, and every change assigns a new list.
  const items = shallowRef<MockDTO[]>([]);
  const loading = ref(false);
  const loaded = ref(false);
  const draft = ref<MockDTO | null>(null);
  const saved = ref<MockDTO | null>(null);
  const isNew = ref(false);
  const warnings = ref<string[]>([]);
  // The draft was just made from an exchange: its box shows until another mock is chosen.
  const fromExchangeShown = ref(false);
  const preview = ref('');
  const problems = ref<FileProblemDTO[]>([]);
  const problemsDismissed = ref(false);
  const collapsed = ref(new Set<string>());
  const switching = ref('');
  const pending = ref<PendingAction | null>(null);
  const saving = ref(false);
  const error = ref<StoreError | null>(null);

  let workspaceId = '';
  // The page was opened once: a workspace attached later loads at once.
  let used = false;
  const lists = latest();
  const problemLoads = latest();
  const previews = latest();

  const dirty = computed(() => isDirty(draft.value, saved.value, isNew.value));

  function fail(reason: unknown) {
    error.value = shownFailure(reason);
  }

  function attach(id: string) {
    if (id === workspaceId) return;
    workspaceId = id;
    lists.drop();
    problemLoads.drop();
    previews.drop();
    items.value = [];
    loaded.value = false;
    loading.value = false;
    draft.value = null;
    saved.value = null;
    isNew.value = false;
    warnings.value = [];
    fromExchangeShown.value = false;
    preview.value = '';
    problems.value = [];
    collapsed.value = new Set();
    switching.value = '';
    pending.value = null;
    error.value = null;
  }

  function sorted(list: MockDTO[]) {
    return [...list].sort(byName);
  }

  async function loadProblems() {
    const started = problemLoads();
    const scope = workspaceId;
    try {
      const next = await mocksClient.problems();
      if (!started() || scope !== workspaceId) return;
      if (JSON.stringify(next) !== JSON.stringify(problems.value)) problemsDismissed.value = false;
      problems.value = next;
    } catch (reason) {
      if (started() && scope === workspaceId) fail(reason);
    }
  }

  async function load() {
    used = true;
    const started = lists();
    const scope = workspaceId;
    loading.value = true;
    void loadProblems();
    try {
      const next = await mocksClient.list();
      if (!started() || scope !== workspaceId) return;
      items.value = sorted(next);
      loaded.value = true;
      // An untouched saved draft follows the list; one whose mock is gone closes.
      if (draft.value && !isNew.value && !dirty.value) {
        const fresh = next.find((m) => m.id === draft.value!.id);
        if (fresh) put(fresh, false, warnings.value, fromExchangeShown.value);
        else close();
      }
    } catch (reason) {
      if (started() && scope === workspaceId) fail(reason);
    } finally {
      if (started()) loading.value = false;
    }
  }

  function replace(mock: MockDTO) {
    const at = items.value.findIndex((m) => m.id === mock.id);
    const next = [...items.value];
    if (at < 0) next.push(mock);
    else next[at] = mock;
    items.value = sorted(next);
  }

  function put(mock: MockDTO, fresh: boolean, notes: string[] = [], made = false) {
    const shown = forEditor(mock);
    fromExchangeShown.value = made;
    draft.value = shown;
    saved.value = fresh ? null : clone(shown);
    isNew.value = fresh;
    warnings.value = notes;
    void loadPreview();
  }

  async function loadPreview() {
    const started = previews();
    preview.value = '';
    const d = draft.value;
    if (!d || isNew.value || d.body.mode !== 'file' || d.body.missing || !d.body.contentType.startsWith('image/')) return;
    try {
      const url = await mocksClient.bodyPreview(d.id);
      if (started() && url.startsWith('data:image/')) preview.value = url;
    } catch {
      // A preview that fails is simply not shown.
    }
  }

  function close() {
    draft.value = null;
    saved.value = null;
    isNew.value = false;
    warnings.value = [];
    fromExchangeShown.value = false;
    preview.value = '';
  }

  async function run(action: PendingAction) {
    switch (action.kind) {
      case 'select': {
        const mock = items.value.find((m) => m.id === action.id);
        if (mock) put(mock, false);
        break;
      }
      case 'create':
        try {
          put(await mocksClient.create(), true);
        } catch (reason) {
          fail(reason);
        }
        break;
      case 'exchange':
        replace(action.mock);
        put(action.mock, false, action.warnings, true);
        break;
      case 'duplicate':
        try {
          const copy = await mocksClient.duplicate(action.id);
          replace(copy);
          put(copy, false);
        } catch (reason) {
          fail(reason);
        }
        break;
      case 'close':
        close();
        break;
      case 'then':
        action.run();
        break;
    }
  }

  /** Runs the action now, or holds it for the question when the draft has unsaved changes. */
  async function request(action: PendingAction): Promise<boolean> {
    if (action.kind === 'select' && draft.value?.id === action.id && !isNew.value) return true;
    if (dirty.value) {
      pending.value = action;
      return false;
    }
    await run(action);
    return true;
  }

  async function resolve(choice: PendingChoice) {
    const action = pending.value;
    pending.value = null;
    if (!action || choice === 'cancel') return;
    if (choice === 'save' && !(await save())) return;
    await run(action);
  }

  /** Saves the draft; false when it failed. */
  async function save(): Promise<boolean> {
    const d = draft.value;
    if (!d || saving.value) return false;
    const scope = workspaceId;
    const outgoing = clone(d);
    outgoing.conditions = outgoing.conditions.filter((c) => !isBlank(c));
    outgoing.headers = keptHeaders(outgoing.headers);
    saving.value = true;
    try {
      const stored = await mocksClient.save(outgoing);
      if (scope !== workspaceId) return false;
      replace(stored);
      if (draft.value === d) put(stored, false, warnings.value, fromExchangeShown.value);
      void loadProblems();
      return true;
    } catch (reason) {
      if (scope === workspaceId) fail(reason);
      return false;
    } finally {
      saving.value = false;
    }
  }

  function revert() {
    if (saved.value) draft.value = clone(saved.value);
  }

  async function setEnabled(id: string, enabled: boolean) {
    try {
      const next = await mocksClient.setEnabled(id, enabled);
      replace(next);
      if (draft.value?.id === id && !isNew.value) {
        draft.value.enabled = next.enabled;
        if (saved.value) saved.value.enabled = next.enabled;
      }
    } catch (reason) {
      fail(reason);
    }
  }

  /** Switches the mocks of a folder: off when any is on, else on. */
  async function switchFolder(folderId: string, mocks: MockDTO[]) {
    if (switching.value || !mocks.length) return;
    const enabled = !mocks.some((m) => m.enabled);
    switching.value = folderId;
    try {
      for (const next of await mocksClient.setEnabledMany(mocks.map((m) => m.id), enabled)) {
        replace(next);
        if (draft.value?.id === next.id && !isNew.value) {
          draft.value.enabled = next.enabled;
          if (saved.value) saved.value.enabled = next.enabled;
        }
      }
    } catch (reason) {
      fail(reason);
      void load();
    } finally {
      switching.value = '';
    }
  }

  async function remove() {
    const d = draft.value;
    if (!d) return;
    if (isNew.value) return close();
    try {
      await mocksClient.remove(d.id);
      items.value = items.value.filter((m) => m.id !== d.id);
      if (draft.value?.id === d.id) close();
      void loadProblems();
    } catch (reason) {
      fail(reason);
    }
  }

  async function removeMany(ids: string[]) {
    try {
      const gone = new Set(await mocksClient.removeMany(ids));
      items.value = items.value.filter((m) => !gone.has(m.id));
      if (draft.value && !isNew.value && gone.has(draft.value.id)) close();
      void loadProblems();
    } catch (reason) {
      fail(reason);
      void load();
    }
  }

  /** Makes a mock from a recorded exchange and puts it into the editor (after the question). */
  async function fromExchange(exchangeId: string): Promise<boolean> {
    const draftOf = await mocksClient.fromExchange(exchangeId);
    replace(draftOf.mock);
    await request({ kind: 'exchange', mock: draftOf.mock, warnings: draftOf.warnings });
    return true;
  }

  function toggleFolder(id: string) {
    const next = new Set(collapsed.value);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    collapsed.value = next;
  }

  function collapseNested(id: string, nested: string[]) {
    collapsed.value = new Set([...collapsed.value, ...nested.filter((n) => n !== id)]);
  }

  attach(workspace.current?.id ?? '');
  registerScopedStore({ attach, load: () => used && void load() });
  onFilesChanged('mocks', () => {
    if (loaded.value) void load();
  });
  onFilesChanged('cases', () => {
    if (loaded.value) void loadProblems();
  });
  onLanguageChanged(() => {
    if (loaded.value) void loadProblems();
  });

  return {
    items, loading, loaded, draft, saved, isNew, warnings, fromExchangeShown, preview, problems, problemsDismissed, collapsed, switching,
    pending, saving, error, dirty,
    attach, load, loadProblems, loadPreview, request, resolve, save, revert, setEnabled, switchFolder, remove, removeMany,
    fromExchange, toggleFolder, collapseNested, close,
    dismissError: () => (error.value = null),
    dismissWarnings: () => {
      warnings.value = [];
      fromExchangeShown.value = false;
    },
    dismissProblems: () => (problemsDismissed.value = true),
  };
});
