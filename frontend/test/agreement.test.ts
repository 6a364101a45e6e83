import { describe, expect, it } from 'vitest';

import { agreementBlocks, headingIsSection } from '../src/ruvel/agreement';

describe('licence agreement blocks', () => {
  it('splits title, headings, paragraphs and lists', () => {
    const text = '# Licence\n\nFirst line\nsecond line\n\n## 7. User data\n\n- one\n- two\n\n- mixed\nline\r\n\r\nend';
    expect(agreementBlocks(text)).toEqual([
      { kind: 'title', text: 'Licence' },
      { kind: 'paragraph', text: 'First line second line' },
      { kind: 'heading', text: '7. User data' },
      { kind: 'list', items: ['one', 'two'] },
      { kind: 'paragraph', text: '- mixed line' },
      { kind: 'paragraph', text: 'end' },
    ]);
  });

  it.each([
    ['7. User data', 'User data', true],
    ['12. User data', 'User data', true],
    ['User data', 'User data', true],
    ['7. User data and more', 'User data', false],
  ])('%j is section %j: %s', (heading, section, is) => expect(headingIsSection(heading, section)).toBe(is));
});
