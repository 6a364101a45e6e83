// Choosing a chain's sign-in and refresh requests: one request plays one role, and a request that
// signs in is no step of its own.

import type { ChainAuthDTO, ChainDTO } from '../bridge/clients/chains';
import { t } from '../l10n/catalog';
import { DEFAULT_TOKEN_PATH } from './token-words';
import { type RemovedStep, removeStep } from './chain-steps';

export type AuthRole = 'signIn' | 'refresh';

export function newAuth(): ChainAuthDTO {
  return { signIn: '', refresh: '', tokenPath: DEFAULT_TOKEN_PATH, tokenVariable: 'token', refreshPath: '', refreshVariable: '', expiresPath: '' };
}

export const tokenVariable = (auth: ChainAuthDTO) => auth.tokenVariable.trim() || 'token';
// A request made from traffic is named after its method ("POST refresh"): the method once.
const methodAndName = (info: { method: string; name: string }) => (info.name.startsWith(`${info.method} `) ? info.name : `${info.method} ${info.name}`);

/** The request of a sign-in or refresh role as its card and its section name it. */
export const roleCall = (info: { method: string; name: string; found: boolean } | null, id: string) =>
  !id ? t('chains.step.choose') : info?.found ? methodAndName(info) : t('chains.step.not-found.title');

export const refreshVariable = (auth: ChainAuthDTO) => (auth.refreshPath.trim() ? auth.refreshVariable.trim() || 'refreshToken' : '');

/**
 * Gives a role to a request. The refresh goes when it becomes the sign-in; steps sending the
 * request leave the chain and come back as removed steps, newest last.
 */
export function chooseAuthRequest(chain: ChainDTO, role: AuthRole, requestId: string, nameOf: (requestId: string) => string): RemovedStep[] {
  const auth = chain.auth ?? newAuth();
  auth[role] = requestId;
  if (role === 'signIn' && auth.refresh === requestId) auth.refresh = '';
  if (role === 'refresh' && auth.signIn === requestId) auth.signIn = '';
  chain.auth = auth;
  const removed: RemovedStep[] = [];
  for (const step of chain.steps.filter((s) => s.requestId === requestId)) {
    const taken = removeStep(chain, step.id, nameOf(requestId));
    if (taken) removed.push(taken);
  }
  return removed;
}

/** Typing a refresh path names its variable when that is still blank. */
export function setRefreshPath(auth: ChainAuthDTO, path: string): void {
  auth.refreshPath = path;
  if (path.trim() && !auth.refreshVariable.trim()) auth.refreshVariable = 'refreshToken';
}
