// The rows of a body model as shown: descendants of folded rows left out. A row folds when the
// row after it lies deeper.

import type { ModelFieldDTO } from '../bridge/clients/contracts';

export interface ModelRow {
  field: ModelFieldDTO;
  index: number;
  foldable: boolean;
}

export function modelRows(fields: readonly ModelFieldDTO[], folded: ReadonlySet<string>): ModelRow[] {
  const out: ModelRow[] = [];
  let hideDeeperThan = -1;
  for (let i = 0; i < fields.length; i++) {
    const field = fields[i]!;
    if (hideDeeperThan >= 0) {
      if (field.depth > hideDeeperThan) continue;
      hideDeeperThan = -1;
    }
    const foldable = (fields[i + 1]?.depth ?? -1) > field.depth;
    out.push({ field, index: i, foldable });
    if (foldable && folded.has(field.path)) hideDeeperThan = field.depth;
  }
  return out;
}

/** What a page may offer on the fields of a model: the variable a field is saved to, and saving one. */
export interface FieldActions {
  tag(field: string): { variable: string; secret: boolean } | null;
  save(field: string): void;
}
