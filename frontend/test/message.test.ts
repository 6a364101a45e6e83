import { describe, expect, it } from 'vitest';

import cases from '../../src/l10n/testdata/message_cases.json';
import { parse, renderMessage } from '../src/l10n/message';

// The same cases run against the core's message syntax (src/l10n/message_test.cpp).
describe('message syntax shared with the core', () => {
  it.each(cases.render)('$what', ({ text, lang, args, out }) => {
    expect(renderMessage(text, lang, args)).toBe(out);
  });

  it.each(cases.invalid)('$text fails: $error', ({ text, error }) => {
    expect(parse(text)).toEqual({ ok: false, error });
    // Shown unchanged, as stored.
    expect(renderMessage(text, 'en', { a: 1, n: 1 })).toBe(text);
  });
});

describe('front-end rendering', () => {
  it('a text argument in a plural selects other and # prints as #', () => {
    expect(renderMessage('{n, plural, one {# file} other {# files}}', 'en', { n: '1' })).toBe('# files');
  });
  it('a number that is not finite prints as a dash', () => {
    expect(renderMessage('{n}', 'en', { n: Number.NaN })).toBe('—');
  });
});
