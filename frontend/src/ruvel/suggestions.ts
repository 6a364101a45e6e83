import { computed, ref } from 'vue';

export interface SuggestionsOptions<T> {
  /** Takes the chosen suggestion (Enter, or Tab when `tab` is "take"). */
  take: (item: T) => void;
  /** Tab with the list open: "take" the active suggestion, "close" the list, or "ignore" it. */
  tab?: 'take' | 'close' | 'ignore';
  /** A list that is always shown (a picker's own list): the keys never open or close it. */
  always?: boolean;
  /** Escape with the list open, in place of closing it; a list always shown leaves Escape alone without it. */
  escape?: () => void;
  /** Scrolls the active suggestion into view. */
  reveal?: (index: number) => void;
}

/**
 * The suggestions under a text field: the arrows move the active one, clamped at both ends,
 * ArrowDown or ArrowUp open a closed list, Enter takes the active one (never with Ctrl, Meta or
 * Alt, which belong to the page) and closes the list, Escape closes it. `onKeydown` tells whether it used the key.
 */
export function useSuggestions<T>(items: () => readonly T[], options: SuggestionsOptions<T>) {
  const shown = ref(options.always ?? false);
  const at = ref(0);
  const open = computed(() => (options.always || shown.value) && items().length > 0);
  const index = computed(() => (open.value ? Math.min(Math.max(at.value, 0), items().length - 1) : -1));
  const active = computed<T | undefined>(() => (index.value >= 0 ? items()[index.value] : undefined));

  function show() {
    shown.value = true;
    at.value = 0;
  }
  function hide() {
    if (!options.always) shown.value = false;
  }
  function move(step: number) {
    const count = items().length;
    if (!count) return;
    at.value = Math.min(count - 1, Math.max(0, index.value + step));
    options.reveal?.(at.value);
  }
  function point(to: number) {
    at.value = to;
  }

  /** Takes a suggestion (the active one, or one clicked) and closes the list. */
  function choose(item: T) {
    hide();
    options.take(item);
  }
  const take = () => choose(active.value!);

  function onKeydown(event: KeyboardEvent): boolean {
    const modified = event.ctrlKey || event.metaKey || event.altKey;
    if ((event.key === 'ArrowDown' || event.key === 'ArrowUp') && !modified) {
      if (!open.value && options.always) return false;
      event.preventDefault();
      if (!open.value) show();
      else move(event.key === 'ArrowDown' ? 1 : -1);
      return true;
    }
    if (!open.value) return false;
    if (event.key === 'Enter' && !modified) {
      event.preventDefault();
      take();
      return true;
    }
    if (event.key === 'Tab' && !modified && options.tab && options.tab !== 'ignore') {
      if (options.tab === 'take') {
        event.preventDefault();
        take();
      } else hide();
      return true;
    }
    if (event.key === 'Escape' && (options.escape || !options.always)) {
      event.preventDefault();
      event.stopPropagation();
      if (options.escape) options.escape();
      else hide();
      return true;
    }
    return false;
  }

  return { open, at, index, active, show, hide, move, point, choose, onKeydown };
}
