import { describe, expect, it } from 'vitest';

import { bodyPaths, nameSuggestions, typeForKind } from '../src/pages/api-client/chains/editor/suggestions';

const row = (key: string, value = '', enabled = true) => ({ key, value, enabled, description: '' });

describe('override suggestions', () => {
  it('offers each enabled, non-blank name of the request once, with its value cut at 80 characters', () => {
    const long = 'x'.repeat(81);
    expect(nameSuggestions([row(' page ', '2'), row('page', '3'), row('off', '1', false), row('  '), row('q', long)], ['ignored'])).toEqual([
      { name: 'page', example: '2' },
      { name: 'q', example: `${'x'.repeat(79)}…` },
    ]);
    expect(nameSuggestions([row('exact', 'y'.repeat(80))], null)[0]!.example).toHaveLength(80);
    expect(nameSuggestions(undefined, ['Accept', 'Accept', ''])).toEqual([{ name: 'Accept', example: '' }]);
  });

  it.each([
    ['members and items depth first', '{"a":{"b":1},"c":[true,null]}', [['a', 'object', ''], ['a.b', 'number', '1'], ['c', 'array', ''], ['c[0]', 'boolean', 'true'], ['c[1]', 'null', 'null']]],
    ['special characters escaped, an empty name quoted', '{"a.b":{"":"x"},"k[0]~\\"":2}', [['a\\.b', 'object', ''], ['a\\.b.""', 'string', 'x'], ['k\\[0\\]\\~\\"', 'number', '2']]],
    ['a body with placeholders', '{"id": {{orderId}}, "n": "{{name}}"}', [['id', 'number', '0'], ['n', 'string', '{{name}}']]],
    ['a top-level array', '[{"id":1}]', [['[0]', 'object', ''], ['[0].id', 'number', '1']]],
    ['a body that does not parse', '{"a":', []],
    ['no body', '', []],
  ])('lists the body paths of %s', (_, text, expected) => {
    expect(bodyPaths(text).map((s) => [s.name, s.kind, s.example])).toEqual(expected);
  });

  it('stops at 500 paths', () => {
    const text = JSON.stringify({ items: Array.from({ length: 600 }, (_, i) => i) });
    const paths = bodyPaths(text);
    expect(paths).toHaveLength(500);
    expect(paths[499]!.name).toBe('items[498]');
  });

  it.each([
    ['number', 'number'], ['boolean', 'boolean'], ['null', 'null'], ['object', 'json'], ['array', 'json'], ['string', 'string'], [undefined, 'string'],
  ])('a picked %s value sets the type %s', (kind, type) => {
    expect(typeForKind(kind)).toBe(type);
  });
});
