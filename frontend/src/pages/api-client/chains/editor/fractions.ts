// Saved shares of the editor's height: the bottom properties pane and the run panel.

export const PANEL_FRACTION = 'varnholt.chains.panel-fraction';
export const RUN_FRACTION = 'varnholt.chains.run-fraction';
export const DEFAULTS: Record<string, number> = { [PANEL_FRACTION]: 0.42, [RUN_FRACTION]: 0.34 };

export const clampFraction = (value: number) => Math.min(0.9, Math.max(0.2, value));

export function readFraction(key: string, storage: Pick<Storage, 'getItem'> = localStorage): number {
  const value = Number(storage.getItem(key));
  return storage.getItem(key) !== null && Number.isFinite(value) ? clampFraction(value) : DEFAULTS[key]!;
}

export function writeFraction(key: string, value: number, storage: Pick<Storage, 'setItem'> = localStorage): number {
  const kept = clampFraction(value);
  storage.setItem(key, kept.toFixed(3));
  return kept;
}

/** The layout by the editor's width. */
export function layoutOf(width: number): { wide: boolean; labels: boolean; menu: boolean; icons: boolean } {
  return { wide: width >= 880, labels: width >= 880, menu: width < 560, icons: width < 420 };
}
