// Capture rules as the editor shows them: the name rule of variables (the core's), the variable a
// response field is saved to, and the value a rule shows for the shown response.

import type { CaptureDTO, CaptureHintsDTO, CaptureResultDTO, SendResultDTO } from '../bridge/clients/client';
import { tokenWord } from './token-words';

export const MASK = '••••••••';

const NAME_CHAR = /[A-Za-z0-9_.-]/;

/** As the core reads a name: Latin letters, digits, "_", "." and "-", and "$" after the first. */
export function validVariableName(name: string): boolean {
  if (!name || !NAME_CHAR.test(name[0]!)) return false;
  return [...name.slice(1)].every((c) => c === '$' || NAME_CHAR.test(c));
}

/** A path without a leading "$" and ".", as rules and hints are compared. */
export function normalisePath(path: string): string {
  return path.trim().replace(/^\$/, '').replace(/^\./, '');
}

/** The last member of a body path: trailing indices dropped, quoting undone. */
export function lastMember(path: string): string {
  let rest = normalisePath(path).replace(/(\[\d*\])+$/, '');
  const quoted = /\[("(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')\]$/.exec(rest);
  if (quoted) return quoted[1]!.slice(1, -1).replace(/\\(.)/g, '$1');
  const dot = rest.lastIndexOf('.');
  rest = dot < 0 ? rest : rest.slice(dot + 1);
  return rest.replace(/\\(.)/g, '$1');
}

function words(member: string): string[] {
  return member
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .split(/[^A-Za-z0-9]+/)
    .filter(Boolean)
    .map((w) => w.toLowerCase());
}

const SECRET_WORDS = ['token', 'password', 'secret', 'apikey', 'session', 'cookie'];

/** The rule "Save to variable" adds for a field: its path, a free variable name, secret or not. */
export function ruleForField(field: string, hints: CaptureHintsDTO | null, taken: string[]): CaptureDTO {
  const path = hints?.body.find((h) => h.field === field)?.path ?? field.replace(/\[\]/g, '[0]');
  const parts = words(lastMember(path));
  const joined = parts.join('');
  let base = parts.length === 0 ? 'value' : parts.map((w, i) => (i === 0 ? w : w[0]!.toUpperCase() + w.slice(1))).join('');
  // A field named for a sign-in's token gets a variable named for it, and is secret like it.
  const token = tokenWord(joined) === 'token';
  if (token) base = 'token';
  let variable = base;
  for (let n = 2; taken.includes(variable); n++) variable = `${base}${n}`;
  return { enabled: true, source: 'body', path, variable, secret: token || SECRET_WORDS.some((w) => joined.includes(w)), environment: false };
}

export type ShownKind = 'value' | 'pending' | 'missing' | 'skipped' | 'invalid' | 'none';
export interface Shown {
  kind: ShownKind;
  text: string;
}

function sameRule(a: CaptureDTO, b: CaptureDTO | undefined): boolean {
  return !!b && a.source === b.source && normalisePath(a.path) === normalisePath(b.path) && a.variable.trim() === b.variable.trim();
}

function preview(rule: CaptureDTO, hints: CaptureHintsDTO | null): Shown {
  let example: string | undefined;
  if (rule.source === 'header') example = hints?.headers.find((h) => h.name.toLowerCase() === rule.path.trim().toLowerCase())?.example;
  else if (rule.source === 'cookie') example = hints?.cookies.find((h) => h.name === rule.path.trim())?.example;
  else example = hints?.body.find((h) => normalisePath(h.path) === normalisePath(rule.path))?.example;
  if (example !== undefined) return { kind: 'value', text: rule.secret ? MASK : example };
  if (hints?.complete || rule.source !== 'body') return { kind: 'missing', text: '' };
  return { kind: 'none', text: '' };
}

/** What a rule shows beside it for the shown response. */
export function shownValue(
  rule: CaptureDTO,
  index: number,
  response: SendResultDTO | null,
  sent: (CaptureDTO | undefined)[],
  hints: CaptureHintsDTO | null,
): Shown {
  if (!rule.enabled || !rule.path.trim() || !rule.variable.trim()) return { kind: 'none', text: '' };
  if (!response) return { kind: 'pending', text: '' };
  const summary = response.exchange.summary;
  if (summary.state !== 'completed' || summary.statusClass !== 'success') return { kind: 'skipped', text: '' };
  const result: CaptureResultDTO | undefined = response.captures.find((c) => c.index === index);
  if (!sameRule(rule, sent[index]) || !result) return preview(rule, hints);
  switch (result.status) {
    case 'captured':
      return { kind: 'value', text: rule.secret || result.secret ? MASK : result.value };
    case 'missing':
    case 'invalid':
    case 'skipped':
      return { kind: result.status, text: '' };
    default:
      return { kind: 'none', text: '' };
  }
}

export interface FieldVariable {
  variable: string;
  secret: boolean;
}

/**
 * The variable each enabled body rule saves a response field to, keyed by the field as hints and
 * models name it ("[]" for any index); the first rule of a field wins.
 */
export function capturedFields(rules: readonly CaptureDTO[], hints: CaptureHintsDTO | null): Map<string, FieldVariable> {
  const out = new Map<string, FieldVariable>();
  for (const rule of rules) {
    const variable = rule.variable.trim();
    const path = normalisePath(rule.path);
    if (!rule.enabled || rule.source !== 'body' || !variable || !path) continue;
    const field = hints?.body.find((h) => normalisePath(h.path) === path)?.field ?? path.replace(/\[\d+\]/g, '[]');
    if (!out.has(field)) out.set(field, { variable, secret: rule.secret });
  }
  return out;
}
