// The body comparison as one flat list of lines and gaps, for a virtual list, and the places
// where the model (the JSON structure) changed.

import type { CompareHunkDTO, CompareRowDTO } from '../bridge/clients/traffic';

export interface DiffItem {
  key: string;
  /** Unchanged lines left out here (a gap), or 0 for a line. */
  gap: number;
  row: CompareRowDTO | null;
  /** The kind shown: with only model changes, a line changed in value alone shows as equal. */
  kind: CompareRowDTO['kind'];
  /** The line carries a structural change. */
  shape: boolean;
}

export interface DiffOptions {
  onlyChanges: boolean;
  modelOnly: boolean;
  /** Whether a line passes the search; gaps are left out while one is active. */
  match?: (row: CompareRowDTO) => boolean;
}

export function diffItems(hunks: readonly CompareHunkDTO[], trailing: number, options: DiffOptions): DiffItem[] {
  const out: DiffItem[] = [];
  const searching = !!options.match;
  hunks.forEach((h, i) => {
    if (h.skipped && !searching) out.push({ key: `g${i}`, gap: h.skipped, row: null, kind: 'equal', shape: false });
    (h.rows ?? []).forEach((row, j) => {
      const shape = row.shape !== null && row.shape !== undefined;
      const kind = options.modelOnly && !shape ? 'equal' : row.kind;
      if (options.onlyChanges && kind === 'equal') return;
      if (options.match && !options.match(row)) return;
      out.push({ key: `r${i}.${j}`, gap: 0, row, kind, shape });
    });
  });
  if (trailing && !searching) out.push({ key: 'end', gap: trailing, row: null, kind: 'equal', shape: false });
  return out;
}

/** The first item of each run of consecutive lines that carry a structural change. */
export function changePlaces(items: readonly DiffItem[]): number[] {
  const out: number[] = [];
  items.forEach((item, i) => {
    if (item.shape && !items[i - 1]?.shape) out.push(i);
  });
  return out;
}
