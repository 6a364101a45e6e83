// Choosing a folder: the system's dialog in the program's window, or without one the page's own
// dialog, which browses this computer's folders through the core.

import { systemClient } from '../bridge/clients/system';
import { workspaceClient } from '../bridge/clients/workspace';
import { useShellDialogsStore, type FolderPurpose } from '../stores/shell-dialogs';

/** The chosen folder, or null when the dialog was cancelled. */
export async function chooseFolder(purpose: FolderPurpose, start = ''): Promise<string | null> {
  if (await systemClient.windowed()) return workspaceClient.chooseDirectory(purpose, start);
  return useShellDialogsStore().askFolder(purpose, start);
}
