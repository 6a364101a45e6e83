// The variable flow of a chain: which names each step uses, which earlier step or the sign-in
// provides them, which are missing, and which values each part passes on.

import type { ChainDTO, ChainStepDTO } from '../../../../bridge/clients/chains';
import type { KeyValueDTO, RequestDTO } from '../../../../bridge/clients/client';
import { refreshVariable, tokenVariable } from '../../../../requests/chain-auth';

const PLACEHOLDER = /\{\{\s*([A-Za-z0-9_.$-]+)\s*\}\}/g;

function namesIn(text: string, into: string[]): void {
  for (const m of text.matchAll(PLACEHOLDER)) if (!m[1]!.startsWith('$')) into.push(m[1]!);
}

function keptRows(rows: readonly KeyValueDTO[], changed: readonly { name: string }[], same: (a: string, b: string) => boolean): KeyValueDTO[] {
  return rows.filter((r) => r.enabled && !changed.some((c) => same(c.name.trim(), r.key.trim())));
}

/** Distinct placeholder names a step sends, its overrides applied; nothing for an unread request. */
export function usedNames(step: ChainStepDTO, request: RequestDTO | undefined): string[] {
  if (!request) return [];
  const names: string[] = [];
  const override = step.override;
  namesIn(request.url, names);
  for (const r of keptRows(request.query, override?.query ?? [], (a, b) => a === b)) namesIn(`${r.key} ${r.value}`, names);
  for (const r of keptRows(request.headers, override?.headers ?? [], (a, b) => a.toLowerCase() === b.toLowerCase())) namesIn(`${r.key} ${r.value}`, names);
  const body = request.body;
  if (body.mode === 'form' || body.mode === 'multipart') for (const r of body.form.filter((f) => f.enabled)) namesIn(`${r.key} ${r.value}`, names);
  else if (body.mode !== 'none') namesIn(body.text, names);
  const a = request.auth;
  if (a.type === 'bearer') namesIn(a.token, names);
  else if (a.type === 'basic') namesIn(`${a.username} ${a.password}`, names);
  else if (a.type === 'apikey') namesIn(`${a.key} ${a.value}`, names);
  for (const row of [...(override?.query ?? []), ...(override?.headers ?? []), ...(override?.body ?? [])]) if (row.op !== 'remove') namesIn(row.value, names);
  return [...new Set(names)];
}

/** Variables a request's capture rules give, the last rule of a variable counting. */
export function capturedNames(request: RequestDTO | undefined): { variable: string; path: string; secret: boolean }[] {
  const byName = new Map<string, { variable: string; path: string; secret: boolean }>();
  for (const rule of request?.captures ?? []) {
    const variable = rule.variable.trim();
    if (rule.enabled && variable && rule.path.trim()) byName.set(variable, { variable, path: rule.path, secret: rule.secret });
  }
  return [...byName.values()];
}

/** Who provides a name: 0 for the sign-in, else the step's number. */
export interface Use {
  name: string;
  provider: number;
  secret: boolean;
}

export interface StepFlow {
  uses: Use[];
  missing: string[];
  passes: string[];
}

export interface ChainFlow {
  auth: { provides: { name: string; secret: boolean }[]; passes: string[] };
  steps: StepFlow[];
}

export function chainFlow(chain: ChainDTO, requestOf: (step: ChainStepDTO) => RequestDTO | undefined, known: ReadonlySet<string>): ChainFlow {
  const providers = new Map<string, { provider: number; secret: boolean }>();
  const authProvides: { name: string; secret: boolean }[] = [];
  if (chain.auth) {
    authProvides.push({ name: tokenVariable(chain.auth), secret: true });
    const refresh = refreshVariable(chain.auth);
    if (refresh) authProvides.push({ name: refresh, secret: true });
    for (const p of authProvides) providers.set(p.name, { provider: 0, secret: true });
  }
  const used = chain.steps.map((step) => usedNames(step, requestOf(step)));
  const steps: StepFlow[] = chain.steps.map((step, index) => {
    const uses: Use[] = [];
    const missing: string[] = [];
    for (const name of used[index]!) {
      const from = providers.get(name);
      if (from) uses.push({ name, ...from });
      else if (!known.has(name)) missing.push(name);
    }
    const provided = capturedNames(requestOf(step));
    for (const c of provided) providers.set(c.variable, { provider: index + 1, secret: c.secret });
    const later = new Set(used.slice(index + 1).flat());
    return { uses, missing, passes: provided.map((c) => c.variable).filter((n) => later.has(n)) };
  });
  const all = new Set(used.flat());
  return { auth: { provides: authProvides, passes: authProvides.map((p) => p.name).filter((n) => all.has(n)) }, steps };
}
