// Which of the frame's dialogs are open; each dialog exists only while open.

import { defineStore } from 'pinia';
import { ref, shallowRef } from 'vue';

/** "location": where new workspaces go; "open": a workspace folder to open. */
export type FolderPurpose = 'open' | 'location';

export interface FolderAsk {
  purpose: FolderPurpose;
  /** Where the dialog starts; empty for where new workspaces go. */
  start: string;
  answer: (path: string | null) => void;
}

export const useShellDialogsStore = defineStore('shell-dialogs', () => {
  const create = ref(false);
  const rename = ref(false);
  const switcher = ref(false);
  /** The licence agreement, with the section to scroll to ('' for the top); null when closed. */
  const agreement = ref<{ section: string } | null>(null);
  const notices = ref(false);

  const openAgreement = (section = '') => (agreement.value = { section });

  /** The page's own folder dialog, where the program has no window; null when closed. */
  const folder = shallowRef<FolderAsk | null>(null);
  /** Opens the folder dialog; the chosen folder, or null when it was cancelled. */
  function askFolder(purpose: FolderPurpose, start: string): Promise<string | null> {
    folder.value?.answer(null);
    return new Promise((resolve) => {
      const ask: FolderAsk = {
        purpose,
        start,
        answer: (path) => {
          if (folder.value === ask) folder.value = null;
          resolve(path);
        },
      };
      folder.value = ask;
    });
  }

  return { create, rename, switcher, agreement, notices, openAgreement, folder, askFolder };
});
