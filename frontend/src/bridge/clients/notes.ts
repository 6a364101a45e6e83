import { list, oneOf, serviceCall } from '../client';

export interface NoteDTO {
  path: string;
  name: string;
  content: string;
  revision: string;
}

export interface NoteNodeDTO {
  kind: 'folder' | 'note';
  name: string;
  path: string;
  children: NoteNodeDTO[];
}

export interface NoteSearchHitDTO {
  line: number;
  snippet: string;
}

export interface NoteSearchResultDTO {
  path: string;
  name: string;
  nameMatch: boolean;
  hits: NoteSearchHitDTO[];
}

export interface NoteEnsureDTO {
  note: NoteDTO;
  created: boolean;
}

export type NoteConflict = '' | 'changed' | 'deleted';

export interface NoteSaveDTO {
  note: NoteDTO | null;
  conflict: NoteConflict;
}

const S = 'NotesService';
const call = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>(S, method, args, `shared.operation.${key}`);

function nodes(value: unknown): NoteNodeDTO[] {
  return list<NoteNodeDTO>(value).map((node) => ({
    kind: oneOf(node.kind, ['folder', 'note'] as const, 'note'),
    name: node.name,
    path: node.path,
    children: nodes(node.children),
  }));
}

export const notesClient = {
  tree: async () => nodes(await call('Tree', 'loading-notes')),
  search: async (query: string) =>
    list<NoteSearchResultDTO>(await call('Search', 'searching-notes', [query])).map((r) => ({ ...r, hits: list<NoteSearchHitDTO>(r.hits) })),
  read: (path: string) => call<NoteDTO>('Read', 'reading-note', [path]),
  probe: async (path: string) => (await call<NoteDTO | null>('Probe', 'checking-note', [path])) ?? null,
  create: (folder: string, name: string) => call<NoteDTO>('Create', 'creating-note', [folder, name]),
  ensure: (folder: string, name: string, content: string) =>
    call<NoteEnsureDTO>('Ensure', 'preparing-endpoint-note', [folder, name, content]),
  save: async (workspaceId: string, path: string, content: string, revision: string): Promise<NoteSaveDTO> => {
    const result = await call<Partial<NoteSaveDTO> | null>('Save', 'saving-note', [workspaceId, path, content, revision]);
    const note = result?.note ?? null;
    // No note back means the file moved on without us: deleted when the core says so.
    const conflict: NoteConflict = note ? '' : result?.conflict === 'deleted' ? 'deleted' : 'changed';
    return { note, conflict };
  },
  rename: (path: string, name: string) => call<NoteDTO>('Rename', 'renaming-note', [path, name]),
  move: (path: string, folder: string) => call<NoteDTO>('Move', 'moving-note', [path, folder]),
  remove: (path: string) => call<void>('Delete', 'deleting-note', [path]),
  createFolder: (parent: string, name: string) => call<string>('CreateFolder', 'creating-folder', [parent, name]),
  renameFolder: (path: string, name: string) => call<string>('RenameFolder', 'renaming-folder', [path, name]),
  removeFolder: (path: string) => call<void>('DeleteFolder', 'deleting-folder', [path]),
};
