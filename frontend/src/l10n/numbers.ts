// Numbers as the core prints them (src/l10n/format.cpp): grouping per language, U+2212 for the
// minus sign, "—" for anything that is not a finite number.

export type Language = 'en' | 'ru';

const MINUS = '\u2212';
export const DASH = '\u2014';
export const NBSP = '\u00a0';

interface Convention {
  group: string;
  decimal: string;
  threshold: number;
}

function convention(lang: string): Convention {
  return lang === 'ru' ? { group: NBSP, decimal: ',', threshold: 5 } : { group: ',', decimal: '.', threshold: 4 };
}

function group(lang: string, digits: string, negative: boolean): string {
  const c = convention(lang);
  const sign = negative ? MINUS : '';
  if (digits.length < c.threshold) return sign + digits;
  let first = digits.length % 3;
  if (first === 0) first = 3;
  let out = sign + digits.slice(0, first);
  for (let i = first; i < digits.length; i += 3) out += c.group + digits.slice(i, i + 3);
  return out;
}

// The digits of |value| with exactly `decimals` decimals, without exponent notation.
function fixedDigits(magnitude: number, decimals: number): string {
  if (magnitude < 1e21) return magnitude.toFixed(decimals);
  const whole = BigInt(magnitude).toString();
  return decimals > 0 ? `${whole}.${'0'.repeat(decimals)}` : whole;
}

/** Exactly `decimals` decimals; the minus sign only when a non-zero digit is printed. */
export function formatFixed(lang: string, decimals: number, value: number): string {
  if (!Number.isFinite(value)) return DASH;
  const d = Math.max(0, Math.min(100, Math.trunc(decimals)));
  const text = fixedDigits(Math.abs(value), d);
  const dot = text.indexOf('.');
  const integer = dot < 0 ? text : text.slice(0, dot);
  const fraction = dot < 0 ? '' : text.slice(dot + 1);
  const negative = (value < 0 || Object.is(value, -0)) && /[1-9]/.test(text);
  let out = group(lang, integer, negative);
  if (d > 0) out += convention(lang).decimal + fraction;
  return out;
}

// Decimals of the shortest text that reads back as the same number.
function shortestDecimals(magnitude: number): number {
  const text = String(magnitude);
  const e = text.indexOf('e');
  const mantissa = e < 0 ? text : text.slice(0, e);
  const exponent = e < 0 ? 0 : Number(text.slice(e + 1));
  const dot = mantissa.indexOf('.');
  const mantissaDecimals = dot < 0 ? 0 : mantissa.length - dot - 1;
  return Math.max(0, mantissaDecimals - exponent);
}

/** Integers grouped; other numbers with the decimals of their shortest text, at most 6. */
export function formatNumber(lang: string, value: number): string {
  if (!Number.isFinite(value)) return DASH;
  if (Number.isInteger(value)) return formatFixed(lang, 0, value);
  return formatFixed(lang, Math.min(6, shortestDecimals(Math.abs(value))), value);
}
