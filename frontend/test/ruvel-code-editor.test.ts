// @vitest-environment happy-dom
import { mount } from '@vue/test-utils';
import { describe, expect, it } from 'vitest';

import RuvelCodeEditor from '../src/ruvel/RuvelCodeEditor.vue';
import { HIGHLIGHT_LIMIT, jsonTokens } from '../src/ruvel/code-highlight';

describe('jsonTokens', () => {
  it.each([
    ['{"a": 1}', [['punctuation', '{'], ['key', '"a"'], ['punctuation', ':'], ['text', ' '], ['number', '1'], ['punctuation', '}']]],
    ['[true, null, "x"]', [['punctuation', '['], ['boolean', 'true'], ['punctuation', ','], ['text', ' '], ['null', 'null'], ['punctuation', ','], ['text', ' '], ['string', '"x"'], ['punctuation', ']']]],
    ['{"id": {{userId}}}', [['punctuation', '{'], ['key', '"id"'], ['punctuation', ':'], ['text', ' '], ['variable', '{{userId}}'], ['punctuation', '}']]],
    ['"a \\" b"', [['string', '"a \\" b"']]],
    ['{"open', [['punctuation', '{'], ['string', '"open']]],
    ['-1.5e3 word', [['number', '-1.5e3'], ['text', ' word']]],
  ])('%s', (text, expected) => {
    const tokens = jsonTokens(text);
    expect(tokens.map((t) => [t.kind, t.text])).toEqual(expected);
    expect(tokens.map((t) => t.text).join('')).toBe(text);
  });
});

describe('RuvelCodeEditor', () => {
  const json = '{"name": "Ada", "age": 36}';
  it.each([
    ['JSON', json, 'json', true],
    ['JSON by its look', json, 'auto', true],
    ['text by its look', 'plain words', 'auto', false],
    ['plain', json, 'plain', false],
    ['too long', `[${'1,'.repeat(HIGHLIGHT_LIMIT / 2)}1]`, 'json', false],
  ] as const)('highlights %s: %s', (_, text, language, highlighted) => {
    const editor = mount(RuvelCodeEditor, { props: { modelValue: text, language }, attrs: { 'aria-label': 'Body', class: 'page-field' }, attachTo: document.body });
    const area = editor.find('textarea');
    expect(area.attributes('aria-label')).toBe('Body');
    expect(area.classes()).toContain('page-field');
    expect((area.element as HTMLTextAreaElement).value).toBe(text);
    expect(editor.find('.ruvel-code-editor__key').exists()).toBe(highlighted);
    if (highlighted) expect(editor.find('.ruvel-code-editor__copy').text()).toBe(text);
    editor.unmount();
  });

  it('gives the typed text to its owner', async () => {
    const editor = mount(RuvelCodeEditor, { props: { modelValue: '' } });
    await editor.find('textarea').setValue('{"a": 1}');
    expect(editor.emitted('update:modelValue')).toEqual([['{"a": 1}']]);
  });
});
