// The inspector's choices, kept across selections: tabs, the body view and the embedded-JSON view.

import { defineStore } from 'pinia';
import { reactive, ref } from 'vue';

import { readJson, writeJson } from '../frame/storage';

export const BODY_VIEW_KEY = 'dravo.body-view';
export const BODY_EDITOR_VIEW_KEY = 'dravo.body-editor-view';
export const EMBEDDED_VIEW_KEY = 'dravo.body-embedded-view';

type BodyView = 'format' | 'as-is' | 'model';
type EmbeddedView = 'as-received' | 'expanded';
type EditorView = 'body' | 'model';
const isEditorView = (v: unknown): v is EditorView => v === 'body' || v === 'model';
const isBodyView = (v: unknown): v is BodyView => v === 'format' || v === 'as-is' || v === 'model';
const isEmbeddedView = (v: unknown): v is EmbeddedView => v === 'as-received' || v === 'expanded';

export const useExchangeViewStore = defineStore('exchange-view', () => {
  const requestTab = ref('headers');
  const responseTab = ref('headers');
  // The requests page shows a response body first.
  const clientResponseTab = ref('body');
  const bodyView = ref<BodyView>(readJson(BODY_VIEW_KEY, 'format', isBodyView));
  const embeddedView = ref<EmbeddedView>(readJson(EMBEDDED_VIEW_KEY, 'as-received', isEmbeddedView));
  const bodyEditorView = ref<EditorView>(readJson(BODY_EDITOR_VIEW_KEY, 'body', isEditorView));

  function setBodyEditorView(value: EditorView) {
    bodyEditorView.value = value;
    writeJson(BODY_EDITOR_VIEW_KEY, value);
  }

  function setBodyView(value: BodyView) {
    bodyView.value = value;
    writeJson(BODY_VIEW_KEY, value);
  }

  function setEmbeddedView(value: EmbeddedView) {
    embeddedView.value = value;
    writeJson(EMBEDDED_VIEW_KEY, value);
  }

  // Folded paths per exchange and view, for this run of the program; the oldest are forgotten.
  const folds = reactive(new Map<string, Set<string>>());
  const NO_FOLDS: ReadonlySet<string> = new Set();
  const FOLDS_KEPT = 200;

  function foldedPaths(key: string): ReadonlySet<string> {
    return folds.get(key) ?? NO_FOLDS;
  }

  function setFolded(key: string, path: string, on: boolean) {
    let set = folds.get(key);
    if (!set) {
      if (!on) return;
      if (folds.size >= FOLDS_KEPT) folds.delete(folds.keys().next().value!);
      folds.set(key, new Set());
      set = folds.get(key)!;
    }
    if (on) set.add(path);
    else set.delete(path);
  }

  function reset() {
    requestTab.value = 'headers';
    responseTab.value = 'headers';
  }

  return { requestTab, responseTab, clientResponseTab, bodyView, embeddedView, bodyEditorView, setBodyView, setEmbeddedView, setBodyEditorView, foldedPaths, setFolded, reset };
});
