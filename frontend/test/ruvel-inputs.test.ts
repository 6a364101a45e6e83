// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { nextTick } from 'vue';

import { HIGHLIGHT_LIMIT, type MarkRange, jsonTokens, markTokens } from '../src/ruvel/code-highlight';
import RuvelCodeBlock from '../src/ruvel/RuvelCodeBlock.vue';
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
