// The state of a find bar over one shown text: the needle, the matches and the current one.

import { computed, reactive, ref } from 'vue';

import { FIND_LIMIT, findAll } from './text';

export function useFind(text: () => string) {
  const finding = ref(false);
  const needle = ref('');
  const caseSensitive = ref(false);
  const current = ref(0);
  /** Raised on every open, so an open bar takes the focus again. */
  const opened = ref(0);
  const matches = computed(() => findAll(text(), needle.value, caseSensitive.value));

  function step(by: number) {
    const n = Math.min(matches.value.length, FIND_LIMIT);
    if (!n) return;
    current.value = (current.value + by + n) % n;
  }

  function open() {
    finding.value = true;
    opened.value++;
  }

  function close() {
    finding.value = false;
    needle.value = '';
  }

  return reactive({ finding, needle, caseSensitive, current, opened, matches, step, open, close });
}

export type FindState = ReturnType<typeof useFind>;
