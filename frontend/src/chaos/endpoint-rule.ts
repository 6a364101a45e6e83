// The "Chaos" action of the endpoint tree: a rule for the node's method, host and path, added
// to the active profile (or remembered until one becomes active).

import { useChaosStore, type EndpointMatch } from '../stores/chaos';

/** The match of a tree node: "{id}" segments become "*"; host and path nodes cover the tail. */
export function endpointMatch(node: { host: string; path: string; method?: string }): EndpointMatch {
  const path = node.path.replace(/\{[^/}]*\}/g, '*');
  if (node.method) return { method: node.method, host: node.host, path: path || '/' };
  const base = path.replace(/\/+$/, '');
  return { method: '', host: node.host, path: `${base}/**` };
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** Adds the rule to the active profile, or opens the existing one for the same match. */
export async function addEndpointRule(match: EndpointMatch): Promise<void> {
  const store = useChaosStore();
  const profileId = store.state.activeProfileId;
  store.pendingMatch = null;
  if (!profileId) return;
  if (store.profile?.id === profileId) {
    const existing = store.profile.rules.find((r) => same(r.method, match.method) && same(r.host, match.host) && r.path === match.path);
    if (existing) {
      store.openDialog({ profile: profileId, rule: existing.id });
      return;
    }
  }
  const template = await store.newRule();
  if (!template) return;
  const answer = await store.saveRule({ ...template, ...match, enabled: true }, profileId);
  store.openDialog(answer?.value ? { profile: profileId, rule: answer.value.id } : { profile: profileId });
}

/** What the tree's action does, by how far chaos is set up. */
export async function chaosForEndpoint(match: EndpointMatch): Promise<void> {
  const store = useChaosStore();
  // Without profiles the window asks for a name first (it watches the remembered match).
  if (!store.profiles.length) {
    store.openDialog(null);
    store.pendingMatch = match;
    return;
  }
  if (!store.state.activeProfileId) {
    store.openDialog(null);
    store.pendingMatch = match;
    return;
  }
  await addEndpointRule(match);
}
