// The choices of the save-group dialog: which shared values become environment variables, under
// which names, and where they go.

import type { SuggestionDTO } from '../../bridge/clients/client';

export interface BranchRow {
  name: string;
  checked: boolean;
}

export interface BranchChoice {
  rows: BranchRow[];
  environmentId: string; // empty: a new environment
  environmentName: string;
}

export function initialChoice(suggestions: SuggestionDTO[], environments: { id: string }[], label: string): BranchChoice {
  return {
    rows: suggestions.map((s) => ({ name: s.key, checked: true })),
    environmentId: environments[0]?.id ?? '',
    environmentName: label,
  };
}

/** Checked rows with a name, in the suggestions' order, each keyed by its trimmed name. */
export function chosenVariables(suggestions: SuggestionDTO[], rows: BranchRow[]): SuggestionDTO[] {
  const out: SuggestionDTO[] = [];
  suggestions.forEach((s, i) => {
    const row = rows[i];
    const name = row?.name.trim() ?? '';
    if (row?.checked && name) out.push({ ...s, key: name });
  });
  return out;
}

export function duplicatedNames(chosen: SuggestionDTO[]): boolean {
  return new Set(chosen.map((s) => s.key)).size !== chosen.length;
}

export function canSave(chosen: SuggestionDTO[], choice: BranchChoice, busy: boolean): boolean {
  if (busy || duplicatedNames(chosen)) return false;
  return !(chosen.length && !choice.environmentId && !choice.environmentName.trim());
}

export function saveOptions(chosen: SuggestionDTO[], choice: BranchChoice) {
  if (!chosen.length) return { variables: [], environmentId: '', environmentName: '' };
  return {
    variables: chosen,
    environmentId: choice.environmentId,
    environmentName: choice.environmentId ? '' : choice.environmentName.trim(),
  };
}

const CREDENTIAL_HEADERS = new Set(['authorization', 'cookie', 'proxy-authorization', 'x-api-key', 'api-key', 'apikey']);

/** Whether a recorded credential would be written into the request files as it is. */
export function credentialsLeftInside(suggestions: SuggestionDTO[], chosen: SuggestionDTO[]): boolean {
  const moved = new Set(chosen.map((s) => `${s.kind}|${s.source ?? ''}|${s.value}`));
  return suggestions.some((s) => {
    const credential = s.secret || s.kind === 'cookie' || CREDENTIAL_HEADERS.has((s.source ?? '').toLowerCase());
    return credential && !moved.has(`${s.kind}|${s.source ?? ''}|${s.value}`);
  });
}

export const KIND_KEYS: Record<string, string> = {
  baseUrl: 'traffic.variables.kind.base-url',
  header: 'traffic.variables.kind.header',
  cookie: 'traffic.variables.kind.cookie',
  query: 'traffic.variables.kind.query',
};
