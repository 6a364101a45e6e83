// The frame's keyboard shortcuts. The primary modifier is Ctrl (the command key on a Mac); a
// shortcut matches only with exactly the modifiers it names, by the key's character, or, when a
// non-Latin layout types another character, by the physical key.

export interface KeyStroke {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  repeat?: boolean;
}

export const isMac = (): boolean => typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform ?? '');

// Characters of the physical keys a shortcut may name.
const PHYSICAL: Record<string, string> = { Comma: ',', Period: '.', Slash: '/' };

function physicalCharacter(code: string): string {
  if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
  if (/^Digit[0-9]$/.test(code)) return code.slice(5);
  return PHYSICAL[code] ?? '';
}

/** The character a shortcut compares: the key's own, or the physical key's under a non-Latin layout. */
export function shortcutCharacter(stroke: KeyStroke): string {
  const key = stroke.key.length === 1 ? stroke.key.toLowerCase() : '';
  if (key && /^[\x20-\x7e]$/.test(key)) return key;
  return key ? physicalCharacter(stroke.code) : '';
}

/** Whether exactly the primary modifier, with Shift as `shift` says, is held. */
export function primaryOnly(stroke: KeyStroke, shift = false, mac = isMac()): boolean {
  const primary = mac ? stroke.metaKey : stroke.ctrlKey;
  const other = mac ? stroke.ctrlKey : stroke.metaKey;
  return primary && !other && !stroke.altKey && stroke.shiftKey === shift;
}

export type ShortcutAction =
  | { kind: 'section'; index: number }
  | { kind: 'settings' }
  | { kind: 'switcher' }
  | { kind: 'new-request' }
  | { kind: 'close-tab' };

/** What a key stroke asks of the frame, or null. */
export function frameShortcut(stroke: KeyStroke, mac = isMac()): ShortcutAction | null {
  if (stroke.repeat) return null;
  const character = shortcutCharacter(stroke);
  // The switcher also with Shift, and by the slash key whatever it types ("." under Russian).
  if ((primaryOnly(stroke, false, mac) || primaryOnly(stroke, true, mac)) && (character === '/' || stroke.code === 'Slash')) {
    return { kind: 'switcher' };
  }
  if (!primaryOnly(stroke, false, mac)) return null;
  if (/^[1-9]$/.test(character)) return { kind: 'section', index: Number(character) - 1 };
  if (character === ',') return { kind: 'settings' };
  if (character === 't') return { kind: 'new-request' };
  if (character === 'w') return { kind: 'close-tab' };
  return null;
}

/** "Ctrl+Shift+N", "Ctrl+Enter"; the command key only on a Mac. */
export function shortcutLabel(key: string, shift = false, mac = isMac()): string {
  const name = key.length === 1 ? key.toUpperCase() : key.charAt(0).toUpperCase() + key.slice(1);
  return [mac ? 'Cmd' : 'Ctrl', ...(shift ? ['Shift'] : []), name].join('+');
}

export function typingInField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  return !['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file'].includes(target.type);
}
