// Key names as the page shows them: Cmd on macOS, Ctrl elsewhere.

export const SEPARATOR = '\u00a0· ';

export const onMac = () => typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform);

export function shortcut(key: string, shift = false): string {
  return onMac() ? `${shift ? '⇧' : ''}⌘${key}` : `Ctrl+${shift ? 'Shift+' : ''}${key}`;
}

/** Ctrl (Cmd on macOS) is held, and Shift exactly as asked. */
export const withMod = (event: KeyboardEvent, shift = false) => (onMac() ? event.metaKey : event.ctrlKey) && event.shiftKey === shift && !event.altKey;
