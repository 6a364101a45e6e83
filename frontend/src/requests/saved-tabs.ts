// The open tabs as kept in the web view's storage, which lies on disk in the clear: secret fields
// (auth token, password, API-key value) and any text equal to a secret variable's value are left
// out; placeholders such as {{token}} are kept, since they hold no secret.

import type { ChainDTO } from '../bridge/clients/chains';
import type { RequestDTO } from '../bridge/clients/client';
import { copyRequest, fromDTO } from './request-record';

export const TABS_KEY_PREFIX = 'varnholt.client.tabs.';

/** The strip key of a chain's tab. */
export const chainTabKey = (id: string) => `chain:${id}`;

export interface SavedTab {
  definition: RequestDTO;
  snapshot: string;
  folderPath: string | null;
  /** Secret fields were left out when the tab was stored. */
  redacted?: boolean;
}

export interface SavedChainTab {
  chain: ChainDTO;
  snapshot: string;
  folderPath: string | null;
}

export interface SavedTabs {
  tabs: SavedTab[];
  chains: SavedChainTab[];
  order: string[];
  active: string | null;
}

const ONLY_PLACEHOLDERS = /^\s*(\{\{[^{}]*\}\}\s*)+$/;
// Values this short are not masked in the history either.
const SECRET_MIN = 4;

function keptAuth(value: string): string {
  return value === '' || ONLY_PLACEHOLDERS.test(value) ? value : '';
}

function withoutSecrets(text: string, secrets: string[]): string {
  let out = text;
  for (const s of secrets) if (out.includes(s)) out = out.split(s).join('');
  return out;
}

/** The request without its secrets, and whether anything was taken out. */
export function redact(request: RequestDTO, secretValues: string[]): { request: RequestDTO; redacted: boolean } {
  const secrets = secretValues.filter((s) => s.length >= SECRET_MIN);
  const r = copyRequest(request);
  const before = JSON.stringify(r);
  r.auth.token = keptAuth(r.auth.token);
  r.auth.password = keptAuth(r.auth.password);
  r.auth.value = keptAuth(r.auth.value);
  if (secrets.length) {
    r.url = withoutSecrets(r.url, secrets);
    for (const row of [...r.query, ...r.headers, ...r.body.form]) {
      row.key = withoutSecrets(row.key, secrets);
      row.value = withoutSecrets(row.value, secrets);
    }
    r.body.text = withoutSecrets(r.body.text, secrets);
    r.auth.username = withoutSecrets(r.auth.username, secrets);
  }
  return { request: r, redacted: JSON.stringify(r) !== before };
}

/** The chain with secret values taken out of its override values. */
export function redactChain(chain: ChainDTO, secretValues: string[]): ChainDTO {
  const secrets = secretValues.filter((s) => s.length >= SECRET_MIN);
  const c = JSON.parse(JSON.stringify(chain)) as ChainDTO;
  if (!secrets.length) return c;
  for (const step of c.steps ?? []) {
    const o = step.override;
    if (o) for (const row of [...(o.query ?? []), ...(o.headers ?? []), ...(o.body ?? [])]) row.value = withoutSecrets(row.value, secrets);
  }
  return c;
}

function chainSnapshot(text: unknown): string {
  if (typeof text !== 'string' || !text) return '';
  try {
    const value = JSON.parse(text) as unknown;
    return value && typeof value === 'object' ? text : '';
  } catch {
    return '';
  }
}

function savedChain(value: unknown): SavedChainTab | null {
  const entry = value as Partial<SavedChainTab> | null;
  const chain = entry?.chain as Partial<ChainDTO> | undefined;
  if (!chain || typeof chain !== 'object' || typeof chain.id !== 'string' || !chain.id) return null;
  return {
    chain: {
      id: chain.id,
      name: typeof chain.name === 'string' ? chain.name : '',
      saveTo: chain.saveTo === 'environment' ? 'environment' : 'run',
      auth: chain.auth && typeof chain.auth === 'object' ? chain.auth : null,
      steps: Array.isArray(chain.steps) ? chain.steps : [],
    },
    snapshot: chainSnapshot(entry!.snapshot),
    folderPath: typeof entry!.folderPath === 'string' ? entry!.folderPath : null,
  };
}

export function writeSavedTabs(workspaceId: string, record: SavedTabs) {
  try {
    localStorage.setItem(TABS_KEY_PREFIX + workspaceId, JSON.stringify(record));
  } catch {
    // Storage full or refused: the tabs are only not kept for the next start.
  }
}

function defaultedSnapshot(text: unknown): string {
  if (typeof text !== 'string' || !text) return '';
  return JSON.stringify(fromDTO(JSON.parse(text) as Partial<RequestDTO>));
}

/** The stored record; null when there is none, and empty lists when it does not parse. */
export function readSavedTabs(workspaceId: string): SavedTabs | null {
  let raw: string | null;
  try {
    raw = localStorage.getItem(TABS_KEY_PREFIX + workspaceId);
  } catch {
    return null;
  }
  if (raw === null) return null;
  try {
    const value = JSON.parse(raw) as Partial<SavedTabs>;
    if (!value || typeof value !== 'object') throw new Error('not a record');
    const tabs = (Array.isArray(value.tabs) ? value.tabs : []).map((t: Partial<SavedTab>) => ({
      definition: fromDTO(t.definition ?? {}),
      snapshot: defaultedSnapshot(t.snapshot),
      folderPath: typeof t.folderPath === 'string' ? t.folderPath : null,
      redacted: t.redacted === true,
    }));
    return {
      tabs: tabs.filter((t) => t.definition.id),
      chains: (Array.isArray(value.chains) ? value.chains : []).map(savedChain).filter((c): c is SavedChainTab => c !== null),
      order: Array.isArray(value.order) ? value.order.filter((k): k is string => typeof k === 'string') : [],
      active: typeof value.active === 'string' ? value.active : null,
    };
  } catch {
    return { tabs: [], chains: [], order: [], active: null };
  }
}
