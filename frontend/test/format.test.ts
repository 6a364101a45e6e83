import { beforeAll, describe, expect, it } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { register, setLanguage } from '../src/l10n/catalog';
import * as f from '../src/l10n/format';

const NB = '\u00a0';

beforeAll(() => register({ en, ru }));

type Row = [string, () => string, string, string];

// Each row: what, the formatting, English, Russian.
const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s);
const NOW = local(2026, 3, 14, 15, 30, 0);

const rows: Row[] = [
  ['1234', () => f.number(1234), '1,234', '1234'],
  ['12345', () => f.number(12345), '12,345', `12${NB}345`],
  ['1234567', () => f.number(1234567), '1,234,567', `1${NB}234${NB}567`],
  ['−5', () => f.number(-5), '\u22125', '\u22125'],
  ['a decimal', () => f.number(1234.5), '1,234.5', `1234,5`],
  ['at most six decimals', () => f.number(0.1234567), '0.123457', '0,123457'],
  ['not finite', () => f.number(Number.POSITIVE_INFINITY), '—', '—'],
  ['fixed decimals', () => f.fixed(2.5, 2), '2.50', '2,50'],
  ['fixed hides the sign of a zero', () => f.fixed(-0.004, 2), '0.00', '0,00'],
  ['fixed keeps the sign of a digit', () => f.fixed(-0.006, 2), '\u22120.01', '\u22120,01'],
  ['1023 bytes', () => f.size(1023), `1,023${NB}B`, `1023${NB}Б`],
  ['1536 bytes', () => f.size(1536), `1.5${NB}KB`, `1,5${NB}КБ`],
  ['10189 bytes', () => f.size(10189), `10${NB}KB`, `10${NB}КБ`],
  ['1048575 bytes', () => f.size(1048575), `1.0${NB}MB`, `1,0${NB}МБ`],
  ['12 MB', () => f.size(12 * 1024 * 1024), `12${NB}MB`, `12${NB}МБ`],
  ['terabytes at most', () => f.size(2 ** 50), `1,024${NB}TB`, `1024${NB}ТБ`],
  ['negative size', () => f.size(-1), '—', '—'],
  ['0.4 ms', () => f.duration(0.4), `<1${NB}ms`, `<1${NB}мс`],
  ['999.4 ms', () => f.duration(999.4), `999${NB}ms`, `999${NB}мс`],
  ['9994 ms', () => f.duration(9994), `9.99${NB}s`, `9,99${NB}с`],
  ['9995 ms', () => f.duration(9995), `10.0${NB}s`, `10,0${NB}с`],
  ['minutes', () => f.duration(1_200_000), `20.0${NB}min`, `20,0${NB}мин`],
  ['hours', () => f.duration(3_600_000 * 2.5), `2.5${NB}h`, `2,5${NB}ч`],
  ['negative duration', () => f.duration(-1), '—', '—'],
  ['offset', () => f.offset(12.4), `+12${NB}ms`, `+12${NB}мс`],
  ['rate', () => f.rate(1536.4), `1,536${NB}KB/s`, `1536${NB}КБ/с`],
  ['time', () => f.time(local(2026, 3, 14, 9, 5, 7)), '09:05:07', '09:05:07'],
  ['date', () => f.date(local(2026, 3, 14)), 'March 14, 2026', '14 марта 2026 г.'],
  ['empty date', () => f.date(''), '—', '—'],
  ['date and time', () => f.dateTime(local(2026, 12, 29, 20, 4)), 'Dec 29, 2026, 20:04', '29 дек. 2026 г., 20:04'],
  ['a range over days', () => f.range(local(2026, 12, 23), local(2026, 12, 29, 20, 12)), 'Dec 23, 2026, 00:00 – Dec 29, 2026, 20:12', '23 дек. 2026 г., 00:00 – 29 дек. 2026 г., 20:12'],
  ['a range within a day', () => f.range(local(2026, 12, 29, 10), local(2026, 12, 29, 20, 12)), 'Dec 29, 2026, 10:00 – 20:12', '29 дек. 2026 г., 10:00 – 20:12'],
  ['a range of dates', () => f.range(local(2026, 12, 23), local(2026, 12, 29), false), 'December 23, 2026 – December 29, 2026', '23 декабря 2026 г. – 29 декабря 2026 г.'],
  ['a range in the zone within a day', () => f.rangeInZone('2026-12-29T22:00:00-05:00', '2026-12-29T23:30:00-05:00'), 'Dec 29, 2026, 22:00 – 23:30', '29 дек. 2026 г., 22:00 – 23:30'],
  ['a range backwards', () => f.range(local(2026, 12, 29, 10), local(2026, 12, 23, 10)), 'Dec 29, 2026, 10:00 – Dec 23, 2026, 10:00', '29 дек. 2026 г., 10:00 – 23 дек. 2026 г., 10:00'],
  ['a range with an open end', () => f.range(local(2026, 12, 23), ''), 'Dec 23, 2026, 00:00 – —', '23 дек. 2026 г., 00:00 – —'],
  ['in the zone written', () => f.inZone('2026-12-29T23:30:00+03:00'), 'Dec 29, 2026, 23:30', '29 дек. 2026 г., 23:30'],
  ['a zone date in the date style', () => f.inZone('2026-12-29T23:30:00-05:00', false), 'December 29, 2026', '29 декабря 2026 г.'],
  ['a range in the zone written', () => f.rangeInZone('2026-12-23T00:00:00Z', '2026-12-29T20:12:00Z'), 'Dec 23, 2026, 00:00 – Dec 29, 2026, 20:12', '23 дек. 2026 г., 00:00 – 29 дек. 2026 г., 20:12'],
  ['weekday', () => f.weekday(local(2026, 1, 5)), 'Monday', 'понедельник'],
  ['invalid date', () => f.time('not a date'), '—', '—'],
  ['today', () => f.dayRelative(local(2026, 3, 14, 8, 0), NOW), 'today, 08:00', 'сегодня, 08:00'],
  ['yesterday', () => f.dayRelative(local(2026, 3, 13, 23, 59), NOW), 'yesterday, 23:59', 'вчера, 23:59'],
  ['earlier this year', () => f.dayRelative(local(2026, 1, 2), NOW), 'January 2', '2 января'],
  ['another year', () => f.dayRelative(local(2025, 1, 2), NOW), 'January 2, 2025', '2 января 2025 г.'],
  ['compact today', () => f.compact(local(2026, 3, 14, 7, 3), NOW), '07:03', '07:03'],
  ['compact with seconds', () => f.compactSeconds(local(2026, 3, 14, 7, 3, 9), NOW), '07:03:09', '07:03:09'],
  ['compact another day', () => f.compact(local(2026, 2, 1, 7, 3), NOW), 'Feb 1, 07:03', '1 февр., 07:03'],
  ['just now', () => f.ago(new Date(NOW.getTime() - 4000), NOW), 'just now', 'только что'],
  ['seconds ago', () => f.ago(new Date(NOW.getTime() - 42_500), NOW), `42${NB}s ago`, `42${NB}с назад`],
  ['minutes ago', () => f.ago(new Date(NOW.getTime() - 150_000), NOW), `3${NB}min ago`, `3${NB}мин назад`],
  ['an hour ago', () => f.ago(local(2026, 3, 14, 14, 0, 1), NOW), '14:00:01', '14:00:01'],
  ['countdown minutes', () => f.countdown(65.9), '1:05', '1:05'],
  ['countdown hours', () => f.countdown(3 * 3600 + 7), '3:00:07', '3:00:07'],
  ['countdown days', () => f.countdown(2 * 86400 + 5), `2${NB}d`, `2${NB}д`],
  ['countdown never negative', () => f.countdown(-3), '0:00', '0:00'],
];

describe.each([
  ['en', 2],
  ['ru', 3],
] as const)('formatters in %s', (lang, column) => {
  beforeAll(() => setLanguage(lang));
  it.each(rows)('%s', (...row) => expect(row[1]()).toBe(row[column]));
});

describe('middle truncation', () => {
  it.each([
    ['short', 'abc', 5, 'abc'],
    ['exact', 'abcde', 5, 'abcde'],
    ['even remainder', 'abcdefghij', 5, 'ab…ij'],
    ['odd remainder: the head is longer', 'abcdefghij', 6, 'abc…ij'],
    ['limit 1', 'abcdef', 1, '…'],
    ['limit 0', 'abcdef', 0, '…'],
    ['by code point', '😀😁😂😃😄😅', 4, '😀😁…😅'],
  ])('%s', (_what, text, limit, out) => expect(f.truncateMiddle(text, limit)).toBe(out));
});
