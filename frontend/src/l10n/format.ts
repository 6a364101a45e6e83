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

function sameDay(a: Date, b: Date) {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

function withDate(value: DateInput, render: (date: Date) => string): string {
  const date = toDate(value);
  return date ? render(date) : DASH;
}

export const time = (value: DateInput) => withDate(value, (d) => formatter(HMS).format(d));

export const date = (value: DateInput) =>
  withDate(value, (d) => formatter({ day: 'numeric', month: 'long', year: 'numeric' }).format(d));

export const dateTime = (value: DateInput) =>
  withDate(value, (d) => formatter({ day: 'numeric', month: 'short', year: 'numeric', ...HM }).format(d));

const ZONE = /(Z|[+-]\d{2}:\d{2})$/i;

/**
 * An RFC 3339 instant as the wall clock of the offset it is written with (UTC for "Z"), so that
 * bounds the core cut in its zone read the same in any window.
 */
export function inZone(value: string, withTime = true): string {
  const instant = Date.parse(value);
  if (Number.isNaN(instant)) return DASH;
  const m = ZONE.exec(value);
  const zone = m && m[1]!.toUpperCase() !== 'Z' ? m[1]! : '';
  const offset = zone ? (zone[0] === '-' ? -1 : 1) * (Number(zone.slice(1, 3)) * 60 + Number(zone.slice(4, 6))) : 0;
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'short', year: 'numeric', timeZone: 'UTC', ...(withTime ? HM : {}) };
  return formatter(options).format(new Date(instant + offset * 60_000));
}

/** Hours and minutes on a 24-hour clock; the empty text for no time. */
export const hourMinute = (value: DateInput) => (toDate(value) ? formatter(HM).format(toDate(value)!) : '');

/** Day and month name, with the year only when it is not the current one. */
export const dayMonth = (value: DateInput, now = new Date()) =>
  withDate(value, (d) => formatter({ day: 'numeric', month: 'long', ...(d.getFullYear() === now.getFullYear() ? {} : { year: 'numeric' }) }).format(d));

export function dayRelative(value: DateInput, now = new Date()): string {
  return withDate(value, (d) => {
    const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
    const clock = formatter(HM).format(d);
    if (sameDay(d, now)) return t('shared.date.today', { time: clock });
    if (sameDay(d, yesterday)) return t('shared.date.yesterday', { time: clock });
    const year = d.getFullYear() === now.getFullYear() ? {} : ({ year: 'numeric' } as const);
    return formatter({ day: 'numeric', month: 'long', ...year }).format(d);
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
