// Formatters in the current language: numbers, sizes, durations, dates and times, countdowns and
// middle truncation.

import { language, t } from './catalog';
import { DASH, NBSP, formatFixed, formatNumber } from './numbers';

export { DASH, NBSP };

export const number = (value: number) => formatNumber(language(), value);
export const fixed = (value: number, decimals: number) => formatFixed(language(), decimals, value);

const SIZE_UNITS = ['kilobyte', 'megabyte', 'gigabyte', 'terabyte'];

export function size(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes < 0) return DASH;
  if (bytes < 1024) return `${number(Math.round(bytes))}${NBSP}${t('ruvel.unit.byte')}`;
  let value = bytes / 1024;
  let unit = 0;
  while (unit < SIZE_UNITS.length - 1 && Math.round(value) >= 1024) {
    value /= 1024;
    unit++;
  }
  const decimals = value >= 9.95 ? 0 : 1;
  return `${fixed(value, decimals)}${NBSP}${t(`ruvel.unit.${SIZE_UNITS[unit]}`)}`;
}

function unit(value: string, name: string) {
  return `${value}${NBSP}${t(`ruvel.unit.${name}`)}`;
}

export function duration(ms: number): string {
  if (!Number.isFinite(ms) || ms < 0) return DASH;
  if (ms < 1) return unit('<1', 'millisecond');
  if (ms < 999.5) return unit(fixed(ms, 0), 'millisecond');
  if (ms < 9995) return unit(fixed(ms / 1000, 2), 'second');
  const seconds = ms / 1000;
  if (seconds < 999.95) return unit(fixed(seconds, 1), 'second');
  const minutes = seconds / 60;
  if (minutes < 59.95) return unit(fixed(minutes, 1), 'minute');
  return unit(fixed(minutes / 60, 1), 'hour');
}

/** A time offset from the start of an exchange: "+12 ms". */
export function offset(ms: number): string {
  const text = duration(ms);
  return text === DASH ? text : `+${text}`;
}

export function rate(kilobytesPerSecond: number): string {
  if (!Number.isFinite(kilobytesPerSecond) || kilobytesPerSecond < 0) return DASH;
  return unit(fixed(kilobytesPerSecond, 0), 'kilobytePerSecond');
}

const LOCALES: Record<string, string> = { en: 'en-US', ru: 'ru-RU' };
const dateFormats = new Map<string, Intl.DateTimeFormat>();

function formatter(options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const lang = language();
  const key = `${lang} ${JSON.stringify(options)}`;
  let f = dateFormats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(LOCALES[lang] ?? 'en-US', { hourCycle: 'h23', ...options });
    dateFormats.set(key, f);
  }
  return f;
}

type DateInput = Date | string | number | null | undefined;

function toDate(value: DateInput): Date | undefined {
  if (value === null || value === undefined || value === '') return undefined;
  const date = value instanceof Date ? value : new Date(value);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

const HM = { hour: '2-digit', minute: '2-digit' } as const;
const HMS = { ...HM, second: '2-digit' } as const;
// The one style of each kind: every date the interface shows is one of these or built of them.
const DATE = { day: 'numeric', month: 'long', year: 'numeric' } as const;
const DATE_TIME = { day: 'numeric', month: 'short', year: 'numeric', ...HM } as const;
const DAY_MONTH = { day: 'numeric', month: 'long' } as const;

function sameDay(a: Date, b: Date) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function withDate(value: DateInput, render: (date: Date) => string): string {
  const date = toDate(value);
  return date ? render(date) : DASH;
}

/** Hours, minutes and seconds: "20:05:02". */
export const time = (value: DateInput) => withDate(value, (d) => formatter(HMS).format(d));

/** Day, month name and year: "December 29, 2026", "29 декабря 2026 г.". */
export const date = (value: DateInput) => withDate(value, (d) => formatter(DATE).format(d));

/** Day, short month, year, hours and minutes: "Dec 29, 2026, 20:04". */
export const dateTime = (value: DateInput) => withDate(value, (d) => formatter(DATE_TIME).format(d));

// Both ends in the same style around a spaced dash, the second as its time alone when both fall
// on the same day; the locale's own ranges space and join their parts unlike the single formats.
function between(from: Date | undefined, to: Date | undefined, options: Intl.DateTimeFormatOptions, utc = false): string {
  const end = (d: Date | undefined) => (d ? formatter(options).format(d) : DASH);
  const day = (d: Date) => (utc ? d.toISOString().slice(0, 10) : `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`);
  if (from && to && 'hour' in options && day(from) === day(to)) return `${end(from)} – ${formatter({ ...HM, timeZone: options.timeZone }).format(to)}`;
  return `${end(from)} – ${end(to)}`;
}

/** A span between two moments, in the date and time style; `withTime` false gives dates only. */
export const range = (from: DateInput, to: DateInput, withTime = true) => between(toDate(from), toDate(to), withTime ? DATE_TIME : DATE);

const ZONE = /(Z|[+-]\d{2}:\d{2})$/i;

/** The wall clock of an RFC 3339 instant in the offset it is written with, as a UTC date. */
function wallClock(value: string): Date | undefined {
  const instant = Date.parse(value);
  if (Number.isNaN(instant)) return undefined;
  const m = ZONE.exec(value);
  const zone = m && m[1]!.toUpperCase() !== 'Z' ? m[1]! : '';
  const offset = zone ? (zone[0] === '-' ? -1 : 1) * (Number(zone.slice(1, 3)) * 60 + Number(zone.slice(4, 6))) : 0;
  return new Date(instant + offset * 60_000);
}

const utc = (options: Intl.DateTimeFormatOptions): Intl.DateTimeFormatOptions => ({ ...options, timeZone: 'UTC' });

/**
 * An RFC 3339 instant as the wall clock of the offset it is written with (UTC for "Z"), so that
 * bounds the core cut in its zone read the same in any window: the date and time style, or the
 * date style without the time.
 */
export function inZone(value: string, withTime = true): string {
  const wall = wallClock(value);
  return wall ? formatter(utc(withTime ? DATE_TIME : DATE)).format(wall) : DASH;
}

/** A span between two RFC 3339 instants, each read as `inZone` reads it. */
export const rangeInZone = (from: string, to: string, withTime = true) => between(wallClock(from), wallClock(to), utc(withTime ? DATE_TIME : DATE), true);

/** Hours and minutes on a 24-hour clock; the empty text for no time. */
export const hourMinute = (value: DateInput) => (toDate(value) ? formatter(HM).format(toDate(value)!) : '');

/** Day and month name, with the year only when it is not the current one. */
export const dayMonth = (value: DateInput, now = new Date()) =>
  withDate(value, (d) => formatter(d.getFullYear() === now.getFullYear() ? DAY_MONTH : DATE).format(d));

/** The name of the day of the week: "Monday", "понедельник". */
export const weekday = (value: DateInput) => withDate(value, (d) => formatter({ weekday: 'long' }).format(d));

export function dayRelative(value: DateInput, now = new Date()): string {
  return withDate(value, (d) => {
    const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
    const clock = formatter(HM).format(d);
    if (sameDay(d, now)) return t('shared.date.today', { time: clock });
    if (sameDay(d, yesterday)) return t('shared.date.yesterday', { time: clock });
    return dayMonth(d, now);
  });
}

export function compact(value: DateInput, now = new Date(), seconds = false): string {
  return withDate(value, (d) => {
    if (sameDay(d, now)) return formatter(seconds ? HMS : HM).format(d);
    const year = d.getFullYear() === now.getFullYear() ? {} : ({ year: 'numeric' } as const);
    return formatter({ day: 'numeric', month: 'short', ...year, ...HM }).format(d);
  });
}

export const compactSeconds = (value: DateInput, now = new Date()) => compact(value, now, true);

export function ago(value: DateInput, now = new Date()): string {
  return withDate(value, (d) => {
    const seconds = (now.getTime() - d.getTime()) / 1000;
    if (seconds < 5) return t('shared.ago.now');
    if (seconds < 60) return t('shared.ago.seconds', { count: Math.floor(seconds) });
    const minutes = Math.round(seconds / 60);
    if (minutes < 60) return t('shared.ago.minutes', { count: minutes });
    return formatter(HMS).format(d);
  });
}

export function countdown(totalSeconds: number): string {
  const s = Number.isFinite(totalSeconds) ? Math.max(0, Math.floor(totalSeconds)) : 0;
  if (s >= 86400) return t('shared.countdown.days', { count: Math.floor(s / 86400) });
  const hours = Math.floor(s / 3600);
  const minutes = Math.floor((s % 3600) / 60);
  const rest = String(s % 60).padStart(2, '0');
  if (hours > 0) return `${hours}:${String(minutes).padStart(2, '0')}:${rest}`;
  return `${minutes}:${rest}`;
}

/** Keeps the beginning and the end of a long text around "…", counted by code point. */
export function truncateMiddle(text: string, limit: number): string {
  const chars = Array.from(text);
  if (chars.length <= limit) return text;
  if (limit <= 1) return '…';
  const keep = limit - 1;
  const head = Math.ceil(keep / 2);
  const tail = keep - head;
  return chars.slice(0, head).join('') + '…' + (tail > 0 ? chars.slice(chars.length - tail).join('') : '');
}
