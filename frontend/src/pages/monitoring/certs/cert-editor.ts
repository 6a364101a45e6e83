// The form of the certificate set editor: rows with a stable identity, what counts as a change,
// the merge of pasted hosts and the reasons that keep the form from being saved.

import type { CertCatalogDTO, CertSetDTO } from '../../../bridge/clients/cert-checks';
import { DEFAULT_PORT, pasteWords, rowProblem, type HostProblem } from './cert-host';

export const MAX_NAME = 120;
export const HIGHLIGHT_MS = 2400;
export const DEFAULT_TIME = '09:00';

export interface HostRow {
  key: number;
  host: string;
  port: number;
  purpose: string;
}

let nextKey = 1;
export const blankRow = (): HostRow => ({ key: nextKey++, host: '', port: DEFAULT_PORT, purpose: '' });
export const isBlank = (row: HostRow) => row.host.trim() === '';

export function rowsOf(set: CertSetDTO): HostRow[] {
  const rows = set.hosts.map((h) => ({ key: nextKey++, host: h.host, port: h.port || DEFAULT_PORT, purpose: h.purpose }));
  return rows.length ? rows : [blankRow()];
}

export const limits = (catalog: CertCatalogDTO | null) => ({
  maxHosts: catalog?.maxHosts || 100,
  maxDays: catalog?.maxExpiryWarnDays || 365,
  defaultDays: catalog?.defaultExpiryWarnDays || 90,
});

/** The set the form stands for, blank host rows left out. */
export function setOf(base: CertSetDTO, rows: HostRow[], fields: Omit<CertSetDTO, 'hosts' | 'id' | 'folder' | 'nextRunAt' | 'nextRunReason' | 'revision'>): CertSetDTO {
  return {
    ...base,
    ...fields,
    hosts: rows.filter((r) => !isBlank(r)).map((r) => ({ host: r.host.trim(), port: r.port, purpose: r.purpose.trim() })),
  };
}

export const comparable = (set: CertSetDTO) =>
  JSON.stringify([set.name, set.description, set.hosts, set.minAndroidApi, set.minIos, set.expiryWarnDays, set.schedule]);

export const problemOf = (row: HostRow): HostProblem => (isBlank(row) ? '' : rowProblem(row.host, row.port));

export const validTime = (text: string) => /^\d\d:\d\d$/.test(text);

/** Why saving is not possible now, or ''. */
export function blockedReason(
  rows: HostRow[],
  android: number,
  ios: string,
  time: string | null,
  maxHosts: number,
  t: (key: string, args?: Record<string, unknown>) => string,
): string {
  if (rows.some((r) => problemOf(r))) return t('certs.editor.hosts.fix');
  if (android <= 0 && !ios) return t('certs.editor.platforms.none');
  if (time !== null && !validTime(time)) return t('certs.editor.schedule.time-missing');
  const count = rows.filter((r) => !isBlank(r)).length;
  if (count > maxHosts) return t('certs.editor.hosts.limit', { count: maxHosts });
  return '';
}

export interface PasteResult {
  rows: HostRow[];
  added: number;
  repeated: number;
  skipped: number;
  /** The row that takes the focus afterwards. */
  focus: number;
}

/** Pasted text merged into the rows at the current row, or null when the field takes it as typed. */
export function mergePaste(rows: HostRow[], at: number, pasted: string, wholeSelected: boolean): PasteResult | null {
  const { entries, skipped } = pasteWords(pasted);
  const trimmed = pasted.trim();
  if (!entries.length) return null;
  if (entries.length === 1 && !skipped && entries[0]!.host === trimmed && entries[0]!.port === DEFAULT_PORT) return null;
  const current = rows[at]!;
  const replace = isBlank(current) || wholeSelected;
  const existing = new Set(
    rows.filter((r, i) => !(i === at && replace) && !isBlank(r)).map((r) => `${r.host.trim().toLowerCase()}:${r.port || DEFAULT_PORT}`),
  );
  const fresh = entries.filter((e) => !existing.has(`${e.host}:${e.port}`));
  const repeated = entries.length - fresh.length;
  const next = rows.slice();
  let insertAt = at + 1;
  let focus = current.key;
  fresh.forEach((entry, i) => {
    if (i === 0 && replace) {
      next[at] = { ...current, host: entry.host, port: entry.port };
      return;
    }
    const row = { ...blankRow(), host: entry.host, port: entry.port };
    next.splice(insertAt++, 0, row);
    focus = row.key;
  });
  return { rows: next, added: fresh.length, repeated, skipped, focus };
}
