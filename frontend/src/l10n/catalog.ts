// The message catalogue: one per language, registered at boot from the core's own catalogue
// files; the current language drives every translated text reactively.

import { ref } from 'vue';

import { renderMessage, type Args } from './message';
import type { Language } from './numbers';

export const LANGUAGES: readonly Language[] = ['en', 'ru'];

const catalogues = new Map<string, Map<string, string>>();
const current = ref<Language>('ru');

/** Adds every string entry whose key does not begin with "@". */
export function register(byLanguage: Record<string, Record<string, unknown>>) {
  for (const [lang, entries] of Object.entries(byLanguage)) {
    let catalogue = catalogues.get(lang);
    if (!catalogue) catalogues.set(lang, (catalogue = new Map()));
    for (const [key, text] of Object.entries(entries)) {
      if (!key.startsWith('@') && typeof text === 'string') catalogue.set(key, text);
    }
  }
}

export function language(): Language {
  return current.value;
}

/** Makes a supported language current and names it on the document. */
export function setLanguage(lang: string) {
  current.value = normalise(lang);
  if (typeof document !== 'undefined') document.documentElement.lang = current.value;
}

/** "ru-RU", " EN_us " and the like to a supported language; anything else is "en". */
export function normalise(locale: string): Language {
  const base = locale.trim().toLowerCase().split(/[-_]/, 1)[0] ?? '';
  return (LANGUAGES as readonly string[]).includes(base) ? (base as Language) : 'en';
}

export function known(key: string): boolean {
  return catalogues.get('en')?.has(key) ?? false;
}

/** The text in the current language, else English, else the key itself. */
export function t(key: string, args: Args = {}): string {
  const lang = current.value;
  const text = catalogues.get(lang)?.get(key) ?? catalogues.get('en')?.get(key);
  return text === undefined ? key : renderMessage(text, lang, args);
}

/** A text with its first letter upper-cased, unless it reads "word = …". */
export function capitalise(text: string): string {
  if (/^\S+ = /u.test(text)) return text;
  const first = text.codePointAt(0);
  if (first === undefined) return text;
  const head = String.fromCodePoint(first);
  return head.toLocaleUpperCase(current.value) + text.slice(head.length);
}

/** A phrase of the core: its key and arguments, with the text rendered when it was made. */
export interface Phrase {
  key?: string;
  args?: Args | null;
  text?: string;
}

export function phraseText(phrase: Phrase | null | undefined): string {
  if (!phrase) return '';
  if (phrase.key && known(phrase.key)) return t(phrase.key, phraseArgs(phrase.args ?? {}));
  return phrase.text ?? '';
}

function textIn(lang: string, key: string, args: Args): string | undefined {
  const text = catalogues.get(lang)?.get(key);
  return text === undefined ? undefined : renderMessage(text, lang, args);
}

/**
 * As the core does: an `error` made from another phrase carries that phrase's key in `reason`
 * and is rendered again from it, so that the whole text reads in one language, when the key gives
 * the stored `error` in some language (an older text whose arguments were not all kept stays).
 */
function phraseArgs(args: Args): Args {
  const { error, reason } = args;
  if (typeof error !== 'string' || typeof reason !== 'string' || !known(reason)) return args;
  if (!LANGUAGES.some((lang) => textIn(lang, reason, args) === error)) return args;
  return { ...args, error: t(reason, args) };
}

export function phraseEmpty(phrase: Phrase | null | undefined): boolean {
  return !phrase || (!phrase.key && !phrase.text);
}
