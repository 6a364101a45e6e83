// The mock editor's rules that need no screen: the form a mock takes in the editor, the dirty
// test, condition problems, JSON checks that keep the text's own numbers, the download header,
// the recording filter's verdict on a host, and the order and matching of cases.

import type { CaptureRulesDTO } from '../bridge/clients/proxy';
import type { CaseDTO, MockConditionDTO, MockDTO, MockHeaderDTO, OverrideDTO } from '../bridge/clients/mocks';
import { JSON_SPACE, reindentJson } from '../ruvel/code-highlight';
import { compareNames, isBlank } from './tree';

export { reindentJson };

export const MAX_CONDITIONS = 16;
export const MAX_CONDITION_NAME = 256;
export const MAX_CONDITION_VALUE = 1024;
export const MAX_DESCRIPTION = 2000;
export const DESCRIPTION_COUNTER_FROM = 1800;
export const MAX_DELAY = 60000;
export const DELAY_STEP = 100;
export const MIN_STATUS = 200;
export const MAX_STATUS = 599;
export const MAX_CASE_NAME = 128;
export const MAX_SUGGESTIONS = 5;
export const INSTANT_JSON_CHECK = 20000;
export const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS', 'TRACE', 'CONNECT'] as const;

// Through JSON: the draft is a reactive proxy, which structured cloning refuses.
export const clone = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

export function headerValue(headers: readonly MockHeaderDTO[], name: string): string | undefined {
  const lower = name.toLowerCase();
  return headers.find((h) => !h.off && h.name.trim().toLowerCase() === lower)?.value;
}

/** The header rows that are saved: switched on and named, without the editor's own flag. */
export const keptHeaders = (headers: readonly MockHeaderDTO[]): MockHeaderDTO[] =>
  headers.filter((h) => !h.off && h.name.trim() !== '').map(({ name, value }) => ({ name, value }));

/** The content type the body is read as: the header, else the body file's type. */
export function contentTypeOf(headers: readonly MockHeaderDTO[], bodyType: string): string {
  return headerValue(headers, 'Content-Type') ?? bodyType;
}

/** The parser's problem with a non-empty text, '' when it parses or is empty. */
export function jsonProblem(text: string): { invalid: boolean; message: string } {
  if (!text.trim()) return { invalid: false, message: '' };
  try {
    JSON.parse(text);
    return { invalid: false, message: '' };
  } catch (reason) {
    return { invalid: true, message: reason instanceof Error ? reason.message : '' };
  }
}

export const isJsonType = (type: string) => type.toLowerCase().includes('json');

/** A text body of a JSON type re-indented, as the editor shows it; anything else unchanged. */
export function forEditor<T extends Pick<MockDTO, 'headers' | 'body'>>(value: T): T {
  const copy = clone(value);
  if (copy.body.mode === 'text' && isJsonType(contentTypeOf(copy.headers, copy.body.contentType))) {
    const pretty = reindentJson(copy.body.text);
    if (pretty !== null) copy.body.text = pretty;
  }
  return copy;
}

const sameList = <T>(a: readonly T[], b: readonly T[], same: (x: T, y: T) => boolean) =>
  a.length === b.length && a.every((x, i) => same(x, b[i]!));
const sameCondition = (a: MockConditionDTO, b: MockConditionDTO) => a.source === b.source && a.name === b.name && a.value === b.value;
const sameHeader = (a: MockHeaderDTO, b: MockHeaderDTO) => a.name === b.name && a.value === b.value && !a.off === !b.off;
const sameBody = (a: MockDTO['body'], b: MockDTO['body']) =>
  a.mode === b.mode &&
  a.text === b.text &&
  a.fileName === b.fileName &&
  a.size === b.size &&
  a.contentType === b.contentType &&
  a.missing === b.missing &&
  a.source === b.source;

export function sameMock(a: MockDTO, b: MockDTO): boolean {
  return (
    a.id === b.id &&
    a.name === b.name &&
    a.description === b.description &&
    a.enabled === b.enabled &&
    a.method === b.method &&
    a.host === b.host &&
    a.path === b.path &&
    sameList(a.conditions, b.conditions, sameCondition) &&
    a.folder === b.folder &&
    a.delayMs === b.delayMs &&
    a.status === b.status &&
    sameList(a.headers, b.headers, sameHeader) &&
    sameBody(a.body, b.body)
  );
}

export function sameOverride(a: OverrideDTO, b: OverrideDTO): boolean {
  return a.mockId === b.mockId && a.enabled === b.enabled && a.status === b.status && sameList(a.headers, b.headers, sameHeader) && sameBody(a.body, b.body);
}

/** A draft is dirty when it is new, has no saved copy, or differs from it in any field. */
export function isDirty(draft: MockDTO | null, saved: MockDTO | null, isNew: boolean): boolean {
  if (!draft) return false;
  return isNew || !saved || !sameMock(draft, saved);
}

export type ConditionProblem = '' | 'name-required' | 'duplicate';

const bodyName = (name: string) => {
  const n = name.trim();
  if (n.startsWith('$.')) return n.slice(2);
  if (n.startsWith('$[')) return n.slice(1);
  return n;
};

/** The problem of each condition row, '' when it is fine or blank. */
export function conditionProblems(conditions: readonly MockConditionDTO[]): ConditionProblem[] {
  const seen = new Set<string>();
  return conditions.map((c) => {
    if (isBlank(c)) return '';
    const name = c.source === 'body' ? bodyName(c.name) : c.name.trim();
    if (!c.name.trim()) return 'name-required';
    const key = `${c.source}\u0000${name}`;
    if (seen.has(key)) return 'duplicate';
    seen.add(key);
    return '';
  });
}

/** The source of a new condition row: the last row's, else query for GET and body otherwise. */
export function nextConditionSource(conditions: readonly MockConditionDTO[], method: string): 'query' | 'body' {
  const last = conditions.at(-1)?.source;
  if (last === 'query' || last === 'body') return last;
  return method === 'GET' ? 'query' : 'body';
}

export const isDownload = (headers: readonly MockHeaderDTO[]) =>
  headers.some((h) => !h.off && h.name.trim().toLowerCase() === 'content-disposition' && h.value.trim().toLowerCase().startsWith('attachment'));

/** The headers with every Content-Disposition replaced by a download of the file, or removed. */
export function withDownload(headers: readonly MockHeaderDTO[], fileName: string, on: boolean): MockHeaderDTO[] {
  const kept = headers.filter((h) => h.name.trim().toLowerCase() !== 'content-disposition');
  if (!on) return kept;
  const name = fileName.replace(/\.body(\.[^.]*)?$/, '$1').replace(/["\\\r\n]/g, '_');
  return [...kept, { name: 'Content-Disposition', value: name ? `attachment; filename="${name}"` : 'attachment' }];
}

function normaliseHost(host: string): string {
  let h = host.trim().toLowerCase();
  h = h.replace(/^[a-z][a-z0-9+.-]*:\/\//, '');
  h = h.split('/')[0] ?? '';
  if (h.startsWith('[')) return h.slice(0, h.indexOf(']') + 1);
  return h.replace(/:\d*$/, '');
}

function listedMatch(host: string, listed: string): boolean {
  const l = listed.trim().toLowerCase();
  if (l.startsWith('*.')) {
    const domain = normaliseHost(l.slice(2));
    return host === domain || host.endsWith(`.${domain}`);
  }
  return host === normaliseHost(l);
}

/** Whether the recording filter records traffic to this host. */
export function hostRecorded(host: string, rules: CaptureRulesDTO): boolean {
  if (rules.mode === 'all') return true;
  const h = normaliseHost(host);
  const listed = rules.hosts.some((l) => listedMatch(h, l));
  return rules.mode === 'include' ? listed : !listed;
}

const groupOf = (name: string) => {
  const at = name.indexOf('/');
  return at < 0 ? '' : name.slice(0, at);
};

/** Ungrouped names first, then the grouped ones by their group. */
export function sortCases(cases: readonly CaseDTO[]): CaseDTO[] {
  return [...cases].sort((a, b) => {
    const ga = groupOf(a.name);
    const gb = groupOf(b.name);
    if (!ga !== !gb) return ga ? 1 : -1;
    return compareNames(ga, gb) || compareNames(a.name, b.name);
  });
}

/** The case named so regardless of letter case, and up to five others whose names hold the text. */
export function caseMatches(cases: readonly CaseDTO[], typed: string): { exact: CaseDTO | null; suggestions: CaseDTO[] } {
  const text = typed.trim().toLocaleLowerCase();
  const exact = text ? (cases.find((c) => c.name.trim().toLocaleLowerCase() === text) ?? null) : null;
  const suggestions = sortCases(cases)
    .filter((c) => c !== exact && c.name.toLocaleLowerCase().includes(text))
    .slice(0, MAX_SUGGESTIONS);
  return { exact, suggestions };
}

interface Member {
  name: string;
  start: number;
  end: number;
}

// The members of a JSON object text as spans of the text itself, so that the values stay as
// written; null when the text is not a JSON object.
function objectMembers(text: string): Member[] | null {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (parsed === null || typeof parsed !== 'object' || Array.isArray(parsed)) return null;
  const n = text.length;
  let i = text.indexOf('{') + 1;
  const skip = () => {
    while (i < n && JSON_SPACE.has(text[i]!)) i++;
  };
  const stringEnd = (from: number) => {
    let j = from + 1;
    while (j < n && text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
    return j + 1;
  };
  const members: Member[] = [];
  for (;;) {
    skip();
    if (text[i] === '}' || i >= n) return members;
    const start = i;
    const keyEnd = stringEnd(i);
    const name = JSON.parse(text.slice(i, keyEnd)) as string;
    i = keyEnd;
    skip();
    i++; // the colon
    let depth = 0;
    let end = i;
    while (i < n) {
      const c = text[i]!;
      if (c === '"') {
        i = stringEnd(i);
        end = i;
        continue;
      }
      if (c === '{' || c === '[') depth++;
      else if (c === '}' || c === ']') {
        if (depth === 0) break;
        depth--;
      } else if (c === ',' && depth === 0) break;
      i++;
      if (!JSON_SPACE.has(c)) end = i;
    }
    members.push({ name, start, end });
    if (text[i] === ',') i++;
  }
}

/** The top-level field names of a JSON object body, null when it is not one. */
export function topLevelFields(text: string): string[] | null {
  return objectMembers(text)?.map((m) => m.name) ?? null;
}

function joinMembers(text: string, members: Member[], extra: string[] = []): string {
  const parts = [...members.map((m) => text.slice(m.start, m.end)), ...extra];
  return reindentJson(`{${parts.join(',')}}`) ?? text;
}

/** The object without the field; other values keep their text. */
export function withoutField(text: string, name: string): string {
  const members = objectMembers(text);
  return members ? joinMembers(text, members.filter((m) => m.name !== name)) : text;
}

/** The object with the field set: its value read as JSON when it parses, else as text. */
export function withField(text: string, name: string, value: string): string {
  const members = objectMembers(text);
  if (!members) return text;
  let raw = value.trim();
  try {
    JSON.parse(raw);
  } catch {
    raw = JSON.stringify(value);
  }
  return joinMembers(text, members.filter((m) => m.name !== name), [`${JSON.stringify(name)}:${raw}`]);
}
