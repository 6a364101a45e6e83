// Texts of one exchange side: JSON formatting, query and form fields, raw HTTP and find counts.

import type { BodyDTO, HeaderEntryDTO } from '../bridge/clients/traffic';
import { type JsonLine, jsonLines, linesText } from './json-doc';

export const CAPTURE_LIMIT = 52_428_800;

export function looksJson(text: string): boolean {
  const first = text.trimStart()[0];
  return first === '{' || first === '[';
}

/** JSON pretty-printed with two spaces from its own tokens, or undefined when it does not parse. */
export function formatJson(text: string): string | undefined {
  if (!looksJson(text)) return undefined;
  const lines = jsonLines(text);
  return lines && linesText(lines);
}

/** How many strings inside strings are expanded, as the core expands them for its comparison. */
const MAX_EXPANSIONS = 32;

/**
 * The lines of JSON whose string values hold JSON, with each such string replaced by the JSON it
 * holds; like the formatted view they keep the digits and escapes as received.
 */
export function expandedLines(text: string, expansions = 0): JsonLine[] | undefined {
  const lines = looksJson(text) ? jsonLines(text) : undefined;
  if (!lines) return undefined;
  if (expansions < MAX_EXPANSIONS) {
    for (const line of lines) {
      for (const token of line.tokens) {
        if (token.kind !== 'string') continue;
        let held: string;
        try {
          held = JSON.parse(token.text) as string;
        } catch {
          continue;
        }
        const expanded = expandedLines(held, expansions + 1);
        if (expanded) token.text = linesText(expanded);
      }
    }
  }
  // The held documents went in as they were printed; one more pass indents them in place.
  return jsonLines(linesText(lines));
}

export function hasEmbeddedJson(text: string): boolean {
  try {
    let found = false;
    const walk = (v: unknown) => {
      if (found) return;
      if (typeof v === 'string') {
        if (looksJson(v)) {
          try {
            JSON.parse(v);
            found = true;
          } catch {
            /* a string that only looks like JSON */
          }
        }
      } else if (Array.isArray(v)) v.forEach(walk);
      else if (v && typeof v === 'object') Object.values(v).forEach(walk);
    };
    walk(JSON.parse(text));
    return found;
  } catch {
    return false;
  }
}

function decode(text: string): string {
  try {
    return decodeURIComponent(text.replace(/\+/g, ' '));
  } catch {
    return text;
  }
}

export function queryParams(path: string): [string, string][] {
  const at = path.indexOf('?');
  if (at < 0) return [];
  return path
    .slice(at + 1)
    .split('#', 1)[0]!
    .split('&')
    .filter(Boolean)
    .map((pair) => {
      const eq = pair.indexOf('=');
      return eq < 0 ? [decode(pair), ''] : [decode(pair.slice(0, eq)), decode(pair.slice(eq + 1))];
    });
}

export function header(headers: HeaderEntryDTO[] | null, name: string): string {
  const lower = name.toLowerCase();
  return (headers ?? []).find((h) => h.name.toLowerCase() === lower)?.value ?? '';
}

export interface FormField {
  name: string;
  value: string;
  file?: { name: string; size: number };
}

/** The fields of a form body, or undefined when the body is no form. */
export function formFields(contentType: string, body: BodyDTO): FormField[] | undefined {
  const type = contentType.split(';', 1)[0]!.trim().toLowerCase();
  const text = body.text ?? (body.base64 ? atob(body.base64) : '');
  if (type === 'application/x-www-form-urlencoded') {
    return text
      .split('&')
      .filter(Boolean)
      .map((pair) => {
        const eq = pair.indexOf('=');
        return eq < 0 ? { name: decode(pair), value: '' } : { name: decode(pair.slice(0, eq)), value: decode(pair.slice(eq + 1)) };
      });
  }
  if (type !== 'multipart/form-data') return undefined;
  const boundary = /boundary="?([^";]+)"?/i.exec(contentType)?.[1];
  if (!boundary) return undefined;
  const fields: FormField[] = [];
  for (const part of text.split(`--${boundary}`).slice(1)) {
    if (part.startsWith('--')) break;
    const split = part.indexOf('\r\n\r\n');
    const head = split < 0 ? part : part.slice(0, split);
    let value = split < 0 ? '' : part.slice(split + 4);
    if (value.endsWith('\r\n')) value = value.slice(0, -2);
    const disposition = /content-disposition:([^\r\n]*)/i.exec(head)?.[1] ?? '';
    const name = /\bname="([^"]*)"/i.exec(disposition)?.[1] ?? '';
    const file = /\bfilename="([^"]*)"/i.exec(disposition)?.[1];
    if (file !== undefined) fields.push({ name, value: '', file: { name: file, size: new TextEncoder().encode(value).length } });
    else fields.push({ name, value });
  }
  return fields;
}

export function bodyText(body: BodyDTO): string {
  return body.text ?? '';
}

export function rawRequest(method: string, path: string, proto: string, host: string, headers: HeaderEntryDTO[] | null, body: BodyDTO): string {
  const lines = [`${method} ${path} ${proto || 'HTTP/1.1'}`];
  if (!header(headers, 'host')) lines.push(`Host: ${host}`);
  for (const h of headers ?? []) lines.push(`${h.name}: ${h.value}`);
  return `${lines.join('\n')}\n\n${bodyText(body)}`;
}

export function rawResponse(
  proto: string,
  status: number,
  reason: string,
  headers: HeaderEntryDTO[] | null,
  body: BodyDTO,
  trailers: HeaderEntryDTO[] | null,
): string {
  const first = [proto || 'HTTP/1.1', String(status), reason].filter(Boolean).join(' ');
  const lines = [first, ...(headers ?? []).map((h) => `${h.name}: ${h.value}`)];
  let text = `${lines.join('\n')}\n\n${bodyText(body)}`;
  if (trailers?.length) text += `\n${trailers.map((h) => `${h.name}: ${h.value}`).join('\n')}`;
  return text;
}
