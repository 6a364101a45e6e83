// The choices of the chain-from-traffic dialog over the plans the core sends: which answer is the
// newest, what the user changed, how used values and secrets read, and what creating sends.

import type { ChainTrafficCreateDTO, ChainTrafficLinkDTO, ChainTrafficPlanDTO } from '../../bridge/clients/chain-traffic';

export const SERVICE_KINDS = ['image', 'font', 'style', 'script', 'media', 'analytics', 'preflight', 'head'] as const;

/** Sorted distinct steps; runs of three or more as "first–last", neighbours as "a, b". */
export function stepList(steps: number[]): string {
  const sorted = [...new Set(steps)].sort((a, b) => a - b);
  const parts: string[] = [];
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j]! + 1) j++;
    if (j - i >= 2) parts.push(`${sorted[i]}\u2013${sorted[j]}`);
    else for (let k = i; k <= j; k++) parts.push(String(sorted[k]));
    i = j + 1;
  }
  return parts.join(', ');
}

export const useOn = (link: ChainTrafficLinkDTO, useId: string, off: ReadonlySet<string>) => !off.has(link.id) && !off.has(useId);

/** The steps a provided value reads as used by: those of uses that are on, else all. */
export function usedBy(link: ChainTrafficLinkDTO, off: ReadonlySet<string>): number[] {
  const on = link.uses.filter((u) => useOn(link, u.id, off));
  return (on.length ? on : link.uses).map((u) => u.step);
}

export const linkLineOff = (link: ChainTrafficLinkDTO, off: ReadonlySet<string>) =>
  off.has(link.id) || !link.uses.some((u) => useOn(link, u.id, off));

/** Links that are on and have at least one use on. */
export const activeLinks = (plan: ChainTrafficPlanDTO, off: ReadonlySet<string>) => plan.links.filter((l) => !linkLineOff(l, off)).length;

/** Secret values that stay in the requests, or go to the environment: unknown secrets and the uses of secret links that are off. */
export function keptSecrets(plan: ChainTrafficPlanDTO, off: ReadonlySet<string>): number {
  const unknown = plan.secrets.filter((s) => !s.known).length;
  const offUses = plan.links.filter((l) => l.secret).flatMap((l) => l.uses.filter((u) => !useOn(l, u.id, off))).length;
  return unknown + offUses;
}

export class ChainTrafficChoices {
  plan: ChainTrafficPlanDTO | null = null;
  include: Record<string, boolean> = {};
  environmentId: string;
  off = new Set<string>();
  name = '';
  nameEdited = false;
  names: Record<string, string> = {};
  folder = '';
  addresses: Record<string, string> = {};
  auth = true;
  private sequence = 0;

  constructor(
    readonly exchangeIds: string[],
    environmentId = '',
  ) {
    this.environmentId = environmentId;
  }

  /** A new request's number; answers to older ones are dropped by `accept`. */
  ask() {
    this.sequence += 1;
    return { sequence: this.sequence, request: { exchangeIds: this.exchangeIds, include: { ...this.include }, environmentId: this.environmentId } };
  }

  accept(sequence: number, plan: ChainTrafficPlanDTO, folders: string[] = []): boolean {
    if (sequence !== this.sequence) return false;
    this.plan = plan;
    if (!this.nameEdited) this.name = plan.name;
    if (!folders.includes(this.folder) || !this.folder) this.folder = plan.folder;
    return true;
  }

  setInclude(exchangeId: string, included: boolean) {
    this.include = { ...this.include, [exchangeId]: included };
  }

  setEnvironment(id: string) {
    this.environmentId = id;
    this.addresses = {};
  }

  rename(name: string) {
    this.name = name;
    this.nameEdited = name !== this.plan?.name;
  }

  toggle(id: string, on: boolean) {
    const next = new Set(this.off);
    if (on) next.delete(id);
    else next.add(id);
    this.off = next;
  }

  get dirty(): boolean {
    const proposed = new Map((this.plan?.rows ?? []).map((r) => [r.exchangeId, r.name]));
    const renamed = Object.entries(this.names).some(([id, n]) => n.trim() && n.trim() !== proposed.get(id));
    return this.off.size > 0 || renamed || !this.auth || Object.keys(this.include).length > 0 || (this.nameEdited && this.name !== this.plan?.name);
  }

  creation(): ChainTrafficCreateDTO {
    const plan = this.plan;
    const names: Record<string, string> = {};
    for (const row of plan?.rows ?? []) {
      const given = (this.names[row.exchangeId] ?? '').trim();
      if (row.included && !row.reuse && given && given !== row.name) names[row.exchangeId] = given;
    }
    const addresses: Record<string, string> = {};
    for (const a of plan?.addresses ?? []) addresses[a.origin] = this.addresses[a.origin] ?? a.variable;
    return {
      exchangeIds: this.exchangeIds,
      include: { ...this.include },
      environmentId: this.environmentId,
      name: this.name.trim(),
      names,
      folder: this.folder,
      off: [...this.off],
      addresses,
      auth: !!plan?.auth && this.auth,
    };
  }
}
