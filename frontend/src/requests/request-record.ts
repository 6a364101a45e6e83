// The page's copy of a request: the URL's query split into rows, defaults filled in; the URL as
// the field shows it; typed text merged back into the rows; the JSON check of a body.

import type { CaptureDTO, KeyValueDTO, RequestDTO } from '../bridge/clients/client';
import { t } from '../l10n/catalog';

export const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS', 'TRACE', 'CONNECT'] as const;
export const BODY_MODES = ['none', 'json', 'text', 'xml', 'form', 'multipart'] as const;
export const DEFAULT_TIMEOUT_MS = 30000;

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const rows = (value: unknown): KeyValueDTO[] =>
  (Array.isArray(value) ? value : []).map((r: Partial<KeyValueDTO>) => ({
    key: text(r?.key),
    value: text(r?.value),
    enabled: r?.enabled === true,
    description: text(r?.description),
  }));

function decode(part: string): string {
  const spaced = part.replace(/\+/g, ' ');
  try {
    return decodeURIComponent(spaced);
  } catch {
    return part;
  }
}

/** Rows of a query text: split at "&", key and value at the first "=", empty pairs dropped. */
export function queryRows(query: string): KeyValueDTO[] {
  const out: KeyValueDTO[] = [];
  for (const item of query.split('&')) {
    const at = item.indexOf('=');
    const key = decode(at < 0 ? item : item.slice(0, at));
    const value = at < 0 ? '' : decode(item.slice(at + 1));
    if (!key && !value) continue;
    out.push({ key, value, enabled: true, description: '' });
  }
  return out;
}

/** The URL cut at its first "?" and the rows of what follows. */
export function splitUrl(typed: string): { url: string; rows: KeyValueDTO[] } {
  const at = typed.indexOf('?');
  if (at < 0) return { url: typed, rows: [] };
  return { url: typed.slice(0, at), rows: queryRows(typed.slice(at + 1)) };
}

function capture(value: Partial<CaptureDTO> | undefined): CaptureDTO {
  return {
    enabled: value?.enabled === true,
    source: value?.source === 'header' || value?.source === 'cookie' ? value.source : 'body',
    path: text(value?.path),
    variable: text(value?.variable),
    secret: value?.secret === true,
    environment: value?.environment === true,
  };
}

/** The record of a request as the core gives it. */
export function fromDTO(dto: Partial<RequestDTO>): RequestDTO {
  const split = splitUrl(text(dto.url));
  const body = dto.body ?? ({} as Partial<RequestDTO['body']>);
  const auth = dto.auth ?? ({} as Partial<RequestDTO['auth']>);
  const settings = dto.settings ?? ({} as Partial<RequestDTO['settings']>);
  return {
    id: text(dto.id),
    name: text(dto.name),
    method: text(dto.method) || 'GET',
    url: split.url,
    query: [...rows(dto.query), ...split.rows],
    headers: rows(dto.headers),
    body: { mode: text(body.mode) || 'none', text: text(body.text), form: rows(body.form) },
    auth: {
      type: text(auth.type) || 'none',
      token: text(auth.token),
      username: text(auth.username),
      password: text(auth.password),
      key: text(auth.key),
      value: text(auth.value),
      in: auth.in === 'query' ? 'query' : 'header',
    },
    settings: {
      timeoutMs: typeof settings.timeoutMs === 'number' ? settings.timeoutMs : 0,
      followRedirects: settings.followRedirects === true,
      insecureTls: settings.insecureTls === true,
    },
    notes: text(dto.notes),
    captures: (Array.isArray(dto.captures) ? dto.captures : []).map(capture),
  };
}

/** A deep copy: what is written to the core or kept as a snapshot. */
export function copyRequest(request: RequestDTO): RequestDTO {
  return JSON.parse(JSON.stringify(request)) as RequestDTO;
}

// Encoded as a URL component, but placeholders keep their braces.
function encodePart(part: string): string {
  return encodeURIComponent(part).replace(/%7B%7B/gi, '{{').replace(/%7D%7D/gi, '}}');
}

/** The URL as the field shows it while not focused: the enabled rows after "?". */
export function shownUrl(request: Pick<RequestDTO, 'url' | 'query'>): string {
  const base = request.url.split('?')[0] ?? '';
  const enabled = request.query.filter((r) => r.enabled && (r.key || r.value));
  if (enabled.length === 0) return base;
  return `${base}?${enabled.map((r) => `${encodePart(r.key)}=${encodePart(r.value)}`).join('&')}`;
}

/**
 * Typed text into the request: enabled rows take the typed rows in order (keeping their flags and
 * descriptions), enabled rows beyond them go, disabled rows stay, further typed rows are added.
 */
export function applyTypedUrl(request: RequestDTO, typed: string) {
  const split = splitUrl(typed);
  if (request.url !== split.url) request.url = split.url;
  const typedRows = split.rows;
  let next = 0;
  const query: KeyValueDTO[] = [];
  for (const row of request.query) {
    if (!row.enabled) {
      query.push(row);
      continue;
    }
    const replacement = typedRows[next++];
    if (!replacement) continue;
    // Rows keep their objects, and only changed fields are written: a keystroke then touches one row.
    if (row.key !== replacement.key) row.key = replacement.key;
    if (row.value !== replacement.value) row.value = replacement.value;
    query.push(row);
  }
  for (; next < typedRows.length; next++) query.push(typedRows[next]!);
  const same = query.length === request.query.length && query.every((row, i) => row === request.query[i]);
  if (!same) request.query = query;
}

/** Text pasted into the URL that is a curl command. */
export function isCurlCommand(pasted: string): boolean {
  return /^\s*(\$\s*)?curl\s/.test(pasted);
}

/** Bare placeholders (outside JSON strings) read as the number 0. */
export function placeholdersAsNumbers(body: string): string {
  let out = '';
  let inString = false;
  for (let i = 0; i < body.length; i++) {
    const c = body[i]!;
    if (inString) {
      out += c;
      if (c === '\\') {
        out += body[i + 1] ?? '';
        i++;
      } else if (c === '"') inString = false;
      continue;
    }
    if (c === '"') {
      inString = true;
      out += c;
      continue;
    }
    if (c === '{' && body[i + 1] === '{') {
      const end = body.indexOf('}}', i + 2);
      if (end > 0) {
        out += '0';
        i = end + 1;
        continue;
      }
    }
    out += c;
  }
  return out;
}

/**
 * What is wrong with a JSON body that does not parse: the parser's message, or a phrase in the
 * interface language when it gives none; '' when it parses or is blank.
 */
export function jsonProblem(body: string): string {
  if (!body.trim()) return '';
  try {
    JSON.parse(placeholdersAsNumbers(body));
    return '';
  } catch (reason) {
    return reason instanceof Error && reason.message ? reason.message : t('client.body.invalid-json');
  }
}

/** The body indented by two blanks; unchanged when the text itself is not JSON. */
export function formatJson(body: string): string {
  try {
    return JSON.stringify(JSON.parse(body), null, 2);
  } catch {
    return body;
  }
}

/** A timeout as typed in the settings: empty, zero or not a number gives the default. */
export function timeoutOf(typed: string): number {
  const value = Math.round(Number(typed.trim()));
  return typed.trim() && Number.isFinite(value) && value > 0 ? value : DEFAULT_TIMEOUT_MS;
}
