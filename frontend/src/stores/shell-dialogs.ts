// Which of the frame's dialogs are open; each dialog exists only while open.

import { defineStore } from 'pinia';
import { ref } from 'vue';

export const useShellDialogsStore = defineStore('shell-dialogs', () => {
  const create = ref(false);
  const rename = ref(false);
  const switcher = ref(false);
  /** The licence agreement, with the section to scroll to ('' for the top); null when closed. */
  const agreement = ref<{ section: string } | null>(null);
  const notices = ref(false);

  const openAgreement = (section = '') => (agreement.value = { section });

  return { create, rename, switcher, agreement, notices, openAgreement };
});
