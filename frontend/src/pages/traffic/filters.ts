// The traffic list's filters: which rows match on the client, the query sent to the core, and
// the host entries of the recording filter.

import type { ExchangeQuery, ExchangeSummaryDTO } from '../../bridge/clients/traffic';

export const STATUS_CLASSES = ['success', 'redirect', 'client-error', 'server-error', 'failed'] as const;
export const MARKS = ['mock', 'chaos', 'drift', 'embedded-json'] as const;
export const BOOKMARKS = ['red', 'orange', 'amber', 'green', 'blue', 'violet'] as const;
export type Bookmark = (typeof BOOKMARKS)[number];

export interface Filters {
  search: string;
  methods: string[];
  statusClasses: string[];
  marks: string[];
  hiddenMarks: string[];
  /** Empty, ["any"] or a list of colours. */
  bookmarks: string[];
  host: string;
  pathTemplate: string;
  pathExact: boolean;
}

export const emptyFilters = (): Filters => ({
  search: '',
  methods: [],
  statusClasses: [],
  marks: [],
  hiddenMarks: [],
  bookmarks: [],
  host: '',
  pathTemplate: '',
  pathExact: false,
});

export function anyFilter(f: Filters): boolean {
  return (
    f.search.trim() !== '' ||
    f.methods.length > 0 ||
    f.statusClasses.length > 0 ||
    f.marks.length > 0 ||
    f.hiddenMarks.length > 0 ||
    f.bookmarks.length > 0 ||
    f.host !== '' ||
    f.pathTemplate !== ''
  );
}

export function queryOf(f: Filters, range: Partial<ExchangeQuery>): ExchangeQuery {
  return {
    search: f.search.trim(),
    methods: [...f.methods],
    statusClasses: [...f.statusClasses],
    host: f.host,
    path: '',
    pathTemplate: f.pathTemplate,
    pathExact: f.pathExact,
    marks: [...f.marks],
    hiddenMarks: [...f.hiddenMarks],
    bookmarks: [...f.bookmarks],
    afterSequence: 0,
    throughSequence: 0,
    beforeSequence: 0,
    limit: 0,
    ...range,
  };
}

/** The row's endpoint template: its path template, or "/" and its path without query and slashes. */
export function templateOf(row: ExchangeSummaryDTO): string {
  if (row.pathTemplate) return row.pathTemplate;
  const path = row.path.split('?', 1)[0] ?? '';
  return '/' + path.replace(/^\/+|\/+$/g, '');
}

export function hasMark(row: ExchangeSummaryDTO, mark: string): boolean {
  switch (mark) {
    case 'mock':
      return row.mockId !== '';
    case 'chaos':
      return row.chaos;
    case 'drift':
      return row.drift > 0;
    case 'embedded-json':
      return row.embeddedJsonTotal > 0;
    default:
      return false;
  }
}

export interface Kept {
  bookmarks: ReadonlySet<string>;
  marks: ReadonlySet<string>;
}

/** Whether a row matches every filter the client can judge (the search it cannot). */
export function matches(row: ExchangeSummaryDTO, f: Filters, kept?: Kept): boolean {
  if (f.host && row.host !== f.host) return false;
  if (f.pathTemplate || f.pathExact) {
    const own = templateOf(row);
    if (f.pathExact) {
      if (own !== f.pathTemplate) return false;
    } else if (f.pathTemplate && own !== f.pathTemplate && !own.startsWith(f.pathTemplate.replace(/\/$/, '') + '/')) {
      return false;
    }
  }
  if (f.methods.length && !f.methods.some((m) => m.toUpperCase() === row.method.toUpperCase())) return false;
  if (f.statusClasses.length && !f.statusClasses.includes(row.statusClass)) return false;
  if ((f.marks.length || f.hiddenMarks.length) && !kept?.marks.has(row.id)) {
    if (f.marks.length && !f.marks.some((m) => hasMark(row, m))) return false;
    if (f.hiddenMarks.some((m) => hasMark(row, m))) return false;
  }
  if (f.bookmarks.length && !kept?.bookmarks.has(row.id)) {
    if (!row.bookmark) return false;
    if (!f.bookmarks.includes('any') && !f.bookmarks.includes(row.bookmark)) return false;
  }
  return true;
}

const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;
const LABEL = /^[a-z0-9]([a-z0-9-]*[a-z0-9])?$/;

function isIPv6(text: string): boolean {
  if (!/^[0-9a-f:.]+$/.test(text) || !text.includes(':')) return false;
  try {
    return new URL(`http://[${text}]/`).hostname.length > 2;
  } catch {
    return false;
  }
}

/**
 * A typed recording-filter entry as a host pattern ("api.example.test", "*.example.test"), or ''
 * when it is neither a domain, an IP address nor a wildcard over a domain.
 */
export function normaliseHost(input: string): string {
  let text = input.trim().toLowerCase();
  const scheme = /^[a-z][a-z0-9+.-]*:\/\//.exec(text);
  if (scheme) text = text.slice(scheme[0].length);
  text = text.replace(/^[^/?#@]*@/, '');
  text = text.split(/[/?#]/, 1)[0] ?? '';
  let wildcard = false;
  if (text.startsWith('*.')) {
    wildcard = true;
    text = text.slice(2);
  }
  if (text.startsWith('[')) {
    const end = text.indexOf(']');
    if (end < 0) return '';
    text = text.slice(1, end);
  } else if ((text.match(/:/g) ?? []).length === 1) {
    text = text.slice(0, text.indexOf(':'));
  }
  text = text.replace(/\.$/, '');
  if (!text) return '';
  const ip = IPV4.test(text) || isIPv6(text);
  if (ip) return wildcard ? '' : text;
  if (text.length > 253 || !text.split('.').every((label) => LABEL.test(label))) return '';
  return wildcard ? `*.${text}` : text;
}

/** Whether a recording pattern covers a host. */
export function covers(pattern: string, host: string): boolean {
  const h = host.toLowerCase();
  if (pattern.startsWith('*.')) return h.endsWith(pattern.slice(1)) || h === pattern.slice(2);
  return h === pattern;
}
