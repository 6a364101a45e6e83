// The choices of the chain-from-traffic dialog over the plans the core sends: which answer is the
// newest, what the user changed, how used values and secrets read, the folders to save into, and
// what creating sends.

import type { ChainTrafficCreateDTO, ChainTrafficLinkDTO, ChainTrafficPlanDTO } from '../../bridge/clients/chain-traffic';
import type { CollectionNodeDTO } from '../../bridge/clients/client';
import { t } from '../../l10n/catalog';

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

/** Unlinked secrets that an environment variable already holds. */
export const knownSecrets = (plan: ChainTrafficPlanDTO) => plan.secrets.filter((s) => s.known).length;

/** Whether a secret value passes between steps through a use that is on. */
export const secretLinked = (plan: ChainTrafficPlanDTO, off: ReadonlySet<string>) => plan.links.some((l) => l.secret && l.uses.some((u) => useOn(l, u.id, off)));

export interface ChoiceHint {
  text: string;
  warning: boolean;
}

/** What creating will write: new and reused requests, then where the secret values go. */
export function choiceHints(plan: ChainTrafficPlanDTO, off: ReadonlySet<string>, withEnvironment: boolean): ChoiceHint[] {
  const included = plan.rows.filter((r) => r.included);
  const fresh = included.filter((r) => !r.reuse).length;
  // Two steps that send one request of the collection reuse it once.
  const reused = [...new Map(included.flatMap((r) => (r.reuse ? [[r.reuse.requestId, r.reuse.label] as const] : []))).values()];
  const hints: string[] = [fresh ? t('chains.traffic.hint.new', { count: fresh }) : t('chains.traffic.hint.all-reused')];
  if (reused.length === 1) hints.push(t('chains.traffic.hint.reused-one', { name: reused[0]! }));
  else if (reused.length > 1 && fresh) hints.push(t('chains.traffic.hint.reused', { count: reused.length }));
  if (secretLinked(plan, off)) hints.push(t('chains.traffic.hint.linked-secrets'));
  const known = knownSecrets(plan);
  if (known) hints.push(t('chains.traffic.hint.known', { count: known }));
  const out = hints.map((text) => ({ text, warning: false }));
  const kept = keptSecrets(plan, off);
  if (kept && withEnvironment) out.push({ text: t('chains.traffic.hint.to-environment', { count: kept, environment: plan.environment }), warning: false });
  else if (kept) out.push({ text: t('chains.traffic.hint.kept', { count: kept }), warning: true });
  return out;
}

export interface FolderChoice {
  value: string;
  label: string;
}

/** Every folder of the collections, paths shown with " › "; the plan's folder first when it is new. */
export function folderChoices(tree: readonly CollectionNodeDTO[], proposed: string): FolderChoice[] {
  const out: FolderChoice[] = [];
  const walk = (nodes: readonly CollectionNodeDTO[], names: string[]) => {
    for (const node of nodes) {
      if (node.kind !== 'folder') continue;
      const path = [...names, node.name];
      out.push({ value: node.path, label: path.join(' › ') });
      walk(node.children, path);
    }
  };
  walk(tree, []);
  if (proposed && !out.some((f) => f.value === proposed)) out.unshift({ value: proposed, label: t('chains.traffic.folder-new', { folder: proposed.split('/').join(' › ') }) });
  return out;
}
