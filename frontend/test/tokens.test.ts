import fs from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import { ICON_NAMES, ICONS } from '../src/ruvel/icons';

const css = fs.readFileSync(path.resolve(import.meta.dirname, '../src/ruvel/styles/tokens.css'), 'utf8');

function block(selector: string): Map<string, string> {
  const start = css.indexOf(`${selector} {`);
  expect(start).toBeGreaterThanOrEqual(0);
  const body = css.slice(start, css.indexOf('\n}', start));
  return new Map([...body.matchAll(/(--ruvel-[\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
}

const root = block(':root');
const light = block(":root,\n[data-theme='light']");
const dark = block("[data-theme='dark']");

describe('design tokens', () => {
  it('has the telling values', () => {
    expect(root.get('--ruvel-vexa-500')).toBe('#ed1b24');
    expect(root.get('--ruvel-vexa-600')).toBe('#d40f1d');
    expect(root.get('--ruvel-vexa-700')).toBe('#c0001a');
    expect(root.get('--ruvel-warm-0')).toBe('#fffefb');
    expect(root.get('--ruvel-warm-1050')).toBe('#171a1b');
    expect(root.get('--ruvel-text-md')).toBe('0.875rem');
    expect(root.get('--ruvel-size-sidebar')).toBe('232px');
    expect(root.get('--ruvel-z-toast')).toBe('600');
    expect(light.get('--ruvel-accent')).toBe('var(--ruvel-vexa-700)');
    expect(light.get('--ruvel-surface-canvas')).toBe('var(--ruvel-warm-50)');
    expect(dark.get('--ruvel-accent')).toBe('var(--ruvel-vexa-600)');
    expect(dark.get('--ruvel-surface-canvas')).toBe('var(--ruvel-warm-1050)');
    expect(dark.get('--ruvel-text-primary')).toBe('var(--ruvel-fg-light)');
    expect(dark.get('--ruvel-status-danger')).toBe('var(--ruvel-red-bright)');
    expect(light.get('--ruvel-status-danger')).toBe('var(--ruvel-red-faded)');
  });

  it('both themes define the same semantic colours, 32 palette colours among them', () => {
    expect([...dark.keys()].sort()).toEqual([...light.keys()].sort());
    expect([...light.keys()].filter((k) => k.startsWith('--ruvel-palette-'))).toHaveLength(32);
    for (const value of [...light.values(), ...dark.values()]) {
      for (const used of value.matchAll(/var\((--ruvel-[\w-]+)\)/g)) {
        expect(root.has(used[1]!) || light.has(used[1]!), used[1]).toBe(true);
      }
    }
  });
});

describe('icons', () => {
  it('are the 79 named line icons', () => {
    expect(ICON_NAMES).toHaveLength(79);
    for (const name of ICON_NAMES) expect(ICONS[name], name).toMatch(/^M[\d.\s,MmLlHhVvCcSsQqTtAaZz-]+$/);
  });
});
