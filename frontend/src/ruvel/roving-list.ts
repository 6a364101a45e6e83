import { computed, nextTick, ref, watch } from 'vue';

export type RovingKey = string | number;

/**
 * Where a key moves in a list of `count` rows from row `at` (−1 when no row holds the focus):
 * the arrows one row, clamped at the ends, Home and End to the first and the last. Null for any
 * other key, for an empty list and for a key with Ctrl, Meta or Alt held.
 */
export function rovingStep(event: Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey'>, at: number, count: number, orientation: 'vertical' | 'horizontal' = 'vertical'): number | null {
  if (count <= 0 || event.altKey || event.ctrlKey || event.metaKey) return null;
  const [back, forth] = orientation === 'vertical' ? ['ArrowUp', 'ArrowDown'] : ['ArrowLeft', 'ArrowRight'];
  switch (event.key) {
    case forth:
      return at < 0 ? 0 : Math.min(count - 1, at + 1);
    case back:
      return at < 0 ? count - 1 : Math.max(0, at - 1);
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/**
 * Where a key moves the choice of a radio group of `count` options from option `at`: the arrows
 * of both directions one option, past the last to the first and back as radio groups do, Home and
 * End to the ends. Null for any other key, an empty group and a key with Ctrl, Meta or Alt held.
 */
export function radioStep(event: Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey'>, at: number, count: number): number | null {
  if (count <= 0 || event.altKey || event.ctrlKey || event.metaKey) return null;
  switch (event.key) {
    case 'ArrowDown':
    case 'ArrowRight':
      return (at + 1) % count;
    case 'ArrowUp':
    case 'ArrowLeft':
      return at < 0 ? count - 1 : (at - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}

/** Alt with ArrowUp or ArrowDown, the reordering keys of a list: −1 for up, 1 for down, else null. */
export function reorderStep(event: Pick<KeyboardEvent, 'key' | 'altKey' | 'ctrlKey' | 'metaKey'>): -1 | 1 | null {
  if (!event.altKey || event.ctrlKey || event.metaKey) return null;
  return event.key === 'ArrowUp' ? -1 : event.key === 'ArrowDown' ? 1 : null;
}

export interface RovingListOptions<K extends RovingKey> {
  /** The rows' keys, in the order shown. */
  keys: () => readonly K[];
  /** The row that takes Tab while none has had the focus, or once the focused one is gone. */
  selected?: () => K | undefined | null;
  /** Called for a row moved to by a key, before it takes the focus (select it, scroll to it). */
  moved?: (key: K, index: number) => void | Promise<void>;
  /** Alt with the arrows asks to move the row one place up or down: the reordering lists. */
  reorder?: (key: K, to: number) => void;
  /** Enter or Space on the row itself (not on a control inside it). */
  activate?: (key: K) => void;
  orientation?: 'vertical' | 'horizontal';
}

let lists = 0;

/**
 * A list with one tab stop: the row last focused (else the selected one, else the first) takes Tab,
 * the arrows, Home and End move the focus along it, clamped at the ends. When the focused row
 * disappears, its place goes to the row now at its index (or the last one), and the focus follows
 * if it had been left on nothing. Bind `row(key)` on each row.
 */
export function useRovingList<K extends RovingKey>(options: RovingListOptions<K>) {
  const id = `roving-${++lists}`;
  const focused = ref<K>();
  const orientation = options.orientation ?? 'vertical';

  const tabKey = computed<K | undefined>(() => {
    const keys = options.keys();
    if (focused.value !== undefined && keys.includes(focused.value)) return focused.value;
    const selected = options.selected?.();
    if (selected !== undefined && selected !== null && keys.includes(selected)) return selected;
    return keys[0];
  });

  function element(key: K): HTMLElement | null {
    const wanted = String(key);
    for (const row of document.querySelectorAll<HTMLElement>(`[data-roving="${id}"]`)) if (row.dataset.rovingKey === wanted) return row;
    return null;
  }

  /** Gives a row the tab stop and the focus, once it is rendered. */
  async function focus(key: K) {
    focused.value = key;
    // A virtual list renders a row scrolled to on a later tick.
    for (let tick = 0; tick < 3; tick++) {
      const row = element(key);
      if (row) {
        row.focus();
        return;
      }
      await nextTick();
    }
  }

  function onKeydown(event: KeyboardEvent, key: K): boolean {
    if (event.target !== event.currentTarget) return false;
    const keys = options.keys();
    const at = keys.indexOf(key);
    const shift = options.reorder ? reorderStep(event) : null;
    if (options.reorder && shift !== null) {
      event.preventDefault();
      const to = at + shift;
      if (at >= 0 && to >= 0 && to < keys.length) options.reorder(key, to);
      return true;
    }
    if (options.activate && (event.key === 'Enter' || event.key === ' ') && !event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      options.activate(key);
      return true;
    }
    const next = rovingStep(event, at, keys.length, orientation);
    if (next === null) return false;
    event.preventDefault();
    const target = keys[next]!;
    const moving = options.moved?.(target, next);
    if (moving instanceof Promise) void moving.then(() => focus(target));
    else void focus(target);
    return true;
  }

  /** The attributes and listeners of a row. */
  function row(key: K) {
    return {
      tabindex: key === tabKey.value ? 0 : -1,
      'data-roving': id,
      'data-roving-key': String(key),
      onFocus: () => (focused.value = key),
      onKeydown: (event: KeyboardEvent) => onKeydown(event, key),
    };
  }

  // A removed row takes its focus with it: hand the place to the row now at its index.
  watch(
    () => [...options.keys()],
    (keys, before) => {
      const gone = focused.value;
      if (gone === undefined || keys.includes(gone)) return;
      const at = before.indexOf(gone);
      const heir = keys[Math.min(Math.max(at, 0), keys.length - 1)];
      focused.value = heir;
      const lost = !document.activeElement || document.activeElement === document.body;
      if (heir !== undefined && lost && at >= 0) void focus(heir);
    },
    { flush: 'post' },
  );

  return { tabKey, focused, row, focus, onKeydown };
}
