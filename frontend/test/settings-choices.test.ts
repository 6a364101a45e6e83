import { beforeAll, describe, expect, it } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { register, setLanguage } from '../src/l10n/catalog';
import { portOf, retentionChoices, storageChoices } from '../src/pages/settings/choices';

describe('settings choices', () => {
  beforeAll(() => {
    register({ en, ru });
    setLanguage('en');
  });

  it('adds a stored limit outside the list at its end, in megabytes or gigabytes', () => {
    const nbsp = (s: string) => s.replace(' ', '\u00a0');
    expect(storageChoices(3000).map((c) => c.label)).toEqual([
      ...['256 MB', '512 MB', '1 GB', '2 GB', '5 GB', '10 GB'].map(nbsp), 'No limit', nbsp('3,000 MB'),
    ]);
    expect(storageChoices(4096).at(-1)).toEqual({ value: '4096', label: '4\u00a0GB' });
    expect(storageChoices(1024)).toHaveLength(7);
  });

  it('adds a stored retention outside the list', () => {
    expect(retentionChoices(45).map((c) => c.label)).toEqual([
      '1 day', '3 days', '7 days', '14 days', '30 days', '90 days', 'Forever', '45 days',
    ]);
    setLanguage('ru');
    expect(retentionChoices(7).map((c) => c.label).slice(0, 3)).toEqual(['1 день', '3 дня', '7 дней']);
    setLanguage('en');
  });

  it.each([
    ['8080', 8080],
    [' 70000 ', 70000],
    ['-1', -1],
    ['80.5', null],
    ['', null],
    ['80a', null],
  ])('port %j', (text, port) => expect(portOf(text)).toBe(port));
});
