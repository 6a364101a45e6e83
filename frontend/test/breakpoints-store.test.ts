import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { BreakpointsDTO, PausedExchangeDTO } from '../src/bridge/clients/breakpoints';
import { CallFailure } from '../src/bridge/transport';
import { register, setLanguage } from '../src/l10n/catalog';
import { useBreakpointsStore } from '../src/stores/breakpoints';
import { FakeCore } from './fake-core';

let core: FakeCore;
vi.mock('../src/bridge/transport', async (original) => {
  const actual = await original<typeof import('../src/bridge/transport')>();
  return { ...actual, transport: () => core };
});

const rule = (id: string, enabled = true) => ({ id, enabled, method: '', host: '', path: '/**', request: true, response: false });
const pause = (id: string, extra: Partial<PausedExchangeDTO> = {}): Partial<PausedExchangeDTO> => ({
  id, exchangeId: `x-${id}`, stage: 'request', method: 'GET', url: 'http://a.test/', statusCode: 0, headers: [], body: '',
  bodyEditable: true, bodySize: 0, pausedAt: '2026-01-01T00:00:00Z', deadline: '2026-01-01T00:10:00Z', ...extra,
});

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  core = new FakeCore();
  setLanguage('en');
});

describe('the breakpoints store', () => {
  it('loads rules and pauses, and attaching another workspace clears everything', async () => {
    let list: BreakpointsDTO | null = { enabled: true, rules: [rule('a'), rule('b', false)] };
    core
      .answer('BreakpointService', 'Rules', () => list)
      .answer('BreakpointService', 'Pending', () => [pause('p1', { headers: null as never })]);
    const store = useBreakpointsStore();
    store.attach('w1');
    await store.load();
    expect(store.activeRules).toBe(1);
    expect(store.pending.map((p) => p.id)).toEqual(['p1']);
    expect(store.pending[0]!.headers).toEqual([]);
    expect(store.dialogOpen).toBe(true);
    store.keepDraft('p1', { method: 'PUT', url: 'u', status: '', headers: [], body: 'x' });

    store.attach('w2');
    expect(store.enabled).toBe(false);
    expect(store.rules).toEqual([]);
    expect(store.pending).toEqual([]);
    expect(store.draftOf('p1')).toBeNull();

    // No workspace in the core: a null list counts as on with no rules.
    list = null;
    await store.load();
    expect(store.enabled).toBe(true);
    expect(store.rules).toEqual([]);
  });

  it('takes the list the core answers and keeps the old one when it refuses', async () => {
    core
      .answer('BreakpointService', 'SaveRule', (r) => {
        const dto = r as ReturnType<typeof rule>;
        if (!dto.request && !dto.response) throw new CallFailure('a breakpoint must pause on the request, the response, or both');
        return { enabled: true, rules: [{ ...dto, id: dto.id || 'new' }] };
      })
      .answer('BreakpointService', 'SetEnabled', (on) => ({ enabled: on, rules: [] }));
    const store = useBreakpointsStore();
    expect(await store.saveRule(rule(''))).toBe(true);
    expect(store.rules.map((r) => r.id)).toEqual(['new']);
    expect(await store.saveRule({ ...rule('new'), request: false })).toBe(false);
    expect(store.rules[0]!.request).toBe(true);
    expect(store.error).toBe('A breakpoint must pause on the request, the response, or both');
    expect(store.errorTitle).toBe('Couldn’t finish saving the breakpoint.');
    expect(await store.setEnabled(false)).toBe(true);
    expect(store.error).toBe('');
    expect(store.enabled).toBe(false);
  });

  it('follows the events: one entry per pause, a new pause reopens the dialog, drafts live as long as the pause', async () => {
    core.answer('BreakpointService', 'Resolve', () => {
      throw new CallFailure('the paused exchange was already continued or canceled');
    });
    const store = useBreakpointsStore();
    const stop = store.subscribe();
    core.emit('breakpoint:paused', pause('p1'));
    core.emit('breakpoint:paused', pause('p1'));
    core.emit('breakpoint:paused', { id: '' });
    expect(store.pending.length).toBe(1);

    store.collapse();
    expect(store.dialogOpen).toBe(false);
    core.emit('breakpoint:paused', pause('p2', { stage: 'response', statusCode: 200 }));
    expect(store.dialogOpen).toBe(true);
    expect(store.focused?.id).toBe('p1');
    store.focus('p2');
    expect(store.focused?.id).toBe('p2');

    const draft = { method: 'GET', url: 'http://a.test/', status: '201', headers: [{ name: 'A', value: '1', enabled: true }], body: '{}' };
    store.keepDraft('p2', draft);
    store.keepDraft('gone', draft);
    draft.headers[0]!.value = 'changed';
    expect(store.draftOf('p2')?.headers[0]?.value).toBe('1');
    expect(store.draftOf('gone')).toBeNull();

    // A failed decision still forgets the pause; the focus falls back to the first one.
    expect(await store.resolve('p2', { abort: true, method: '', url: '', statusCode: 0, headers: [], body: '', bodyChanged: false })).toBe(false);
    expect(store.pending.map((p) => p.id)).toEqual(['p1']);
    expect(store.draftOf('p2')).toBeNull();
    expect(store.focused?.id).toBe('p1');

    core.emit('breakpoint:resolved', { id: 'p1' });
    expect(store.pending).toEqual([]);
    expect(store.dialogOpen).toBe(false);
    stop();
    core.emit('breakpoint:paused', pause('p3'));
    expect(store.pending).toEqual([]);
  });
});
