// The result of making mocks or a mock server from the selected requests, as it is shown.

import type { EndpointVariantsDTO, MocksBatchDTO } from '../bridge/clients/mocks';
import { language, t } from '../l10n/catalog';

const MAX_LINES = 5;
const MAX_MOCKS = 8;

const placeOf = (path: string) => {
  const segments = path.split('/').filter(Boolean);
  return segments.length ? segments.slice(-2).join('/') : '/';
};

/** The count, the created mocks by name (at most eight, the rest counted) and what to know about them. */
export function createdSummary(batch: MocksBatchDTO): { text: string; mocks: string[]; lines: string[] } {
  const created = batch.mocks.length;
  let text = t('shared.mocks-created.created', { count: created });
  if (batch.skipped > 0) text += `, ${t('shared.mocks-created.skipped', { count: batch.skipped })}`;
  text += '.';
  if (created > 0) text += ` ${t('shared.mocks-created.off')}`;

  const names = batch.mocks.map((m) => m.name || `${m.method} ${m.path}`);
  const mocks =
    names.length > MAX_MOCKS ? [...names.slice(0, MAX_MOCKS - 1), t('shared.mocks-created.rest', { count: names.length - (MAX_MOCKS - 1) })] : names;
  const lines = variantsLines(batch.variants);
  return { text, mocks, lines: [...lines, ...batch.warnings] };
}

/** One line per address split into variants: at most five, the rest counted in the last. */
export function variantsLines(variants: readonly EndpointVariantsDTO[]): string[] {
  const split = variants.filter((v) => v.count > 1);
  const places = new Map<string, number>();
  for (const v of split) places.set(placeOf(v.path), (places.get(placeOf(v.path)) ?? 0) + 1);
  const list = new Intl.ListFormat(language(), { type: 'conjunction' });
  const lines = split.map((v) => {
    const place = placeOf(v.path);
    const shown = (places.get(place) ?? 0) > 1 ? `${v.method} ${place}` : place;
    return t('shared.variants.line', { place: shown, count: v.count, fields: list.format(v.fields.map((f) => f.name)) });
  });
  if (lines.length > MAX_LINES) return [...lines.slice(0, MAX_LINES - 1), t('shared.variants.rest', { count: lines.length - (MAX_LINES - 1) })];
  return lines;
}
