// The notes of the open workspace: the tree, the open note with its autosave, conflicts with the
// files on disk, search and the view state kept per workspace. Saves run one at a time; every
// answer is checked against the attached workspace and the note still open.

import { defineStore } from 'pinia';
import { computed, ref } from 'vue';

import { failureOf, failureTitle } from '../bridge/errors';
import { notesClient, type NoteConflict, type NoteDTO, type NoteNodeDTO, type NoteSearchResultDTO } from '../bridge/clients/notes';
import { onFilesChanged } from '../frame/reloads';
import { registerScopedStore } from '../frame/scoped';
import { readJson, writeJson } from '../frame/storage';
import { t } from '../l10n/catalog';
import { latest } from '../ruvel/latest';
import { useWorkspaceStore } from './workspace';

export const AUTOSAVE_DELAY = 600;
export const VIEW_KEY_PREFIX = 'varnholt.notes.';

export type NoteMode = 'read' | 'edit';
export type SaveState = 'saved' | 'pending' | 'saving' | 'failed';

export interface OpenNote {
  path: string;
  name: string;
  content: string;
  revision: string;
  persisted: string;
}

export interface NotesView {
  last: string | null;
  mode: NoteMode;
  expanded: string[];
}

const isObject = (value: unknown): value is Record<string, unknown> => value !== null && typeof value === 'object' && !Array.isArray(value);

/** The saved view state of a workspace, merged over the defaults field by field. */
export function readView(workspaceId: string): NotesView {
  const stored = readJson<Record<string, unknown>>(VIEW_KEY_PREFIX + workspaceId, {}, isObject);
  return {
    last: typeof stored.last === 'string' && stored.last ? stored.last : null,
    mode: stored.mode === 'edit' ? 'edit' : 'read',
    expanded: Array.isArray(stored.expanded) ? stored.expanded.filter((p): p is string => typeof p === 'string') : [],
  };
}

/** The folders above a path, nearest to the top first: "a/b/c.md" gives "a", "a/b". */
export function foldersOf(path: string): string[] {
  const parts = path.split('/').slice(0, -1);
  return parts.map((_, i) => parts.slice(0, i + 1).join('/'));
}

export function parentOf(path: string): string {
  const at = path.lastIndexOf('/');
  return at < 0 ? '' : path.slice(0, at);
}

const within = (path: string, folder: string) => path === folder || path.startsWith(`${folder}/`);

function hasNote(nodes: NoteNodeDTO[], path: string): boolean {
  return nodes.some((n) => (n.kind === 'note' ? n.path === path : hasNote(n.children, path)));
}

export const useNotesStore = defineStore('notes', () => {
  const workspace = useWorkspaceStore();

  const tree = ref<NoteNodeDTO[]>([]);
  const treeLoading = ref(false);
  const expandedFolders = ref(new Set<string>());
  const current = ref<OpenNote | null>(null);
  const mode = ref<NoteMode>('read');
  // A note just made for writing: the page puts the caret into its text once the editor shows it.
  const caretFor = ref('');
  const saveState = ref<SaveState>('saved');
  const conflict = ref<NoteConflict>('');
  const error = ref('');
  const errorTitle = ref('');
  const notice = ref('');
  const searchQuery = ref('');
  const searchResults = ref<NoteSearchResultDTO[]>([]);
  const searching = ref(false);

  let workspaceId = '';
  let initialized = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let inflight: Promise<void> | null = null;
  const searches = latest();
  const treeLoads = latest();
  // Dropped whenever another note becomes current (or none): answers for the old one are stale.
  const opened = latest();
  const openRequests = latest();

  const dirty = computed(() => current.value !== null && current.value.content !== current.value.persisted);

  function fail(reason: unknown) {
    const failure = failureOf(reason);
    error.value = failure.message;
    errorTitle.value = failureTitle(failure);
  }

  /** Runs a call for the attached workspace; a failure while still attached becomes the error. */
  async function attempt<T>(work: (stillAttached: () => boolean) => Promise<T>): Promise<T | null> {
    const scope = workspaceId;
    const stillAttached = () => scope === workspaceId;
    try {
      return await work(stillAttached);
    } catch (reason) {
      if (stillAttached()) fail(reason);
      return null;
    }
  }

  function dismissError() {
    error.value = '';
    errorTitle.value = '';
  }

  function cancelTimer() {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  }

  function saveView() {
    if (!workspaceId) return;
    const view: NotesView = { last: current.value?.path ?? null, mode: mode.value, expanded: [...expandedFolders.value] };
    writeJson(VIEW_KEY_PREFIX + workspaceId, view);
  }

  function expand(paths: string[]) {
    const next = new Set(expandedFolders.value);
    for (const p of paths) if (p) next.add(p);
    expandedFolders.value = next;
  }

  function makeCurrent(note: NoteDTO) {
    cancelTimer();
    opened.drop();
    current.value = { path: note.path, name: note.name, content: note.content, revision: note.revision, persisted: note.content };
    saveState.value = 'saved';
    conflict.value = '';
  }

  function closeNow() {
    cancelTimer();
    opened.drop();
    current.value = null;
    saveState.value = 'saved';
    conflict.value = '';
  }

  function attach(id: string) {
    if (id === workspaceId) return;
    cancelTimer();
    workspaceId = id;
    initialized = false;
    tree.value = [];
    treeLoading.value = false;
    expandedFolders.value = new Set();
    opened.drop();
    current.value = null;
    conflict.value = '';
    dismissError();
    notice.value = '';
    searchQuery.value = '';
    searchResults.value = [];
    searching.value = false;
    searches.drop();
    treeLoads.drop();
    mode.value = 'read';
    saveState.value = 'saved';
  }

  async function loadTree(): Promise<boolean> {
    const scope = workspaceId;
    const started = treeLoads();
    treeLoading.value = true;
    try {
      const nodes = await notesClient.tree();
      if (started() && scope === workspaceId) tree.value = nodes;
      return true;
    } catch (reason) {
      if (started() && scope === workspaceId) fail(reason);
      return false;
    } finally {
      if (started()) treeLoading.value = false;
    }
  }

  async function waitForSave() {
    while (inflight) await inflight;
  }

  function schedule() {
    cancelTimer();
    if (!dirty.value) {
      saveState.value = 'saved';
      return;
    }
    saveState.value = 'pending';
    timer = setTimeout(() => {
      timer = undefined;
      void save();
    }, AUTOSAVE_DELAY);
  }

  function edit(text: string) {
    if (!current.value) return;
    current.value.content = text;
    if (!conflict.value) schedule();
  }

  /** Saves the open note; with `overwrite` whatever is on disk is replaced (or recreated). */
  async function save(overwrite = false): Promise<void> {
    if (!current.value) return;
    // The wait is inline so that the check and the start of the next save happen in one turn.
    while (inflight) await inflight;
    const note = current.value;
    if (!note || (conflict.value && !overwrite)) return;
    cancelTimer();
    const copy = note.content;
    const token = opened.peek();
    const scope = workspaceId;
    saveState.value = 'saving';
    const run = (async () => {
      try {
        const result = await notesClient.save(scope, note.path, copy, overwrite ? '' : note.revision);
        if (!token() || scope !== workspaceId) return;
        if (!result.note) {
          cancelTimer();
          conflict.value = result.conflict;
          saveState.value = 'failed';
          return;
        }
        note.revision = result.note.revision;
        note.persisted = copy;
        if (!conflict.value) schedule();
      } catch (reason) {
        if (!token() || scope !== workspaceId) return;
        fail(reason);
        saveState.value = 'failed';
      }
    })();
    inflight = run;
    try {
      await run;
    } finally {
      if (inflight === run) inflight = null;
    }
  }

  async function flush() {
    cancelTimer();
    await waitForSave();
    if (dirty.value && !conflict.value) await save();
  }

  async function open(path: string): Promise<boolean> {
    if (current.value?.path === path) return true;
    const request = openRequests();
    await flush();
    if (!request()) return false;
    const scope = workspaceId;
    notice.value = '';
    try {
      const note = await notesClient.read(path);
      if (scope !== workspaceId || !request()) return false;
      makeCurrent(note);
      expand(foldersOf(note.path));
      saveView();
      return true;
    } catch (reason) {
      if (scope === workspaceId) fail(reason);
      return false;
    }
  }

  async function initialize() {
    if (!workspaceId) return;
    if (initialized) return sync();
    initialized = true;
    const scope = workspaceId;
    const view = readView(scope);
    mode.value = view.mode;
    expandedFolders.value = new Set(view.expanded);
    if (!(await loadTree()) || scope !== workspaceId) return;
    if (!current.value && view.last && hasNote(tree.value, view.last)) await open(view.last);
  }

  // Renames and moves on their way. The watcher hears a note's old path go before the answer
  // moves the open note to its new one: that is no deletion.
  let relocating = 0;
  async function relocate<T>(work: () => Promise<T>): Promise<T> {
    relocating++;
    try {
      return await work();
    } finally {
      relocating--;
    }
  }

  async function sync() {
    const scope = workspaceId;
    if (!scope) return;
    await waitForSave();
    if (scope !== workspaceId) return;
    await loadTree();
    const note = current.value;
    if (!note || conflict.value || scope !== workspaceId) return;
    const token = opened.peek();
    const revision = note.revision;
    const path = note.path;
    let probed: NoteDTO | null;
    try {
      probed = await notesClient.probe(note.path);
    } catch (reason) {
      if (scope === workspaceId && token()) fail(reason);
      return;
    }
    // Another note, a conflict, a save of our own, or a rename or move since the probe began: its
    // answer is stale.
    if (scope !== workspaceId || !token() || conflict.value || inflight || note.revision !== revision) return;
    if (relocating > 0 || note.path !== path) return;
    if (!probed) {
      if (dirty.value) {
        cancelTimer();
        conflict.value = 'deleted';
        saveState.value = 'failed';
      } else {
        closeNow();
        notice.value = t('notes.removed-outside', { name: note.name });
        saveView();
      }
      return;
    }
    if (probed.revision === revision) return;
    if (dirty.value) {
      cancelTimer();
      conflict.value = 'changed';
      saveState.value = 'failed';
    } else {
      makeCurrent(probed);
    }
  }

  async function resolveConflict(choice: 'overwrite' | 'reload') {
    const note = current.value;
    const kind = conflict.value;
    if (!note || !kind) return;
    conflict.value = '';
    if (choice === 'overwrite') {
      await save(true);
      await loadTree();
      return;
    }
    if (kind === 'deleted') {
      closeNow();
      saveView();
      await loadTree();
      return;
    }
    const scope = workspaceId;
    const token = opened.peek();
    try {
      const fresh = await notesClient.read(note.path);
      if (scope === workspaceId && token()) makeCurrent(fresh);
    } catch (reason) {
      if (scope === workspaceId && token()) {
        conflict.value = kind;
        fail(reason);
      }
    }
  }

  function setMode(next: NoteMode) {
    mode.value = next;
    saveView();
  }

  const toggleMode = () => setMode(mode.value === 'read' ? 'edit' : 'read');

  // A note made or found for the page becomes current; a new one opens in edit mode.
  async function takeNew(note: NoteDTO, created: boolean) {
    openRequests.drop();
    makeCurrent(note);
    notice.value = '';
    if (created) {
      mode.value = 'edit';
      caretFor.value = note.path;
    }
    expand(foldersOf(note.path));
    saveView();
    await loadTree();
  }

  async function create(folder = '', name = ''): Promise<boolean> {
    await flush();
    const done = await attempt(async (attached) => {
      const note = await notesClient.create(folder, name.trim() ? name : t('notes.default-name'));
      if (!attached()) return false;
      await takeNew(note, true);
      return true;
    });
    return done === true;
  }

  async function openEndpointNote(host: string, path: string): Promise<boolean> {
    const segments = path.split('/').filter((s) => s !== '');
    const name = segments.length ? segments[segments.length - 1]! : t('notes.endpoint-overview');
    const folder = [host, ...segments.slice(0, -1)].join('/');
    await flush();
    const done = await attempt(async (attached) => {
      const { note, created } = await notesClient.ensure(folder, name, `# ${host}${path}\n\n`);
      if (!attached()) return false;
      await takeNew(note, created);
      return true;
    });
    return done === true;
  }

  /** Creates a folder; returns its path, or null after a failure. */
  function createFolder(parent: string, name: string): Promise<string | null> {
    return attempt(async (attached) => {
      const path = await notesClient.createFolder(parent, name);
      if (!attached()) return null;
      expand(foldersOf(`${path}/x`));
      saveView();
      await loadTree();
      return path;
    });
  }

  // The open note after a rename or move done to it.
  function follow(oldPath: string, note: NoteDTO) {
    if (current.value?.path !== oldPath) return;
    current.value.path = note.path;
    current.value.name = note.name;
    current.value.revision = note.revision;
    saveView();
  }

  /** Renames a note; returns its new path, or null after a failure. */
  async function rename(path: string, name: string): Promise<string | null> {
    if (current.value?.path === path) await flush();
    return relocate(() => attempt(async (attached) => {
      const note = await notesClient.rename(path, name);
      if (!attached()) return null;
      follow(path, note);
      await loadTree();
      return note.path;
    }));
  }

  async function move(path: string, folder: string): Promise<boolean> {
    if (parentOf(path) === folder) return true;
    if (current.value?.path === path) await flush();
    const done = await relocate(() => attempt(async (attached) => {
      const note = await notesClient.move(path, folder);
      if (!attached()) return false;
      follow(path, note);
      if (folder) {
        expand(foldersOf(`${folder}/x`));
        saveView();
      }
      await loadTree();
      return true;
    }));
    return done === true;
  }

  async function remove(path: string): Promise<boolean> {
    if (current.value?.path === path) {
      closeNow();
      saveView();
    }
    return removed(() => notesClient.remove(path));
  }

  async function removed(work: () => Promise<void>): Promise<boolean> {
    const done = await attempt(async (attached) => {
      await work();
      if (attached()) await loadTree();
      return true;
    });
    return done === true;
  }

  async function renameFolder(path: string, name: string): Promise<string | null> {
    await flush();
    return relocate(() => attempt(async (attached) => {
      const renamed = await notesClient.renameFolder(path, name);
      if (!attached()) return null;
      const moved = (p: string) => (within(p, path) ? renamed + p.slice(path.length) : p);
      if (current.value) current.value.path = moved(current.value.path);
      expandedFolders.value = new Set([...expandedFolders.value].map(moved));
      saveView();
      await loadTree();
      return renamed;
    }));
  }

  async function removeFolder(path: string): Promise<boolean> {
    if (current.value && within(current.value.path, path)) {
      closeNow();
    }
    expandedFolders.value = new Set([...expandedFolders.value].filter((p) => !within(p, path)));
    saveView();
    return removed(() => notesClient.removeFolder(path));
  }

  async function closeNote() {
    await flush();
    if (conflict.value) return;
    closeNow();
    saveView();
  }

  function toggleFolder(path: string) {
    const next = new Set(expandedFolders.value);
    if (!next.delete(path)) next.add(path);
    expandedFolders.value = next;
    saveView();
  }

  function collapseNested(path: string) {
    expandedFolders.value = new Set([...expandedFolders.value].filter((p) => !p.startsWith(`${path}/`)));
    saveView();
  }

  async function search(text: string) {
    searchQuery.value = text;
    const asked = searches();
    if (!text.trim()) {
      searchResults.value = [];
      searching.value = false;
      return;
    }
    await flush();
    if (!asked()) return;
    const scope = workspaceId;
    searching.value = true;
    try {
      const results = await notesClient.search(text.trim());
      if (asked() && scope === workspaceId) searchResults.value = results;
    } catch (reason) {
      if (asked() && scope === workspaceId) fail(reason);
    } finally {
      if (asked()) searching.value = false;
    }
  }

  attach(workspace.current?.id ?? '');
  registerScopedStore({ attach });
  workspace.beforeSwitch(() => flush());
  onFilesChanged('notes', () => {
    if (initialized) void sync();
  });

  return {
    tree, treeLoading, expandedFolders, current, dirty, mode, caretFor, saveState, conflict, error, errorTitle, notice,
    searchQuery, searchResults, searching,
    attach, initialize, sync, open, edit, flush, save, resolveConflict, setMode, toggleMode, create, openEndpointNote,
    createFolder, rename, move, remove, renameFolder, removeFolder, closeNote, toggleFolder, collapseNested, search,
    dismissError, dismissNotice: () => (notice.value = ''),
  };
});
