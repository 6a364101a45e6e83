// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { nextTick } from 'vue';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ExchangeCompareDTO, ExchangeSummaryDTO } from '../src/bridge/clients/traffic';
import ComparisonView from '../src/exchange/ComparisonView.vue';
import { useCompareStore } from '../src/exchange/compare-store';
import { register, setLanguage } from '../src/l10n/catalog';

beforeAll(() => register({ en, ru }));
beforeEach(() => {
  setActivePinia(createPinia());
  setLanguage('en');
  localStorage.clear();
});

const summary = (sequence: number) => ({ id: `e${sequence}`, sequence, method: 'GET', host: 'api.test', path: '/x', statusCode: 200, startedAt: '2026-01-01T00:00:00Z' }) as ExchangeSummaryDTO;
const cell = (line: number, text: string) => ({ line, parts: [{ text, changed: true }], cut: false, root: '' });
const row = (kind: 'equal' | 'changed' | 'added', line: number, shape: number | null) => ({ kind, a: kind === 'added' ? null : cell(line, 'a'), b: cell(line, 'b'), shape });

function result(): ExchangeCompareDTO {
  return {
    a: summary(1),
    b: summary(2),
    same: false,
    partial: false,
    structure: { available: true, partial: false, changes: [], same: 3 },
    text: {
      mode: 'json',
      same: false,
      changes: 4,
      linesA: 6,
      linesB: 6,
      hunks: [{ skipped: 0, rows: [row('changed', 1, null), row('added', 2, 0), row('added', 3, 0), row('equal', 4, null), row('changed', 5, 1)] }],
      trailing: 0,
      complete: true,
      truncated: false,
      approximate: false,
      shapeChanges: 2,
    },
    headers: { statusA: 200, statusB: 200, statusTextA: 'OK', statusTextB: 'OK', statusSame: true, rows: [], changes: 0 },
  };
}

describe('the body comparison', () => {
  it('steps through the model changes with Alt+Down and Alt+Up, and shows value-only lines as unchanged on request', async () => {
    const compare = useCompareStore();
    compare.pair = { a: summary(1), b: summary(2), typesOnly: false };
    const wrapper = mount(ComparisonView, { attachTo: document.body });
    compare.result = result();
    await nextTick();
    await nextTick();
    await wrapper.findAll('[role="tab"]').find((t) => t.text().startsWith('Body'))!.trigger('click');
    const position = () => wrapper.find('.compare__position').text();
    expect(position()).toBe('— of 2');
    const section = wrapper.find('section');
    await section.trigger('keydown', { key: 'ArrowDown', altKey: true });
    expect(position()).toBe('1 of 2');
    await section.trigger('keydown', { key: 'ArrowDown', altKey: true });
    await section.trigger('keydown', { key: 'ArrowDown', altKey: true });
    expect(position()).toBe('1 of 2');
    await section.trigger('keydown', { key: 'ArrowUp', altKey: true });
    expect(position()).toBe('2 of 2');

    const kinds = () => wrapper.findAll('.compare__line').map((l) => l.classes().find((c) => c.startsWith('compare__line--') && c !== 'compare__line--place'));
    expect(kinds()).toEqual(['compare__line--changed', 'compare__line--added', 'compare__line--added', 'compare__line--equal', 'compare__line--changed']);
    const modelOnly = wrapper.findAll('label.compare__option').find((l) => l.text() === 'Model changes only')!;
    await modelOnly.find('input').setValue(true);
    expect(kinds()).toEqual(['compare__line--equal', 'compare__line--added', 'compare__line--added', 'compare__line--equal', 'compare__line--changed']);
    expect(localStorage.getItem('dravo.traffic.compare-shape-only')).toBe('true');
    wrapper.unmount();
  });
});
