// Decisions of the import dialog that do not need the page: what a paste or a drop becomes, the
// folder name's checks, and the sequence that drops answers of older loads.

export const MAX_DROP_BYTES = 16 * 1024 * 1024;
export const MAX_FOLDER_NAME = 128;
export const FOLDER_CHECK_DELAY = 200;
/** A paste is planned this long after the field last changed. */
export const PASTE_PLAN_DELAY = 120;
export const VARIABLES_LISTED = 12;
export const ITEMS_LISTED = 5;

export type ImportSource =
  | { kind: 'file'; path: string }
  | { kind: 'text'; text: string; name?: string }
  | { kind: 'url'; url: string };

const urlOnly = /^https?:\/\/\S+$/i;

/** A paste: a lone http(s) URL loads as a URL, anything else goes as the text itself; blank sends nothing. */
export function pastedSource(text: string): ImportSource | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  if (urlOnly.test(trimmed)) return { kind: 'url', url: trimmed };
  return { kind: 'text', text };
}

/** A drop: only the first file counts, and one over the limit is refused before it is read. */
export function droppedFile<F extends { size: number }>(files: readonly F[]): { file: F } | { problem: 'tooLarge' } | null {
  const file = files[0];
  if (!file) return null;
  if (file.size > MAX_DROP_BYTES) return { problem: 'tooLarge' };
  return { file };
}

export const codePoints = (text: string) => [...text].length;

export type FolderCheck = { kind: 'invalid' } | { kind: 'none' } | { kind: 'verify'; name: string };

/** After a change of the folder field: refuse a long name at once, skip the name verified last, else verify. */
export function folderCheck(field: string, title: string, lastVerified: string): FolderCheck {
  const name = field.trim() || title;
  if (codePoints(name) > MAX_FOLDER_NAME) return { kind: 'invalid' };
  if (name === lastVerified) return { kind: 'none' };
  return { kind: 'verify', name };
}

/** Numbers each load; an answer counts only while no newer load has started. */
export class Sequence {
  private current = 0;
  next(): number {
    return ++this.current;
  }
  isCurrent(n: number): boolean {
    return n === this.current;
  }
}

/** A new environment's proposed name: the folder name made unique among names, case ignored. */
export function uniqueName(base: string, taken: readonly string[]): string {
  const used = new Set(taken.map((n) => n.toLocaleLowerCase()));
  if (!used.has(base.toLocaleLowerCase())) return base;
  for (let i = 2; ; i++) {
    const name = `${base} ${i}`;
    if (!used.has(name.toLocaleLowerCase())) return name;
  }
}

/** Up to `limit` items, and how many were left out. */
export function listed<T>(items: readonly T[], limit: number): { shown: T[]; rest: number } {
  return { shown: items.slice(0, limit), rest: Math.max(0, items.length - limit) };
}

/** A problem's detail: its message after the first ": ", trimmed, with a capital first letter. */
export function problemDetail(message: string): string {
  const at = message.indexOf(': ');
  const rest = (at >= 0 ? message.slice(at + 2) : message).trim();
  return rest ? rest[0]!.toLocaleUpperCase() + rest.slice(1) : '';
}
