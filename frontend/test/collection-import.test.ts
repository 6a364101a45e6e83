import { beforeAll, describe, expect, it } from 'vitest';

import en from '../../resources/l10n/en.json';
import { register, setLanguage } from '../src/l10n/catalog';
import { MAX_DROP_BYTES, Sequence, droppedFile, folderCheck, pastedSource, problemDetail, uniqueName } from '../src/pages/api-client/collections/import-logic';
import { problemFailure } from '../src/pages/api-client/collections/import-texts';

describe('import sources', () => {
  it.each([
    ['  https://api.test/openapi.json\n', { kind: 'url', url: 'https://api.test/openapi.json' }],
    ['HTTP://API.TEST/a', { kind: 'url', url: 'HTTP://API.TEST/a' }],
    ['https://api.test/a and more', { kind: 'text', text: 'https://api.test/a and more' }],
    ['curl https://api.test', { kind: 'text', text: 'curl https://api.test' }],
    ['ftp://api.test/a', { kind: 'text', text: 'ftp://api.test/a' }],
    [' \n\t', null],
  ])('paste %j', (text, expected) => {
    expect(pastedSource(text)).toEqual(expected);
  });

  it.each([
    ['first of two', [{ name: 'a.json', size: 10 }, { name: 'b.json', size: 20 }], { file: { name: 'a.json', size: 10 } }],
    ['exactly 16 MiB', [{ name: 'a', size: MAX_DROP_BYTES }], { file: { name: 'a', size: MAX_DROP_BYTES } }],
    ['17 MB', [{ name: 'big', size: 17_000_000 }], { problem: 'tooLarge' }],
    ['nothing', [], null],
  ])('drop: %s', (_, files, expected) => {
    expect(droppedFile(files)).toEqual(expected);
  });
});

describe('folder name checks', () => {
  it.each([
    ['129 characters', 'a'.repeat(129), 'Pets', 'Pets 2', { kind: 'invalid' }],
    ['128 astral characters', '😀'.repeat(128), 'Pets', 'Pets 2', { kind: 'verify', name: '😀'.repeat(128) }],
    ['the name checked last', ' Pets ', 'Pets', 'Pets', { kind: 'none' }],
    ['blank uses the title', '  ', 'Pets', 'Other', { kind: 'verify', name: 'Pets' }],
    ['a new name', 'Zoo', 'Pets', 'Pets', { kind: 'verify', name: 'Zoo' }],
  ])('%s', (_, field, title, last, expected) => {
    expect(folderCheck(field, title, last)).toEqual(expected);
  });
});

describe('helpers', () => {
  it('drops answers of older loads', () => {
    const seq = new Sequence();
    const first = seq.next();
    const second = seq.next();
    expect([seq.isCurrent(first), seq.isCurrent(second)]).toEqual([false, true]);
  });

  it.each([
    ['Pets', ['Other'], 'Pets'],
    ['Pets', ['pets', 'PETS 2'], 'Pets 3'],
  ])('unique name for %s', (base, taken, expected) => {
    expect(uniqueName(base, taken)).toBe(expected);
  });

  it.each([
    ['fetch: host not found', 'Host not found'],
    ['plain message ', 'Plain message'],
    ['a: b: c', 'B: c'],
  ])('detail of %j', (message, expected) => {
    expect(problemDetail(message)).toBe(expected);
  });
});

describe('problems', () => {
  beforeAll(() => {
    register({ en });
    setLanguage('en');
  });

  it.each([
    ['restricted', 'import: loading from a URL is turned off', 'Loading from a URL isn’t available.', 'Loading from a URL is turned off'],
    ['timeout', 'fetch: deadline exceeded', 'The server didn’t respond within 20 s.', ''],
    ['somethingNew', 'fetch: odd', 'Couldn’t import the document.', 'fetch: odd'],
  ])('%s', (code, message, title, detail) => {
    const failure = problemFailure({ code, message });
    expect([failure.title, failure.detail]).toEqual([title, detail]);
    expect(failure.hint).not.toMatch(/^import\./);
  });
});
