// What the override rows suggest from the step's request: query and header names with their
// values as examples, and the paths of its JSON body with the kind of value each holds.

import type { KeyValueDTO } from '../../../../bridge/clients/client';
import { placeholdersAsNumbers } from '../../../../requests/request-record';

export interface Suggestion {
  name: string;
  example: string;
  /** JSON kind of a body path's value: object, array, string, number, boolean or null. */
  kind?: string;
}

export const BODY_PATH_LIMIT = 500;

const cut = (text: string) => (text.length > 80 ? `${text.slice(0, 79)}…` : text);

/** Names of the enabled rows of the full request, each once; else the described names. */
export function nameSuggestions(rows: KeyValueDTO[] | undefined, described: string[] | null | undefined): Suggestion[] {
  if (!rows) return [...new Set(described ?? [])].filter((n) => n.trim()).map((name) => ({ name, example: '' }));
  const seen = new Set<string>();
  const out: Suggestion[] = [];
  for (const row of rows) {
    const name = row.key.trim();
    if (!row.enabled || !name || seen.has(name)) continue;
    seen.add(name);
    out.push({ name, example: cut(row.value) });
  }
  return out;
}

/** A member name as a path segment: special characters escaped, an empty name as "". */
export function pathSegment(name: string): string {
  return name === '' ? '""' : name.replace(/[\\.[\]{}"~]/g, (c) => `\\${c}`);
}

const kindOf = (value: unknown) => (value === null ? 'null' : Array.isArray(value) ? 'array' : typeof value);

/** Every member and array item of a JSON body, depth first, at most `limit`; none when it does not parse. */
export function bodyPaths(text: string | undefined, limit = BODY_PATH_LIMIT): Suggestion[] {
  if (!text?.trim()) return [];
  let root: unknown;
  try {
    root = JSON.parse(placeholdersAsNumbers(text));
  } catch {
    return [];
  }
  const out: Suggestion[] = [];
  const walk = (value: unknown, path: string): boolean => {
    if (path) {
      const kind = kindOf(value);
      out.push({ name: path, kind, example: kind === 'object' || kind === 'array' ? '' : cut(String(value)) });
      if (out.length >= limit) return false;
    }
    if (Array.isArray(value)) {
      for (let i = 0; i < value.length; i++) if (!walk(value[i], `${path}[${i}]`)) return false;
    } else if (value && typeof value === 'object') {
      for (const [key, member] of Object.entries(value)) if (!walk(member, path ? `${path}.${pathSegment(key)}` : pathSegment(key))) return false;
    }
    return true;
  };
  walk(root, '');
  return out;
}

/** The type a body row takes from a picked path's kind. */
export function typeForKind(kind: string | undefined): string {
  if (kind === 'number' || kind === 'boolean' || kind === 'null') return kind;
  return kind === 'object' || kind === 'array' ? 'json' : 'string';
}
