import { list, serviceCall } from '../client';

export interface WorkspaceDTO {
  id: string;
  name: string;
  directory: string;
  displayDirectory: string;
  createdAt: string;
  trusted: boolean;
}

export interface RecentWorkspaceDTO {
  directory: string;
  displayDirectory: string;
  name: string;
  openedAt: string;
  available: boolean;
  /** The folder is still there, whether or not it holds a workspace. */
  folderExists: boolean;
}

export interface LocationDTO {
  path: string;
  display: string;
}

/** One folder of the page's own folder dialog: its subfolders' names and where it lies. */
export interface FolderListingDTO {
  path: string;
  /** As the user reads it: "~" for the home folder. */
  display: string;
  /** Empty at the root. */
  parent: string;
  home: string;
  folders: string[];
  /** More subfolders than listed. */
  more: boolean;
}

export interface WorkspacePlanDTO {
  directory: LocationDTO;
  parent: LocationDTO;
  /** In the current language; empty for a good plan. */
  problem: string;
  existing: boolean;
}

const S = 'WorkspaceService';
const call = <T>(method: string, key: string, args: unknown[] = []) =>
  serviceCall<T>(S, method, args, `shared.operation.${key}`);

export const workspaceClient = {
  current: () => call<WorkspaceDTO | null>('Current', 'reading-current-workspace'),
  recent: async () => list<RecentWorkspaceDTO>(await call('Recent', 'loading-recent-workspaces')),
  defaultLocation: () => call<LocationDTO>('DefaultLocation', 'reading-folder-new-workspaces'),
  plan: (parent: string, name: string) => call<WorkspacePlanDTO>('Plan', 'checking-new-workspace', [parent, name]),
  chooseDirectory: async (purpose: string, start = '') => {
    const path = await call<string | null>('ChooseDirectory', 'choosing-folder', [purpose, start]);
    return path ? path : null;
  },
  /** A typed path ("~" for home); `nearest` lists the closest existing folder above a missing one. */
  browseFolders: async (path: string, nearest = false) => {
    const listing = await call<FolderListingDTO>('BrowseFolders', 'listing-folder', [path, nearest]);
    return { ...listing, folders: list<string>(listing.folders) };
  },
  open: (directory: string) => call<WorkspaceDTO>('Open', 'opening-workspace', [directory]),
  create: (parent: string, name: string) => call<WorkspaceDTO>('Create', 'creating-workspace', [parent, name]),
  rename: (name: string) => call<WorkspaceDTO>('Rename', 'renaming-workspace', [name]),
  trust: () => call<WorkspaceDTO>('Trust', 'trusting-workspace'),
  close: () => call<void>('Close', 'closing-workspace'),
  forget: async (directory: string) =>
    list<RecentWorkspaceDTO>(await call('Forget', 'removing-recent-workspaces', [directory])),
  reveal: (directory: string) => call<void>('Reveal', 'showing-folder', [directory]),
};
