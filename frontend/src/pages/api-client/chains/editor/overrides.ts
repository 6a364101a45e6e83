// A step's overrides: their rows as one list, their lines for a card's tooltip, and emptiness.

import type { ChainStepDTO } from '../../../../bridge/clients/chains';
import { t } from '../../../../l10n/catalog';

export type Override = NonNullable<ChainStepDTO['override']>;
export type OverridePart = 'query' | 'headers' | 'body';
export const PARTS: OverridePart[] = ['query', 'headers', 'body'];

export function overrideRows(override: Override | null): { part: OverridePart; name: string; op: string; value: string; type: string }[] {
  if (!override) return [];
  return PARTS.flatMap((part) =>
    (override[part] as { name?: string; path?: string; op: string; value: string; type?: string }[]).map((r) => ({ part, name: r.name ?? r.path ?? '', op: r.op, value: r.value, type: r.type ?? 'string' })),
  );
}

export function overrideLines(override: Override | null): string[] {
  return overrideRows(override).map((r) => {
    const name = r.name.trim() || '…';
    if (r.op === 'remove') return t(`chains.override.line.${r.part}-removed`, { name });
    return t(`chains.override.line.${r.part}`, { name, value: r.type === 'null' ? 'null' : r.value });
  });
}

/** An override without rows is stored as none. */
export function normalised(override: Override | null): Override | null {
  return override && PARTS.some((p) => override[p].length) ? override : null;
}
