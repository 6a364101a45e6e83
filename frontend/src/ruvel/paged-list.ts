import { nextTick } from 'vue';

import { type RovingKey, type RovingListOptions, useRovingList } from './roving-list';

export interface PagedListOptions<K extends RovingKey> extends Omit<RovingListOptions<K>, 'activate'> {
  /** Opens a row, on a click or on Enter or Space. */
  open: (key: K) => void;
  /** Brings a row of a virtual list into view before it takes the focus. */
  reveal?: (index: number) => void;
}

/**
 * A roving list read in pages. `open(key)` opens a row and makes it the list's tab stop. `more`
 * loads the next page; when that took away the control that had the focus (the last page takes its
 * button), the focus goes to what `instead` gives (a "Retry"), else to the first of the rows the
 * page brought, or to the last row when it brought none.
 */
export function usePagedList<K extends RovingKey>(options: PagedListOptions<K>) {
  const roving = useRovingList({ ...options, activate: (key) => open(key) });

  function open(key: K) {
    roving.focused.value = key;
    options.open(key);
  }

  async function more(load: () => Promise<unknown> | undefined, instead?: () => HTMLElement | null | undefined) {
    const before = options.keys().length;
    await load();
    await nextTick();
    if (document.activeElement && document.activeElement !== document.body) return;
    const other = instead?.();
    if (other) {
      other.focus();
      return;
    }
    const keys = options.keys();
    const index = Math.min(before, keys.length - 1);
    const first = keys[index];
    if (first === undefined) return;
    options.reveal?.(index);
    await roving.focus(first);
  }

  return { ...roving, open, more };
}
