// The message syntax, the same as the core's (src/l10n/message.cpp): literal text, {name}
// arguments, plural blocks with "#", and apostrophe quoting. Both sides run the cases of
// src/l10n/testdata/message_cases.json.

import { formatNumber } from './numbers';

export type Part =
  | { kind: 'text'; text: string }
  | { kind: 'argument'; name: string }
  | { kind: 'number' }
  | { kind: 'plural'; name: string; forms: Map<string, Part[]> };

export type Args = Record<string, unknown>;

const KNOWN_FORMS = new Set(['zero', 'one', 'two', 'few', 'many', 'other']);
const isSpace = (c: string) => c === ' ' || c === '\t' || c === '\n' || c === '\r';
const isNameChar = (c: string) => /^[A-Za-z0-9_]$/.test(c);

class SyntaxFailure extends Error {}

function quoted(text: string): string {
  return `"${text.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;
}

class Parser {
  private pos = 0;
  constructor(private readonly s: string) {}

  run(): Part[] {
    const parts: Part[] = [];
    this.message(parts, false);
    return parts;
  }

  private fail(what: string): never {
    throw new SyntaxFailure(`position ${this.pos}: ${what}`);
  }
  private skipSpace() {
    while (this.pos < this.s.length && isSpace(this.s[this.pos]!)) this.pos++;
  }
  private name(): string {
    const start = this.pos;
    while (this.pos < this.s.length && isNameChar(this.s[this.pos]!)) this.pos++;
    return this.s.slice(start, this.pos);
  }
  private static addText(parts: Part[], text: string) {
    const last = parts.at(-1);
    if (last?.kind === 'text') last.text += text;
    else parts.push({ kind: 'text', text });
  }

  private message(parts: Part[], inForm: boolean) {
    const s = this.s;
    while (this.pos < s.length) {
      const c = s[this.pos]!;
      if (c === '{') {
        this.argument(parts);
      } else if (c === '}') {
        if (!inForm) this.fail('unmatched }');
        return;
      } else if (c === '#' && inForm) {
        parts.push({ kind: 'number' });
        this.pos++;
      } else if (c === "'") {
        this.apostrophe(parts, inForm);
      } else {
        const start = this.pos;
        while (this.pos < s.length) {
          const d = s[this.pos]!;
          if (d === '{' || d === '}' || d === "'" || (inForm && d === '#')) break;
          this.pos++;
        }
        Parser.addText(parts, s.slice(start, this.pos));
      }
    }
    if (inForm) this.fail('unclosed {');
  }

  private apostrophe(parts: Part[], inForm: boolean) {
    const s = this.s;
    const next = s[this.pos + 1] ?? '';
    if (next === "'") {
      Parser.addText(parts, "'");
      this.pos += 2;
      return;
    }
    if (next === '{' || next === '}' || (inForm && next === '#')) {
      this.pos++;
      let text = '';
      while (this.pos < s.length) {
        if (s[this.pos] === "'") {
          if (s[this.pos + 1] === "'") {
            text += "'";
            this.pos += 2;
            continue;
          }
          this.pos++;
          break;
        }
        text += s[this.pos++];
      }
      Parser.addText(parts, text);
      return;
    }
    Parser.addText(parts, "'");
    this.pos++;
  }

  private argument(parts: Part[]) {
    const s = this.s;
    this.pos++; // "{"
    this.skipSpace();
    const name = this.name();
    if (!name) this.fail('argument name expected');
    this.skipSpace();
    if (s[this.pos] === '}') {
      this.pos++;
      parts.push({ kind: 'argument', name });
      return;
    }
    if (s[this.pos] !== ',') this.fail(`expected } or , after argument name ${quoted(name)}`);
    this.pos++;
    this.skipSpace();
    const type = this.name();
    if (type !== 'plural') this.fail(`unsupported argument type ${quoted(type)}`);
    this.skipSpace();
    if (s[this.pos] !== ',') this.fail('expected , after plural');
    this.pos++;
    const forms = new Map<string, Part[]>();
    for (;;) {
      this.skipSpace();
      if (this.pos >= s.length) this.fail('unclosed {');
      if (s[this.pos] === '}') {
        this.pos++;
        break;
      }
      const form = this.name();
      if (!KNOWN_FORMS.has(form)) this.fail(`unknown plural form ${quoted(form)}`);
      if (forms.has(form)) this.fail(`repeated plural form ${quoted(form)}`);
      this.skipSpace();
      if (s[this.pos] !== '{') this.fail(`expected { after ${quoted(form)}`);
      this.pos++;
      const nested: Part[] = [];
      this.message(nested, true);
      if (s[this.pos] !== '}') this.fail(`unclosed form ${quoted(form)}`);
      this.pos++;
      forms.set(form, nested);
    }
    if (!forms.has('other')) this.fail(`plural ${quoted(name)} has no other form`);
    parts.push({ kind: 'plural', name, forms });
  }
}

export type Parsed = { ok: true; parts: Part[] } | { ok: false; error: string };

export function parse(text: string): Parsed {
  try {
    return { ok: true, parts: new Parser(text).run() };
  } catch (error) {
    if (error instanceof SyntaxFailure) return { ok: false, error: error.message };
    throw error;
  }
}

const parsedCache = new Map<string, Parsed>();

function cachedParse(text: string): Parsed {
  let parsed = parsedCache.get(text);
  if (!parsed) parsedCache.set(text, (parsed = parse(text)));
  return parsed;
}

const pluralRules = new Map<string, Intl.PluralRules>();
const PLURAL_LOCALES: Record<string, string> = { en: 'en-US', ru: 'ru-RU' };

export function pluralCategory(lang: string, n: number): string {
  let rules = pluralRules.get(lang);
  if (!rules) pluralRules.set(lang, (rules = new Intl.PluralRules(PLURAL_LOCALES[lang] ?? 'en-US')));
  return rules.select(n);
}

function plain(value: unknown): string {
  if (typeof value === 'number') return value.toString();
  if (value === null || value === undefined) return '';
  return String(value);
}

function write(parts: Part[], lang: string, args: Args, number: number | undefined, out: string[]) {
  for (const part of parts) {
    switch (part.kind) {
      case 'text':
        out.push(part.text);
        break;
      case 'argument': {
        if (!Object.hasOwn(args, part.name)) {
          out.push(`{${part.name}}`);
          break;
        }
        const value = args[part.name];
        out.push(typeof value === 'number' ? formatNumber(lang, value) : plain(value));
        break;
      }
      case 'number':
        out.push(number === undefined ? '#' : formatNumber(lang, number));
        break;
      case 'plural': {
        if (!Object.hasOwn(args, part.name)) {
          out.push(`{${part.name}}`);
          break;
        }
        const value = args[part.name];
        const numeric = typeof value === 'number' ? value : undefined;
        const category =
          numeric !== undefined && Number.isFinite(numeric) ? pluralCategory(lang, numeric) : 'other';
        const form = part.forms.get(category) ?? part.forms.get('other')!;
        write(form, lang, args, numeric, out);
        break;
      }
    }
  }
}

/** Renders a message text; a text that does not parse is returned as stored. */
export function renderMessage(text: string, lang: string, args: Args = {}): string {
  const parsed = cachedParse(text);
  if (!parsed.ok) return text;
  const out: string[] = [];
  write(parsed.parts, lang, args, undefined, out);
  return out.join('');
}
