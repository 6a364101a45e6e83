// Chaos of mock servers as the indicators show it: a server's chosen profile, whether its chaos
// is in effect, and every server whose chaos is.

import { computed } from 'vue';

import type { ChaosProfileSummary } from '../bridge/clients/chaos';
import type { MockServerState } from '../bridge/clients/mock-servers';
import { t } from '../l10n/catalog';
import { useChaosStore } from '../stores/chaos';
import { useMockServersStore } from '../stores/mock-servers';
import { DOT, type ServerChaos } from './texts';

export function profileOf(state: MockServerState | undefined, profiles: ChaosProfileSummary[]): ChaosProfileSummary | null {
  return (state?.chaosProfileId && profiles.find((p) => p.id === state.chaosProfileId)) || null;
}

export function effectiveProfile(state: MockServerState | undefined, profiles: ChaosProfileSummary[]): ChaosProfileSummary | null {
  return state?.chaosEnabled ? profileOf(state, profiles) : null;
}

export function activeServers(
  states: Record<string, MockServerState>,
  names: Record<string, string>,
  profiles: ChaosProfileSummary[],
): ServerChaos[] {
  const out: ServerChaos[] = [];
  for (const state of Object.values(states)) {
    const profile = effectiveProfile(state, profiles);
    if (profile) out.push({ id: state.id, name: names[state.id] ?? state.id, profile });
  }
  return out.sort((a, b) => a.name.localeCompare(b.name));
}

export const chaosLabel = (profile: ChaosProfileSummary | null) => (profile ? `${t('chaos.badge.title')}${DOT}${profile.name}` : '');

export function useServerChaos() {
  const servers = useMockServersStore();
  const chaos = useChaosStore();
  const names = computed(() => Object.fromEntries(servers.servers.map((s) => [s.id, s.name])));
  const active = computed(() => activeServers(servers.states, names.value, chaos.profiles));
  return {
    active,
    profile: (id: string) => profileOf(servers.states[id], chaos.profiles),
    effective: (id: string) => effectiveProfile(servers.states[id], chaos.profiles),
    label: (id: string) => chaosLabel(effectiveProfile(servers.states[id], chaos.profiles)),
  };
}
