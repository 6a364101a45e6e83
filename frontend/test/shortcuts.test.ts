import { describe, expect, it } from 'vitest';

import { frameShortcut, shortcutLabel, type KeyStroke } from '../src/frame/shortcuts';

const stroke = (key: string, code: string, mods: Partial<KeyStroke> = {}): KeyStroke => ({
  key,
  code,
  ctrlKey: false,
  metaKey: false,
  shiftKey: false,
  altKey: false,
  ...mods,
});
const ctrl = { ctrlKey: true };

describe('frame shortcuts', () => {
  it.each([
    ['Ctrl+1', stroke('1', 'Digit1', ctrl), { kind: 'section', index: 0 }],
    ['Ctrl+7', stroke('7', 'Digit7', ctrl), { kind: 'section', index: 6 }],
    ['Ctrl+9', stroke('9', 'Digit9', ctrl), { kind: 'section', index: 8 }],
    ['Ctrl+,', stroke(',', 'Comma', ctrl), { kind: 'settings' }],
    // Russian layout: the comma key types "б", the slash key ".", letters are Cyrillic.
    ['Ctrl+б (Russian comma key)', stroke('б', 'Comma', ctrl), { kind: 'settings' }],
    ['Ctrl+. on the slash key (Russian)', stroke('.', 'Slash', ctrl), { kind: 'switcher' }],
    ['Ctrl+е (Russian T key)', stroke('е', 'KeyT', ctrl), { kind: 'new-request' }],
    ['Ctrl+/', stroke('/', 'Slash', ctrl), { kind: 'switcher' }],
    ['Ctrl+Shift+/', stroke('?', 'Slash', { ctrlKey: true, shiftKey: true }), { kind: 'switcher' }],
    ['Ctrl+W', stroke('w', 'KeyW', ctrl), { kind: 'close-tab' }],
  ])('%s', (_name, keys, action) => expect(frameShortcut(keys, false)).toEqual(action));

  it.each([
    ['a bare digit', stroke('1', 'Digit1')],
    ['Ctrl+Shift+1', stroke('!', 'Digit1', { ctrlKey: true, shiftKey: true })],
    ['Ctrl+Alt+1', stroke('1', 'Digit1', { ctrlKey: true, altKey: true })],
    ['Ctrl+Meta+1', stroke('1', 'Digit1', { ctrlKey: true, metaKey: true })],
    ['Meta+1 off a Mac', stroke('1', 'Digit1', { metaKey: true })],
    ['Ctrl+0', stroke('0', 'Digit0', ctrl)],
    ['a key repeat', stroke('1', 'Digit1', { ctrlKey: true, repeat: true })],
    ['Ctrl+Shift+,', stroke('<', 'Comma', { ctrlKey: true, shiftKey: true })],
  ])('ignores %s', (_name, keys) => expect(frameShortcut(keys, false)).toBeNull());

  it('uses the command key on a Mac and only there', () => {
    expect(frameShortcut(stroke('2', 'Digit2', { metaKey: true }), true)).toEqual({ kind: 'section', index: 1 });
    expect(frameShortcut(stroke('2', 'Digit2', ctrl), true)).toBeNull();
    expect(shortcutLabel('n', true, false)).toBe('Ctrl+Shift+N');
    expect(shortcutLabel(',', false, false)).toBe('Ctrl+,');
    expect(shortcutLabel('7', false, true)).toBe('Cmd+7');
    expect(shortcutLabel('Enter', false, false)).toBe('Ctrl+Enter');
    expect(shortcutLabel('enter', false, true)).toBe('Cmd+Enter');
  });
});
