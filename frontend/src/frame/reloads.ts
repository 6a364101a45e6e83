// Reloads the pages register for outside file changes ("workspace:files-changed") and for a
// change of the interface language (data that the core localises).

export const FILE_AREAS = ['notes', 'collections', 'environments', 'mocks', 'cases', 'mock-servers', 'monitors'] as const;
export type FileArea = (typeof FILE_AREAS)[number];

export interface FilesChanged {
  workspaceId: string;
  areas: string[] | null;
  paths: string[] | null;
}

type FileReload = (paths: string[]) => void;
const fileReloads = new Map<FileArea, Set<FileReload>>();
const languageReloads = new Set<() => void>();

export function onFilesChanged(area: FileArea, reload: FileReload): () => void {
  let set = fileReloads.get(area);
  if (!set) fileReloads.set(area, (set = new Set()));
  set.add(reload);
  return () => set.delete(reload);
}

export function onLanguageChanged(reload: () => void): () => void {
  languageReloads.add(reload);
  return () => languageReloads.delete(reload);
}

/** Runs the reloads of each named area in the fixed order; other workspaces are ignored. */
export function filesChanged(event: FilesChanged, currentWorkspaceId: string | undefined) {
  if (!event || event.workspaceId !== currentWorkspaceId) return;
  const named = new Set(event.areas ?? []);
  for (const area of FILE_AREAS) {
    if (!named.has(area)) continue;
    for (const reload of [...(fileReloads.get(area) ?? [])]) reload(event.paths ?? []);
  }
}

export function languageChanged() {
  for (const reload of [...languageReloads]) reload();
}
