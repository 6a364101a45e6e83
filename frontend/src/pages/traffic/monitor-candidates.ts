// The choice of endpoints to monitor from a node of the endpoint tree: safe ones chosen at first,
// method chips choosing all of one method, and a search by path for larger groups.

import type { MonitorCandidateDTO } from '../../bridge/clients/monitoring';

/** From this many candidates on the dialog offers a search by path. */
export const SEARCH_FROM = 8;

export const choosable = (c: MonitorCandidateDTO) => c.state === 'safe' || c.state === 'unsafe';

export const initialChoice = (candidates: readonly MonitorCandidateDTO[]) =>
  new Set(candidates.filter((c) => c.state === 'safe').map((c) => c.key));

/** The methods that have something to choose, in the order they first appear. */
export function methodsOf(candidates: readonly MonitorCandidateDTO[]): string[] {
  const out: string[] = [];
  for (const c of candidates) if (choosable(c) && !out.includes(c.method)) out.push(c.method);
  return out;
}

export function methodState(candidates: readonly MonitorCandidateDTO[], chosen: ReadonlySet<string>, method: string): boolean | 'mixed' {
  const of = candidates.filter((c) => choosable(c) && c.method === method);
  const on = of.filter((c) => chosen.has(c.key)).length;
  return on === 0 ? false : on === of.length ? true : 'mixed';
}

/** A chip chooses every candidate of its method, or, when all are chosen already, none of them. */
export function toggleMethod(candidates: readonly MonitorCandidateDTO[], chosen: ReadonlySet<string>, method: string): Set<string> {
  const on = methodState(candidates, chosen, method) !== true;
  const next = new Set(chosen);
  for (const c of candidates) {
    if (!choosable(c) || c.method !== method) continue;
    if (on) next.add(c.key);
    else next.delete(c.key);
  }
  return next;
}

export function matching(candidates: readonly MonitorCandidateDTO[], query: string): MonitorCandidateDTO[] {
  const q = query.trim().toLowerCase();
  return q ? candidates.filter((c) => c.template.toLowerCase().includes(q)) : [...candidates];
}

/** The chosen keys in plan order, and whether any of them sends a request that changes data. */
export function chosenKeys(candidates: readonly MonitorCandidateDTO[], chosen: ReadonlySet<string>) {
  const picked = candidates.filter((c) => choosable(c) && chosen.has(c.key));
  return { keys: picked.map((c) => c.key), unsafe: picked.some((c) => c.state === 'unsafe') };
}

/** A method node of a method that only reads is added at once, without asking. */
export const addsAtOnce = (node: { kind: string; method: string }) =>
  node.kind === 'method' && ['GET', 'HEAD'].includes(node.method.toUpperCase());
