import { describe, expect, it } from 'vitest';

import type { PausedExchangeDTO } from '../src/bridge/clients/breakpoints';
import { editedDecision, initialDraft, isJsonBody, remainingSeconds, statusOf, unchangedDecision } from '../src/breakpoints/paused-editor';

const pause = (extra: Partial<PausedExchangeDTO> = {}): PausedExchangeDTO => ({
  id: 'p', exchangeId: 'x', stage: 'response', method: 'GET', url: 'http://a.test/x', statusCode: 200,
  headers: [{ name: 'Content-Type', value: 'application/json' }, { name: 'X-A', value: '1' }], body: '{"a":1}',
  bodyEditable: true, bodySize: 7, pausedAt: '', deadline: '', ...extra,
});

describe('the paused exchange editor', () => {
  it('shows JSON re-indented and does not send it as changed when untouched', () => {
    const p = pause();
    const draft = initialDraft(p);
    expect(draft.body).toBe('{\n  "a": 1\n}');
    expect(editedDecision(p, draft)).toMatchObject({ abort: false, statusCode: 200, body: draft.body, bodyChanged: false });
    expect(editedDecision(p, { ...draft, body: '{"a":2}' }).bodyChanged).toBe(true);
    // A body that cannot be edited is never sent as changed.
    expect(editedDecision({ ...p, bodyEditable: false }, { ...draft, body: 'x' }).bodyChanged).toBe(false);
  });

  it('sends enabled headers with a name, trimmed, and keeps the code when the text is not one', () => {
    const p = pause();
    const draft = initialDraft(p);
    draft.headers[1]!.enabled = false;
    draft.headers.push({ name: '  X-New ', value: ' v ', enabled: true }, { name: '  ', value: 'blank', enabled: true });
    const d = editedDecision(p, { ...draft, status: 'abc', url: '  http://b.test/ ' });
    expect(d.headers).toEqual([{ name: 'Content-Type', value: 'application/json' }, { name: 'X-New', value: ' v ' }]);
    expect(d.statusCode).toBe(200);
    expect(d.url).toBe('http://b.test/');
    expect(unchangedDecision(p)).toMatchObject({ abort: false, headers: p.headers, body: '', bodyChanged: false });
  });

  it.each([
    ['204', 204], [' 599 ', 599], ['199', null], ['600', null], ['2e2', null], ['', null],
  ])('reads the code %j as %j', (text, code) => expect(statusOf(text)).toBe(code));

  it.each([
    [[{ name: ' content-TYPE ', value: 'text/json' }], 'x', true],
    [[{ name: 'Content-Type', value: 'text/plain' }], '{"a":1}', false],
    [[{ name: 'Content-Type', value: 'text/plain', enabled: false }], '  [1]', true],
    [[], 'plain', false],
  ])('decides JSON mode from %j and %j', (headers, body, json) => expect(isJsonBody(headers, body)).toBe(json));

  it('counts whole seconds to the deadline, never below 0', () => {
    const now = Date.parse('2026-01-01T00:00:00Z');
    expect(remainingSeconds('2026-01-01T00:10:00Z', now)).toBe(600);
    expect(remainingSeconds('2026-01-01T00:00:00.600Z', now)).toBe(1);
    expect(remainingSeconds('2025-12-31T23:00:00Z', now)).toBe(0);
  });
});
