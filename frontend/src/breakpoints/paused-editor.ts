// The paused-exchange dialog's editor values: what it starts from, when the body is JSON, and the
// decision each of its three buttons sends.

import type { PauseDecisionDTO, PausedExchangeDTO } from '../bridge/clients/breakpoints';
import type { PauseDraft } from '../stores/breakpoints';

export const METHODS = ['GET', 'POST', 'PUT', 'PATCH', 'DELETE', 'HEAD', 'OPTIONS', 'TRACE', 'CONNECT'] as const;

const REASONS: Record<number, string> = {
  200: 'OK', 201: 'Created', 202: 'Accepted', 203: 'Non-Authoritative Information', 204: 'No Content',
  205: 'Reset Content', 206: 'Partial Content', 207: 'Multi-Status', 208: 'Already Reported', 226: 'IM Used',
  300: 'Multiple Choices', 301: 'Moved Permanently', 302: 'Found', 303: 'See Other', 304: 'Not Modified',
  305: 'Use Proxy', 307: 'Temporary Redirect', 308: 'Permanent Redirect', 400: 'Bad Request', 401: 'Unauthorized',
  402: 'Payment Required', 403: 'Forbidden', 404: 'Not Found', 405: 'Method Not Allowed', 406: 'Not Acceptable',
  407: 'Proxy Authentication Required', 408: 'Request Timeout', 409: 'Conflict', 410: 'Gone', 411: 'Length Required',
  412: 'Precondition Failed', 413: 'Content Too Large', 414: 'URI Too Long', 415: 'Unsupported Media Type',
  416: 'Range Not Satisfiable', 417: 'Expectation Failed', 418: "I'm a teapot", 421: 'Misdirected Request',
  422: 'Unprocessable Content', 423: 'Locked', 424: 'Failed Dependency', 425: 'Too Early', 426: 'Upgrade Required',
  428: 'Precondition Required', 429: 'Too Many Requests', 431: 'Request Header Fields Too Large',
  451: 'Unavailable For Legal Reasons', 500: 'Internal Server Error', 501: 'Not Implemented', 502: 'Bad Gateway',
  503: 'Service Unavailable', 504: 'Gateway Timeout', 505: 'HTTP Version Not Supported', 506: 'Variant Also Negotiates',
  507: 'Insufficient Storage', 508: 'Loop Detected', 510: 'Not Extended', 511: 'Network Authentication Required',
};

export const reasonOf = (code: number) => REASONS[code] ?? '';

/** The code typed, when it is a whole number from 200 to 599; null otherwise. */
export function statusOf(text: string): number | null {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const code = Number(trimmed);
  return code >= 200 && code <= 599 ? code : null;
}

/** JSON by the first enabled Content-Type row, or by the body's first character without one. */
export function isJsonBody(headers: readonly { name: string; value: string; enabled?: boolean }[], body: string): boolean {
  const type = headers.find((h) => h.enabled !== false && h.name.trim().toLowerCase() === 'content-type');
  if (type) return type.value.toLowerCase().includes('json');
  return /^\s*[[{]/.test(body);
}

/** The parser's complaint about a JSON body, '' when it parses or is blank. */
export function jsonProblem(body: string): string | null {
  if (!body.trim()) return null;
  try {
    JSON.parse(body);
    return null;
  } catch (reason) {
    return reason instanceof Error ? reason.message : '';
  }
}

export function initialDraft(p: PausedExchangeDTO): PauseDraft {
  let body = p.body;
  if (p.bodyEditable && isJsonBody(p.headers, body) && jsonProblem(body) === null && body.trim()) {
    body = JSON.stringify(JSON.parse(body), null, 2);
  }
  return {
    method: p.method,
    url: p.url,
    status: p.statusCode ? String(p.statusCode) : '',
    headers: p.headers.map((h) => ({ name: h.name, value: h.value, enabled: true })),
    body,
  };
}

export const cancelDecision = (): PauseDecisionDTO => ({
  abort: true, method: '', url: '', statusCode: 0, headers: [], body: '', bodyChanged: false,
});

export const unchangedDecision = (p: PausedExchangeDTO): PauseDecisionDTO => ({
  abort: false, method: p.method, url: p.url, statusCode: p.statusCode, headers: p.headers.map((h) => ({ ...h })), body: '', bodyChanged: false,
});

/** What "Continue" sends: the edits, with the body marked changed only when it was edited. */
export function editedDecision(p: PausedExchangeDTO, d: PauseDraft): PauseDecisionDTO {
  const initial = initialDraft(p).body;
  return {
    abort: false,
    method: d.method,
    url: d.url.trim(),
    statusCode: statusOf(d.status) ?? p.statusCode,
    headers: d.headers.filter((h) => h.enabled && h.name.trim() !== '').map((h) => ({ name: h.name.trim(), value: h.value })),
    body: d.body,
    bodyChanged: p.bodyEditable && d.body !== initial,
  };
}

/** Whole seconds from now to the deadline, never below 0. */
export function remainingSeconds(deadline: string, now: number): number {
  const at = Date.parse(deadline);
  return Number.isFinite(at) ? Math.max(0, Math.round((at - now) / 1000)) : 0;
}
