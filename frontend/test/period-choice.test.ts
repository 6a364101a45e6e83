// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import type { ReportPeriodDTO } from '../src/bridge/clients/monitoring-files';
import { register, setLanguage } from '../src/l10n/catalog';
import PeriodChoice from '../src/pages/monitoring/PeriodChoice.vue';

beforeAll(() => register({ en, ru }));
beforeEach(() => setLanguage('en'));

const WEEK: ReportPeriodDTO = { kind: 'week', from: '', to: '' };

function choice(start: { from: string; to: string } | null = null) {
  const sent: ReportPeriodDTO[] = [];
  const wrapper = mount(PeriodChoice, { props: { modelValue: WEEK, start, 'onUpdate:modelValue': (p: ReportPeriodDTO) => sent.push(p) } });
  const radio = (label: string) => wrapper.findAll('[role="radio"]').find((r) => r.text() === label)!;
  return { wrapper, sent, radio };
}

describe('the period choice', () => {
  it('starts custom dates from the range shown, sends only dates in order, and keeps them across kinds', async () => {
    const { wrapper, sent, radio } = choice({ from: '2026-03-01T00:00:00+03:00', to: '2026-03-08T00:00:00+03:00' });
    await radio('Dates').trigger('click');
    expect(sent.at(-1)).toEqual({ kind: 'custom', from: '2026-03-01', to: '2026-03-08' });

    await wrapper.find('.period-choice__from').setValue('2026-03-09');
    expect(sent).toHaveLength(1);
    expect(wrapper.find('.period-choice__invalid').exists()).toBe(true);
    expect(wrapper.find('.period-choice__from').attributes('aria-invalid')).toBe('true');

    await wrapper.find('.period-choice__to').setValue('2026-03-20');
    expect(sent.at(-1)).toEqual({ kind: 'custom', from: '2026-03-09', to: '2026-03-20' });
    expect(wrapper.find('.period-choice__invalid').exists()).toBe(false);

    await radio('Everything').trigger('click');
    expect(sent.at(-1)).toEqual({ kind: 'all', from: '', to: '' });
    await radio('Dates').trigger('click');
    expect(sent.at(-1)).toEqual({ kind: 'custom', from: '2026-03-09', to: '2026-03-20' });
  });

  it('offers no day after today, says why beside the pickers and sends nothing then', async () => {
    const { wrapper, sent, radio } = choice({ from: '2026-03-01T00:00:00Z', to: '2999-01-02T00:00:00Z' });
    await radio('Dates').trigger('click');
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    // A shown range that ends after today starts the dates at today.
    expect(sent.at(-1)).toEqual({ kind: 'custom', from: '2026-03-01', to: today });
    expect(wrapper.find('.period-choice__to').attributes('max')).toBe(today);
    expect(wrapper.find('.period-choice__from').attributes('max')).toBe(today);

    await wrapper.find('.period-choice__to').setValue('2999-01-01');
    expect(sent).toHaveLength(1);
    expect(wrapper.find('.period-choice__invalid').text()).toBe(en['monitoring.period.future']);
    await wrapper.find('.period-choice__from').setValue('2999-01-02');
    expect(wrapper.find('.period-choice__invalid').text()).toBe(en['monitoring.period.future']);
    await wrapper.find('.period-choice__from').setValue('2026-03-02');
    await wrapper.find('.period-choice__to').setValue('2026-03-01');
    expect(wrapper.find('.period-choice__invalid').text()).toBe(en['monitoring.period.invalid']);
    expect(sent).toHaveLength(1);
  });

  it('starts from today, a local date, when nothing is shown yet', async () => {
    const { sent, radio } = choice();
    await radio('Dates').trigger('click');
    const now = new Date();
    const today = `${now.getFullYear()}-${String(now.getMonth() + 1).padStart(2, '0')}-${String(now.getDate()).padStart(2, '0')}`;
    expect(sent.at(-1)).toEqual({ kind: 'custom', from: today, to: today });
  });
});
