import fs from 'node:fs';
import path from 'node:path';

import { describe, expect, it } from 'vitest';

import en from '../../resources/l10n/en.json';
import ru from '../../resources/l10n/ru.json';
import { capitalise, known, normalise, phraseText, register, setLanguage, t } from '../src/l10n/catalog';
import { parse, type Part } from '../src/l10n/message';

const texts = (catalogue: Record<string, unknown>) =>
  Object.fromEntries(Object.entries(catalogue).filter(([k, v]) => !k.startsWith('@') && typeof v === 'string')) as Record<
    string,
    string
  >;
const EN = texts(en);
const RU = texts(ru);

function argumentsOf(parts: Part[], into = new Set<string>()): Set<string> {
  for (const part of parts) {
    if (part.kind === 'argument') into.add(part.name);
    if (part.kind === 'plural') {
      into.add(part.name);
      for (const form of part.forms.values()) argumentsOf(form, into);
    }
  }
  return into;
}

function plurals(parts: Part[], into: Map<string, string[]>[] = []) {
  for (const part of parts) {
    if (part.kind === 'plural') {
      into.push(new Map([[part.name, [...part.forms.keys()].sort()]]));
      for (const form of part.forms.values()) plurals(form, into);
    }
  }
  return into;
}

describe('catalogue parity', () => {
  it('reaches the front end without the translator notes', () => {
    expect(Object.keys(en).filter((key) => key.startsWith('@'))).toEqual([]);
    expect(Object.keys(en).length).toBeGreaterThan(400);
  });

  it('both languages have the same keys', () => {
    expect(Object.keys(RU).sort()).toEqual(Object.keys(EN).sort());
  });

  it('every text parses and both languages use the same arguments', () => {
    const problems: string[] = [];
    for (const [key, english] of Object.entries(EN)) {
      const a = parse(english);
      const b = parse(RU[key] ?? '');
      if (!a.ok || !b.ok) {
        problems.push(`${key}: does not parse`);
        continue;
      }
      const left = [...argumentsOf(a.parts)].sort().join(',');
      const right = [...argumentsOf(b.parts)].sort().join(',');
      if (left !== right) problems.push(`${key}: {${left}} against {${right}}`);
    }
    expect(problems).toEqual([]);
  });

  it('Russian plurals carry one, few, many and other', () => {
    const problems: string[] = [];
    for (const [key, text] of Object.entries(RU)) {
      const parsed = parse(text);
      if (!parsed.ok) continue;
      for (const block of plurals(parsed.parts)) {
        for (const [name, forms] of block) {
          if (forms.join(',') !== 'few,many,one,other') problems.push(`${key}: ${name} has ${forms.join(',')}`);
        }
      }
    }
    expect(problems).toEqual([]);
  });

  it('every key the front end names is in the catalogue', () => {
    const root = path.resolve(import.meta.dirname, '../src');
    const files = fs.readdirSync(root, { recursive: true, encoding: 'utf8' }).filter((f) => /\.(ts|vue)$/.test(f));
    const named = new Set<string>();
    for (const file of files) {
      const source = fs.readFileSync(path.join(root, file), 'utf8');
      for (const m of source.matchAll(/['`]((?:app|mocks|mockServers|notes|ruvel|shared|shell|settings|traffic|welcome)\.[a-zA-Z0-9.-]+)['`]/g)) {
        named.add(m[1]!);
      }
      for (const m of source.matchAll(/\bcall(?:<[^>]*>)?\('[A-Za-z]+', '([a-z-]+)'/g)) named.add(`shared.operation.${m[1]}`);
    }
    expect(named.size).toBeGreaterThan(40);
    expect([...named].filter((key) => !(key in EN))).toEqual([]);
  });
});

describe('translation', () => {
  register({ en, ru });

  it('falls back to English, then to the key', () => {
    register({ en: { 'test.only-english': 'only {x}' }, ru: {} });
    setLanguage('ru');
    expect(t('app.section.traffic')).toBe('Трафик');
    expect(t('test.only-english', { x: 1 })).toBe('only 1');
    expect(t('test.nowhere')).toBe('test.nowhere');
    expect(known('app.section.traffic')).toBe(true);
    expect(known('@app.section.traffic')).toBe(false);
    expect(known('test.nowhere')).toBe(false);
  });

  it.each([
    ['ru-RU', 'ru'],
    [' EN_us ', 'en'],
    ['RU', 'ru'],
    ['de-DE', 'en'],
    ['', 'en'],
  ])('normalises %j to %s', (locale, lang) => expect(normalise(locale)).toBe(lang));

  it('phrases re-render known keys and keep other texts', () => {
    setLanguage('en');
    expect(phraseText({ key: 'shared.failure.title', args: { operation: 'x' }, text: 'stale' })).toBe('Couldn’t finish x.');
    expect(phraseText({ key: 'core.unknown.key', text: 'as stored' })).toBe('as stored');
    expect(phraseText({ text: 'literal' })).toBe('literal');
    expect(phraseText(null)).toBe('');
  });

  it('names every copy one way in each language, whichever side made it', () => {
    const copies = Object.keys(EN).filter((key) => key.endsWith('.copy-name'));
    expect(copies.length).toBeGreaterThan(1);
    for (const [lang, name] of [
      ['en', 'Copy of Orders'],
      ['ru', 'Orders (копия)'],
    ]) {
      setLanguage(lang);
      for (const key of copies) expect(t(key, { name: 'Orders' }), `${lang} ${key}`).toBe(name);
    }
    setLanguage('en');
  });

  it.each([
    ['the folder is missing', 'The folder is missing'],
    ['port = 70000 is outside the range', 'port = 70000 is outside the range'],
    ['ёлка', 'Ёлка'],
    ['', ''],
  ])('capitalises %j', (text, out) => expect(capitalise(text)).toBe(out));
});

describe('texts the product defines word for word', () => {
  // Labels and confirmations whose English wording is fixed for the pages that show them.
  it.each([
    ['chains.auth.title', 'Authorization'],
    ['client.delete.irreversible', 'You can’t undo this.'],
    ['environments.name', 'Environment name'],
    ['environments.target.name', 'New environment name'],
    ['monitoring.section.label', 'Monitoring section'],
  ])('%s reads %j', (key, text) => expect(EN[key]).toBe(text));
});
