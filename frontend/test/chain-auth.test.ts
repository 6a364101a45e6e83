import { describe, expect, it } from 'vitest';

import type { CaptureDTO } from '../src/bridge/clients/client';
import type { ChainAuthDTO } from '../src/bridge/clients/chains';
import { lastMember, ruleForField } from '../src/requests/captures';
import { authFromCaptures, tokenWord } from '../src/requests/token-words';

const rule = (path: string, variable = '', extra: Partial<CaptureDTO> = {}): CaptureDTO => ({ enabled: true, source: 'body', path, variable, secret: false, environment: false, ...extra });
const auth = (extra: Partial<ChainAuthDTO> = {}): ChainAuthDTO => ({ signIn: 'r1', refresh: '', tokenPath: '', tokenVariable: '', refreshPath: '', refreshVariable: '', expiresPath: '', ...extra });

describe('the token words', () => {
  it.each([
    ['access_token', 'token'],
    ['accessToken', 'token'],
    ['jwt', 'token'],
    ['id-token', 'token'],
    ['session_token', 'token'],
    ['refresh_token', 'refresh'],
    ['refresh', 'refresh'],
    ['expires_in', 'expiry'],
    ['expiresAt', 'expiry'],
    ['ttl', 'expiry'],
    ['tokens', null],
    ['user', null],
  ])('%s names %s', (member, kind) => {
    expect(tokenWord(member)).toBe(kind);
  });

  it('name a saved value "token" whichever token word the field uses', () => {
    for (const field of ['data.access_token', 'jwt', 'auth.idToken', 'session_token']) expect(ruleForField(field, null, []).variable).toBe('token');
    expect(ruleForField('data.refresh_token', null, []).variable).toBe('refreshToken');
    expect(ruleForField('user_name', null, []).variable).toBe('userName');
  });
});

describe('the authorization filled from the sign-in captures', () => {
  it.each([
    ['all three from their first rules', auth(), [rule('data.jwt', 'jwt'), rule('data.token', 'second'), rule('data.refresh_token'), rule('data.expires_in')], { tokenPath: 'data.jwt', tokenVariable: 'jwt', refreshPath: 'data.refresh_token', refreshVariable: 'refreshToken', expiresPath: 'data.expires_in' }],
    ['the default token path replaced', auth({ tokenPath: 'data.access_token' }), [rule('items[0].access_token')], { tokenPath: 'items[0].access_token' }],
    ['a chosen token path kept', auth({ tokenPath: 'x.token', expiresPath: 'x.exp' }), [rule('a.token'), rule('a.ttl')], { tokenPath: 'x.token', expiresPath: 'x.exp' }],
    ['off, blank and header rules ignored', auth(), [rule('a.token', '', { enabled: false }), rule(' '), rule('token', '', { source: 'header' })], { tokenPath: '' }],
  ])('%s', (_, start, captures, expected) => {
    expect(authFromCaptures(start, captures, lastMember)).toMatchObject(expected);
  });
});
