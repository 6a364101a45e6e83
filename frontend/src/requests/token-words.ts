// The words that name a sign-in's token, refresh token and expiry in a response body: one list
// for naming a captured value and for filling a chain's authorization from capture rules.

import type { CaptureDTO } from '../bridge/clients/client';
import type { ChainAuthDTO } from '../bridge/clients/chains';

export type TokenWord = 'token' | 'refresh' | 'expiry';

const WORDS: Record<string, TokenWord> = {
  accesstoken: 'token',
  token: 'token',
  jwt: 'token',
  idtoken: 'token',
  sessiontoken: 'token',
  refreshtoken: 'refresh',
  refresh: 'refresh',
  expiresin: 'expiry',
  expires: 'expiry',
  expiresat: 'expiry',
  exp: 'expiry',
  ttl: 'expiry',
};

/** What a body member names, read lower-cased without "-" and "_". */
export function tokenWord(member: string): TokenWord | null {
  return WORDS[member.toLowerCase().replace(/[-_]/g, '')] ?? null;
}

export const DEFAULT_TOKEN_PATH = 'data.access_token';

/**
 * The authorization with its paths filled from a request's enabled body rules: the first rule of
 * each kind counts; the token path only replaces a blank or default one, the others only blanks.
 */
export function authFromCaptures(auth: ChainAuthDTO, captures: CaptureDTO[], lastMember: (path: string) => string): ChainAuthDTO {
  const next = { ...auth };
  const seen = new Set<TokenWord>();
  for (const rule of captures) {
    if (!rule.enabled || rule.source !== 'body' || !rule.path.trim()) continue;
    const kind = tokenWord(lastMember(rule.path));
    if (!kind || seen.has(kind)) continue;
    seen.add(kind);
    if (kind === 'token' && (!next.tokenPath.trim() || next.tokenPath.trim() === DEFAULT_TOKEN_PATH)) {
      next.tokenPath = rule.path;
      if (rule.variable.trim()) next.tokenVariable = rule.variable;
    } else if (kind === 'refresh' && !next.refreshPath.trim()) {
      next.refreshPath = rule.path;
      next.refreshVariable = rule.variable.trim() || 'refreshToken';
    } else if (kind === 'expiry' && !next.expiresPath.trim()) {
      next.expiresPath = rule.path;
    }
  }
  return next;
}
