// The 32 named colours of tags and swatches, in the order the pickers offer them; each is the
// theme's `--ruvel-palette-<name>` and is named to the user by "ruvel.palette.<name>".
export const PALETTE = [
  'orange', 'blue', 'green', 'orchid', 'sky', 'red', 'amber', 'violet',
  'rose', 'teal', 'cocoa', 'navy', 'pine', 'clay', 'lavender', 'berry',
  'forest', 'plum', 'ocean', 'grape', 'sage', 'sand', 'indigo', 'brick',
  'ochre', 'steel', 'copper', 'moss', 'mauve', 'slate', 'cyan', 'emerald',
] as const;

export type PaletteColour = (typeof PALETTE)[number];

export const paletteVar = (colour: string) => `var(--ruvel-palette-${colour})`;
