// @vitest-environment happy-dom
import { type VueWrapper, mount } from '@vue/test-utils';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { nextTick } from 'vue';

import { register, setLanguage } from '../src/l10n/catalog';
import { HIGHLIGHT_LIMIT, type MarkRange, jsonTokens, markTokens } from '../src/ruvel/code-highlight';
import RuvelCodeBlock from '../src/ruvel/RuvelCodeBlock.vue';
import RuvelCombobox from '../src/ruvel/RuvelCombobox.vue';
import RuvelNumberInput from '../src/ruvel/RuvelNumberInput.vue';
import RuvelRadio from '../src/ruvel/RuvelRadio.vue';
import RuvelTable from '../src/ruvel/RuvelTable.vue';
import RuvelTextarea from '../src/ruvel/RuvelTextarea.vue';

describe('markTokens', () => {
  const tokens = jsonTokens('{"ab": 12}');
  it.each<[string, MarkRange[], [string, string, number][]]>([
    ['no marks', [], [['punctuation', '{', 0], ['key', '"ab"', 0], ['punctuation', ':', 0], ['text', ' ', 0], ['number', '12', 0], ['punctuation', '}', 0]]],
    ['inside one token', [[2, 3, true]], [['punctuation', '{', 0], ['key', '"', 0], ['key', 'a', 2], ['key', 'b"', 0], ['punctuation', ':', 0], ['text', ' ', 0], ['number', '12', 0], ['punctuation', '}', 0]]],
    ['across tokens', [[4, 8, false]], [['punctuation', '{', 0], ['key', '"ab', 0], ['key', '"', 1], ['punctuation', ':', 1], ['text', ' ', 1], ['number', '1', 1], ['number', '2', 0], ['punctuation', '}', 0]]],
    ['two, at both ends', [[0, 1, false], [9, 10, true]], [['punctuation', '{', 1], ['key', '"ab"', 0], ['punctuation', ':', 0], ['text', ' ', 0], ['number', '12', 0], ['punctuation', '}', 2]]],
  ])('%s', (_, marks, expected) => {
    const pieces = markTokens(tokens, marks);
    expect(pieces.map((p) => [p.kind, p.text, p.mark])).toEqual(expected);
    expect(pieces.map((p) => p.text).join('')).toBe('{"ab": 12}');
  });
});

describe('RuvelCodeBlock', () => {
  const json = '{"name":"Ada","tags":[true,null]}';
  it.each([
    ['JSON', json, 'json', false, true, json],
    ['JSON by its look', json, 'auto', false, true, json],
    ['pretty JSON', json, 'auto', true, true, '{\n  "name": "Ada",\n  "tags": [\n    true,\n    null\n  ]\n}'],
    ['text by its look, left as it is', 'plain {"a":1}', 'auto', true, false, 'plain {"a":1}'],
    ['plain, never re-indented', json, 'plain', true, false, json],
    ['broken JSON, coloured as written', '{"open": [1,', 'auto', true, true, '{"open": [1,'],
    ['too long to colour', `[${'1,'.repeat(HIGHLIGHT_LIMIT / 2)}1]`, 'json', false, false, `[${'1,'.repeat(HIGHLIGHT_LIMIT / 2)}1]`],
  ] as const)('%s', (_, text, language, pretty, coloured, shown) => {
    const block = mount(RuvelCodeBlock, { props: { text, language, pretty } });
    const pre = block.find('pre');
    expect(pre.text()).toBe(shown);
    expect(pre.attributes('data-highlighted')).toBe(String(coloured));
    expect(block.find('.ruvel-code-block--key').exists()).toBe(coloured);
  });

  it('marks every match over the colours, the current one apart', async () => {
    const block = mount(RuvelCodeBlock, { props: { text: '{"aa": "aa"}', language: 'json' }, attachTo: document.body });
    (block.vm as unknown as { open(): void }).open();
    await nextTick();
    await block.find('input').setValue('aa');
    const marks = block.findAll('mark');
    expect(marks.map((m) => m.text())).toEqual(['aa', 'aa']);
    expect(marks.map((m) => m.classes('ruvel-code-block__match--current'))).toEqual([true, false]);
    expect(marks.map((m) => [m.classes('ruvel-code-block--key'), m.classes('ruvel-code-block--string')])).toEqual([
      [true, false],
      [false, true],
    ]);
    expect(block.find('pre').text()).toBe('{"aa": "aa"}');
    block.unmount();
  });

  it('marks only the current match in a text too long to colour', async () => {
    const text = 'x'.repeat(HIGHLIGHT_LIMIT) + ' needle needle';
    const block = mount(RuvelCodeBlock, { props: { text }, attachTo: document.body });
    (block.vm as unknown as { open(): void }).open();
    await nextTick();
    await block.find('input').setValue('needle');
    expect(block.findAll('mark').map((m) => m.text())).toEqual(['needle']);
    expect(block.find('pre').text()).toBe(text);
    block.unmount();
  });
});

describe('RuvelTextarea', () => {
  // happy-dom lays nothing out: the text's height is that of its lines (at least `rows` of them),
  // 20 px a line, with 4 px of padding above and below, as a browser measures it.
  function mountArea(text: string, rows: number, maxRows: number) {
    const area = mount(RuvelTextarea, {
      props: { modelValue: text, rows, maxRows },
      attrs: { style: 'line-height: 20px; padding: 4px 8px; border: 1px solid; box-sizing: border-box', 'aria-label': 'Description' },
      attachTo: document.body,
    });
    return area;
  }
  beforeAll(() => {
    Object.defineProperty(HTMLTextAreaElement.prototype, 'scrollHeight', {
      configurable: true,
      get(this: HTMLTextAreaElement) {
        return Math.max(this.rows, this.value.split('\n').length) * 20 + 8;
      },
    });
  });
  afterAll(() => {
    delete (HTMLTextAreaElement.prototype as { scrollHeight?: number }).scrollHeight;
  });

  it.each([
    ['an empty one stays rows high', '', 2, 6, '50px', 'hidden'],
    ['a short text stays rows high', 'one', 2, 6, '50px', 'hidden'],
    ['it grows with its lines', 'a\nb\nc\nd', 2, 6, '90px', 'hidden'],
    ['up to the row limit', 'a\nb\nc\nd\ne\nf', 2, 6, '130px', 'hidden'],
    ['then it scrolls', 'a\nb\nc\nd\ne\nf\ng\nh', 2, 6, '130px', 'auto'],
    ['a limit below rows keeps rows', 'a\nb\nc\nd', 3, 1, '70px', 'auto'],
  ])('%s', async (_, text, rows, maxRows, height, overflow) => {
    const area = mountArea(text, rows, maxRows);
    await nextTick();
    const el = area.element as HTMLTextAreaElement;
    expect(el.style.height).toBe(height);
    expect(el.style.overflowY).toBe(overflow);
    expect(el.getAttribute('aria-label')).toBe('Description');
    area.unmount();
  });

  it('grows as the user types and hands the text up', async () => {
    const area = mountArea('', 1, 3);
    await area.find('textarea').setValue('a\nb');
    expect(area.emitted('update:modelValue')).toEqual([['a\nb']]);
    expect((area.element as HTMLTextAreaElement).style.height).toBe('50px');
    area.unmount();
  });
});

describe('RuvelNumberInput', () => {
  // entry, nullable, clamp → what it sends (undefined: nothing), whether it is marked, what it shows after
  it.each<[string, string, boolean, boolean, number | null | undefined, boolean, string]>([
    ['a value within the bounds', '40', false, false, 40, false, '40'],
    ['the lower bound', '10', false, false, 10, false, '10'],
    ['past the upper bound', '120', false, false, undefined, true, '120'],
    ['past the upper bound, clamped', '120', false, true, 100, false, '100'],
    ['below the lower bound, clamped', '-5', false, true, 10, false, '10'],
    ['a fraction', '12.5', false, true, undefined, true, '12.5'],
    ['empty where empty is no value', '', false, false, undefined, true, ''],
    ['empty where it may be', ' ', true, false, null, false, ''],
    ['the value it holds', '50', false, false, undefined, false, '50'],
  ])('%s', async (_, entry, nullable, clamp, sent, marked, shown) => {
    const field: VueWrapper = mount(RuvelNumberInput, {
      props: { modelValue: 50, label: 'Delay', min: 10, max: 100, unit: 'ms', nullable, clamp, 'onUpdate:modelValue': (v: number | null) => field.setProps({ modelValue: v }) },
    });
    const input = field.find('input');
    await input.setValue(entry);
    await nextTick();
    expect(field.emitted('update:modelValue')?.[0]?.[0]).toBe(sent);
    expect(input.attributes('aria-invalid')).toBe(marked ? 'true' : undefined);
    expect(field.emitted('invalid')?.at(-1)).toEqual([marked]);
    expect((input.element as HTMLInputElement).value).toBe(shown);
    expect(input.attributes('aria-label')).toBe('Delay');
    expect(field.find('.ruvel-number-input__unit').text()).toBe('ms');
  });

  it('shows the value its owner kept, and follows the owner while it is valid', async () => {
    // The owner rounds to whole hundreds: 150 is kept as 200.
    const round = (v: number | null) => field.setProps({ modelValue: Math.round((v ?? 0) / 100) * 100 });
    const field: VueWrapper = mount(RuvelNumberInput, { props: { modelValue: 100, label: 'Delay', min: 0, max: 1000, clamp: true, 'onUpdate:modelValue': round } });
    const input = field.find('input');
    await input.setValue('150');
    await nextTick();
    expect((input.element as HTMLInputElement).value).toBe('200');
    // The owner keeps the value it had (210 rounds back to 200): the field still shows it.
    await input.setValue('210');
    await nextTick();
    expect((input.element as HTMLInputElement).value).toBe('200');
    await field.setProps({ modelValue: 700 });
    expect((input.element as HTMLInputElement).value).toBe('700');
  });
});

describe('RuvelRadio', () => {
  it('shows the group\'s value and asks for its own', async () => {
    const group = mount({
      components: { RuvelRadio },
      data: () => ({ mode: 'all' }),
      template: `<div><RuvelRadio v-for="m in ['all', 'include']" :key="m" v-model="mode" name="mode" :value="m" :disabled="m === 'none'">{{ m }}</RuvelRadio></div>`,
    });
    const inputs = group.findAll('input');
    expect(inputs.map((i) => (i.element as HTMLInputElement).checked)).toEqual([true, false]);
    expect(inputs.map((i) => i.attributes('name'))).toEqual(['mode', 'mode']);
    expect(group.findAll('label').map((l) => l.text())).toEqual(['all', 'include']);
    await inputs[1]!.setValue(true);
    expect((group.vm as unknown as { mode: string }).mode).toBe('include');
    expect(inputs.map((i) => (i.element as HTMLInputElement).checked)).toEqual([false, true]);
  });
});

describe('RuvelCombobox', () => {
  const options = [
    { value: 'a', label: 'Alpha' },
    { value: 'b', label: 'Beta', group: 'Second' },
    { value: 'c', label: 'Gamma' },
    { value: 'd', label: 'Délta', group: 'Second' },
    { value: 'e', label: 'Epsilon', group: 'Third' },
  ];
  function open(modelValue = 'c') {
    const box: VueWrapper = mount(RuvelCombobox, {
      props: { options, modelValue, label: 'Letter', placeholder: 'Choose', 'onUpdate:modelValue': (v: string) => box.setProps({ modelValue: v }) },
      attachTo: document.body,
    });
    return box;
  }
  register({ en: { 'ruvel.combobox.empty': 'Nothing matches' } });
  setLanguage('en');
  const listed = (box: VueWrapper) => box.findAll('li').map((li) => (li.attributes('role') === 'option' ? li.text() : `# ${li.text()}`));
  const active = (box: VueWrapper) => box.find('.ruvel-combobox__option--active').text();
  const press = (box: VueWrapper, key: string) => box.find('input').trigger('keydown', { key });

  it('lists the options grouped, on the chosen one, and shows the choice on its button', async () => {
    const box = open();
    expect(box.find('button').text()).toBe('Gamma');
    await box.find('button').trigger('click');
    expect(listed(box)).toEqual(['Alpha', 'Gamma', '# Second', 'Beta', 'Délta', '# Third', 'Epsilon']);
    expect(active(box)).toBe('Gamma');
    expect(document.activeElement).toBe(box.find('input').element);
    box.unmount();
  });

  it.each([
    ['ignoring case and accents', 'delta', ['# Second', 'Délta']],
    ['a part of a label', 'ta', ['# Second', 'Beta', 'Délta']],
    ['nothing', 'zz', ['# Nothing matches']],
  ])('filters by %s', async (_, query, expected) => {
    const box = open();
    await box.find('button').trigger('click');
    await box.find('input').setValue(query);
    expect(listed(box)).toEqual(expected);
    box.unmount();
  });

  it('moves clamped at the ends, chooses with Enter and gives the focus back', async () => {
    const box = open('a');
    await box.find('button').trigger('click');
    await press(box, 'ArrowUp');
    expect(active(box)).toBe('Alpha');
    for (let i = 0; i < 6; i++) await press(box, 'ArrowDown');
    expect(active(box)).toBe('Epsilon');
    await press(box, 'ArrowUp');
    await press(box, 'Enter');
    await nextTick();
    expect(box.emitted('update:modelValue')).toEqual([['d']]);
    expect(box.find('input').exists()).toBe(false);
    expect(box.find('button').text()).toBe('Délta');
    expect(document.activeElement).toBe(box.find('button').element);
    box.unmount();
  });

  it('sends nothing for the current option and closes on Escape without letting it out', async () => {
    const outer = vi.fn();
    const box = open('c');
    box.element.addEventListener('keydown', outer);
    await box.find('button').trigger('click');
    await press(box, 'Enter');
    expect(box.emitted('update:modelValue')).toBeUndefined();
    await box.find('button').trigger('click');
    await box.find('input').setValue('zz');
    await press(box, 'Escape');
    expect(box.find('input').exists()).toBe(false);
    expect(outer).not.toHaveBeenCalled();
    box.unmount();
  });

  it('opens from the button with an arrow, and not when disabled', async () => {
    const box = open();
    await box.find('button').trigger('keydown', { key: 'ArrowDown' });
    expect(box.find('input').exists()).toBe(true);
    await press(box, 'Escape');
    await box.setProps({ disabled: true });
    await box.find('button').trigger('click');
    expect(box.find('input').exists()).toBe(false);
    await box.setProps({ modelValue: 'x', disabled: false });
    expect(box.find('button').text()).toBe('Choose');
    box.unmount();
  });
});

describe('RuvelTable', () => {
  const columns = [
    { key: 'host', label: 'Host' },
    { key: 'port', label: 'Port', class: 'port' },
    { key: 'remove', label: 'Remove', hideLabel: true },
  ];
  const rows = [
    { id: 'a', host: 'a.test', port: 443 },
    { id: 'b', host: '<b>.test', port: 8443 },
  ];
  const table = (props: Record<string, unknown>, slots: Record<string, string> = {}) =>
    mount(RuvelTable, { props: { columns, rows, rowKey: (r: unknown) => (r as { id: string }).id, ...props }, slots });
  const cells = (w: VueWrapper) => w.findAll('tbody tr').map((tr) => tr.findAll('th, td').map((c) => `${c.element.tagName.toLowerCase()}:${c.text()}`));

  it('fills cells from their own slot, else the shared one, else the field as text', () => {
    const w = table({}, { 'cell-remove': '<template #cell-remove="{ row }"><button>×{{ row.id }}</button></template>', cell: '<template #cell="{ column, index }">{{ column.key }}{{ index }}</template>' });
    expect(cells(w)).toEqual([
      ['td:host0', 'td:port0', 'td:×a'],
      ['td:host1', 'td:port1', 'td:×b'],
    ]);
    const plain = table({});
    expect(cells(plain)).toEqual([
      ['td:a.test', 'td:443', 'td:'],
      ['td:<b>.test', 'td:8443', 'td:'],
    ]);
    expect(plain.findAll('thead th').map((th) => [th.text(), th.attributes('scope'), th.find('.ruvel-table__hidden').exists()])).toEqual([
      ['Host', 'col', false],
      ['Port', 'col', false],
      ['Remove', 'col', true],
    ]);
    expect(plain.findAll('.port').length).toBe(3);
  });

  it('makes the first cells row headers, keeps them in view, and marks rows', () => {
    const w = table({ rowHeader: true, sticky: true, rowClass: (r: unknown) => ({ tls: (r as { port: number }).port === 443 }) });
    expect(cells(w).map((r) => r[0])).toEqual(['th:a.test', 'th:<b>.test']);
    expect(w.findAll('tbody th').map((th) => th.attributes('scope'))).toEqual(['row', 'row']);
    expect(w.classes()).toContain('ruvel-table--sticky');
    expect(w.findAll('tbody tr').map((tr) => tr.classes('tls'))).toEqual([true, false]);
  });

  it('gives way to its empty text without rows, and stays a table without one', () => {
    expect(table({ rows: [], empty: 'No hosts' }).text()).toBe('No hosts');
    expect(table({ rows: [], empty: 'No hosts' }).find('table').exists()).toBe(false);
    expect(table({ rows: [] }).find('table thead').exists()).toBe(true);
  });
});
