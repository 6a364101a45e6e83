// The state of a find bar over one shown text: the needle, the matches and the current one.
// Only the first FIND_LIMIT + 1 matches are listed and counted; stepping past them finds the next
// or previous match in the text itself, so every match can be reached with its position.

import { computed, reactive, ref, watch } from 'vue';

export const FIND_LIMIT = 10_000;

/** Offsets of the matches of a needle, at most FIND_LIMIT + 1 of them. */
export function findAll(text: string, needle: string, caseSensitive: boolean): number[] {
  if (!needle) return [];
  const hay = caseSensitive ? text : text.toLowerCase();
  const n = caseSensitive ? needle : needle.toLowerCase();
  const out: number[] = [];
  for (let at = hay.indexOf(n); at >= 0 && out.length <= FIND_LIMIT; at = hay.indexOf(n, at + n.length)) out.push(at);
  return out;
}

/** `text` gives the text to search, told whether the bar is open (a view may build it only then). */
export function useFind(text: (finding: boolean) => string) {
  const finding = ref(false);
  const needle = ref('');
  const caseSensitive = ref(false);
  /** The position of the current match, from 0. */
  const current = ref(0);
  /** Where the current match starts when it lies past the listed ones. */
  const beyond = ref(-1);
  /** The number of matches once a step has counted them all, else -1. */
  const counted = ref(-1);
  /** Raised on every open, so an open bar takes the focus again. */
  const opened = ref(0);
  const shown = computed(() => text(finding.value));
  const hay = computed(() => (caseSensitive.value ? shown.value : shown.value.toLowerCase()));
  const pattern = computed(() => (caseSensitive.value ? needle.value : needle.value.toLowerCase()));
  const matches = computed(() => findAll(shown.value, needle.value, caseSensitive.value));
  const more = computed(() => matches.value.length > FIND_LIMIT);
  /** Where the current match starts, or -1 without matches. */
  const at = computed(() => (beyond.value >= 0 ? beyond.value : (matches.value[current.value] ?? -1)));
  /** The number of matches, or -1 while more are known to exist than are listed. */
  const total = computed(() => (!more.value ? matches.value.length : counted.value));

  watch([matches], () => {
    current.value = 0;
    beyond.value = -1;
    counted.value = -1;
  });

  function place(index: number, offset: number) {
    current.value = index;
    beyond.value = index < matches.value.length ? -1 : offset;
  }

  function step(by: number) {
    const list = matches.value;
    if (!list.length) return;
    if (!more.value) {
      current.value = (current.value + by + list.length) % list.length;
      return;
    }
    const n = pattern.value.length;
    if (by > 0) {
      const next = current.value + 1 < list.length ? list[current.value + 1]! : hay.value.indexOf(pattern.value, at.value + n);
      if (next >= 0) return place(current.value + 1, next);
      counted.value = current.value + 1;
      return place(0, list[0]!);
    }
    if (current.value > 0) {
      const previous = current.value - 1 < list.length ? list[current.value - 1]! : hay.value.lastIndexOf(pattern.value, at.value - n);
      return place(current.value - 1, previous);
    }
    // Back from the first: to the last match, counting them all on the way.
    let index = list.length - 1;
    let last = list[index]!;
    for (let i = hay.value.indexOf(pattern.value, last + n); i >= 0; i = hay.value.indexOf(pattern.value, i + n)) {
      last = i;
      index++;
    }
    counted.value = index + 1;
    place(index, last);
  }

  function open() {
    finding.value = true;
    opened.value++;
  }

  function close() {
    finding.value = false;
    needle.value = '';
  }

  return reactive({ finding, needle, caseSensitive, current, opened, matches, at, total, step, open, close });
}

export type FindState = ReturnType<typeof useFind>;
