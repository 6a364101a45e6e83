// The archive dialogs' state. Export: the plan of a scope, shown before the save dialog, and the
// archive saved. Import: the staged archive under its token, reviewed again whenever the options
// change, the user's choices for its conflicts and the import's result; the token is given back
// to the core when the dialog closes.

import { defineStore } from 'pinia';
import { computed, ref, shallowRef } from 'vue';

import {
  monitoringFilesClient,
  type ArchiveFileChoice,
  type ArchiveImportDTO,
  type ArchiveImportItemDTO,
  type ArchiveImportResultDTO,
  type ArchivePlanDTO,
  type ArchiveScopeDTO,
  type SavedArchiveDTO,
} from '../../../bridge/clients/monitoring-files';
import { failureOf } from '../../../bridge/errors';
import { latest } from '../../../ruvel/latest';

export interface ExportRequest {
  scope: ArchiveScopeDTO;
  name: string;
}

/** Items that would change a local environment, whose secret values live only here. */
export const exposures = (items: ArchiveImportItemDTO[]) =>
  items.filter((i) => i.kind === 'environment' && (i.status === 'update' || i.status === 'conflict'));

/** The plan's items by target folder, in the plan's order. */
export function byFolder(items: ArchiveImportItemDTO[]): { folder: string; items: ArchiveImportItemDTO[] }[] {
  const groups = new Map<string, ArchiveImportItemDTO[]>();
  for (const item of items) {
    if (item.status === 'unchanged') continue;
    groups.set(item.folder, [...(groups.get(item.folder) ?? []), item]);
  }
  return [...groups].map(([folder, list]) => ({ folder, items: list }));
}

export const useArchiveDialogsStore = defineStore('monitoring-archive-dialogs', () => {
  // ---- Export
  const exporting = shallowRef<ExportRequest | null>(null);
  const plan = shallowRef<ArchivePlanDTO | null>(null);
  const savedArchive = shallowRef<SavedArchiveDTO | null>(null);
  const exportBusy = ref(false);
  const exportError = ref('');

  async function openExport(scope: ArchiveScopeDTO, name: string) {
    exporting.value = { scope, name };
    plan.value = null;
    savedArchive.value = null;
    exportError.value = '';
    exportBusy.value = true;
    try {
      const answer = await monitoringFilesClient.planArchive(scope);
      if (exporting.value?.scope === scope) plan.value = answer;
    } catch (reason) {
      if (exporting.value?.scope === scope) exportError.value = failureOf(reason).message;
    } finally {
      if (exporting.value?.scope === scope) exportBusy.value = false;
    }
  }

  async function saveArchive() {
    const req = exporting.value;
    if (!req || exportBusy.value) return;
    exportBusy.value = true;
    exportError.value = '';
    try {
      const saved = await monitoringFilesClient.exportArchive(req.scope);
      if (exporting.value === req && saved) savedArchive.value = saved;
    } catch (reason) {
      if (exporting.value === req) exportError.value = failureOf(reason).message;
    } finally {
      if (exporting.value === req) exportBusy.value = false;
    }
  }

  function closeExport() {
    exporting.value = null;
    exportBusy.value = false;
  }

  // ---- Import
  const importing = ref(false);
  const folder = ref('');
  const copy = ref(false);
  const staged = shallowRef<ArchiveImportDTO | null>(null);
  const files = ref<Record<string, ArchiveFileChoice>>({});
  const remaining = ref<ArchiveFileChoice>('skip');
  const exposureConfirmed = ref(false);
  const importBusy = ref(false);
  const importError = ref('');
  const changedNotice = ref(false);
  const result = shallowRef<ArchiveImportResultDTO | null>(null);
  const reviews = latest();

  const conflicts = computed(() => staged.value?.items.filter((i) => i.status === 'conflict') ?? []);
  const exposed = computed(() => exposures(staged.value?.items ?? []));
  /** A reviewed archive that would add, update and replace nothing. */
  const nothingNew = computed(() => !!staged.value?.token && !staged.value.problem && staged.value.added + staged.value.updated + staged.value.conflicts === 0);
  const ready = computed(
    () => !!staged.value?.token && !staged.value.problem && !nothingNew.value && !importBusy.value && (exposed.value.length === 0 || exposureConfirmed.value),
  );

  function openImport(into: string) {
    importing.value = true;
    folder.value = into;
    copy.value = false;
    staged.value = null;
    result.value = null;
    importError.value = '';
    changedNotice.value = false;
    resetChoices();
  }

  function resetChoices() {
    files.value = {};
    remaining.value = 'skip';
    exposureConfirmed.value = false;
  }

  async function release() {
    const token = staged.value?.token;
    staged.value = null;
    if (token) await monitoringFilesClient.closeArchive(token).catch(() => undefined);
  }

  async function chooseArchive() {
    if (importBusy.value) return;
    importBusy.value = true;
    importError.value = '';
    changedNotice.value = false;
    try {
      const opened = await monitoringFilesClient.openArchive({ folder: folder.value, copy: copy.value });
      if (!importing.value) {
        if (opened?.token) void monitoringFilesClient.closeArchive(opened.token).catch(() => undefined);
        return;
      }
      if (!opened) return;
      await release();
      resetChoices();
      result.value = null;
      staged.value = opened;
    } catch (reason) {
      importError.value = failureOf(reason).message;
    } finally {
      importBusy.value = false;
    }
  }

  /** The staged archive once more with the options as they are now; choices of files that are no longer conflicts go. */
  async function review(): Promise<ArchiveImportDTO | null> {
    const token = staged.value?.token;
    if (!token) return null;
    const ticket = reviews();
    importBusy.value = true;
    importError.value = '';
    try {
      const next = await monitoringFilesClient.reviewArchive(token, { folder: folder.value, copy: copy.value });
      if (!ticket() || !importing.value) return null;
      const still = new Set(next.items.filter((i) => i.status === 'conflict').map((i) => i.path));
      files.value = Object.fromEntries(Object.entries(files.value).filter(([path]) => still.has(path)));
      if (exposures(next.items).length === 0) exposureConfirmed.value = false;
      staged.value = next;
      return next;
    } catch (reason) {
      if (ticket()) importError.value = failureOf(reason).message;
      return null;
    } finally {
      if (ticket()) importBusy.value = false;
    }
  }

  function setOptions(next: { folder?: string; copy?: boolean }) {
    const changed = (next.folder !== undefined && next.folder !== folder.value) || (next.copy !== undefined && next.copy !== copy.value);
    if (next.folder !== undefined) folder.value = next.folder;
    if (next.copy !== undefined) copy.value = next.copy;
    if (changed) {
      changedNotice.value = false;
      void review();
    }
  }

  function choose(path: string, choice: ArchiveFileChoice) {
    files.value = { ...files.value, [path]: choice };
  }

  async function runImport() {
    const shown = staged.value;
    if (!shown || !ready.value) return;
    importBusy.value = true;
    importError.value = '';
    changedNotice.value = false;
    try {
      result.value = await monitoringFilesClient.importArchive(shown.token, {
        folder: folder.value,
        copy: copy.value,
        revision: shown.revision,
        conflicts: conflicts.value.length ? remaining.value : '',
        files: files.value,
      });
      importBusy.value = false;
      await release();
    } catch (reason) {
      const message = failureOf(reason).message;
      importBusy.value = false;
      // What was shown may be stale: look again, and say so when it was.
      const next = await review();
      if (next && next.revision !== shown.revision) {
        changedNotice.value = true;
        exposureConfirmed.value = false;
      } else importError.value = message;
    }
  }

  async function closeImport() {
    importing.value = false;
    reviews.drop();
    importBusy.value = false;
    await release();
  }

  return {
    exporting, plan, savedArchive, exportBusy, exportError, openExport, saveArchive, closeExport,
    importing, folder, copy, staged, files, remaining, exposureConfirmed, importBusy, importError, changedNotice, result,
    conflicts, exposed, nothingNew, ready, openImport, chooseArchive, setOptions, choose, runImport, closeImport,
  };
});
