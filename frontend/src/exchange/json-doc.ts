// A JSON body as a foldable document of lines. The lines are made from the body's own tokens, so
// numbers keep their digits (a parse and re-print would round 64-bit integers) and strings their
// escapes.

export type TokenKind = 'key' | 'string' | 'number' | 'literal' | 'punct';

export interface Token {
  kind: TokenKind;
  text: string;
}

export interface JsonLine {
  depth: number;
  tokens: Token[];
  /** For a line that opens a non-empty container, the index of its closing line, else -1. */
  end: number;
  /** Index of the line that opens the enclosing container, -1 at the top. */
  parent: number;
  /** The concrete path of the value on this line (items[0].id), for remembering folds. */
  path: string;
  /** The generalised steps of that path: members, and "[]" for any item. */
  field: string[];
  /** The line closes a container. */
  close?: true;
}

const WS = /[ \t\n\r]/;

// Every line carries its path, so the work grows with the square of the nesting: a body nested
// deeper than this is shown as text instead of holding up the page, as the core compares it.
export const MAX_NESTING = 1000;

function escapeMember(key: string): string {
  return key.replace(/[\\.[~]/g, (c) => `\\${c}`);
}

function stringEnd(text: string, at: number): number {
  for (let i = at + 1; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 0x5c) i++;
    else if (c === 0x22) return i + 1;
    else if (c < 0x20) return -1;
  }
  return -1;
}

const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const LITERAL = /true|false|null/y;

interface Frame {
  object: boolean;
  opener: number;
  count: number;
  path: string;
  field: string[];
}

/** The lines of a JSON document, or undefined when the text is not one JSON value. */
export function jsonLines(text: string): JsonLine[] | undefined {
  const lines: JsonLine[] = [];
  const stack: Frame[] = [];
  let at = 0;
  const skip = () => {
    while (at < text.length && WS.test(text[at]!)) at++;
  };
  const scalar = (): Token | undefined => {
    const c = text[at];
    if (c === '"') {
      const end = stringEnd(text, at);
      if (end < 0) return undefined;
      const token: Token = { kind: 'string', text: text.slice(at, end) };
      at = end;
      return token;
    }
    for (const [re, kind] of [
      [NUMBER, 'number'],
      [LITERAL, 'literal'],
    ] as const) {
      re.lastIndex = at;
      const m = re.exec(text);
      if (m) {
        at += m[0].length;
        return { kind, text: m[0] };
      }
    }
    return undefined;
  };

  let done = false;
  skip();
  while (!done) {
    const frame = stack[stack.length - 1];
    let prefix: Token[] = [];
    let path = '';
    let field: string[] = [];
    if (frame) {
      skip();
      const close = frame.object ? '}' : ']';
      if (text[at] === close) {
        at++;
        stack.pop();
        const opener = lines[frame.opener]!;
        opener.end = lines.length;
        lines.push({ depth: stack.length, tokens: [{ kind: 'punct', text: close }], end: -1, parent: opener.parent, path: opener.path, field: opener.field, close: true });
        if (!stack.length) done = true;
        continue;
      }
      if (frame.count > 0) {
        if (text[at] !== ',') return undefined;
        at++;
        skip();
        lines[lines.length - 1]!.tokens.push({ kind: 'punct', text: ',' });
      }
      if (frame.object) {
        if (text[at] !== '"') return undefined;
        const end = stringEnd(text, at);
        if (end < 0) return undefined;
        const raw = text.slice(at, end);
        let key: string;
        try {
          key = JSON.parse(raw) as string;
        } catch {
          return undefined;
        }
        at = end;
        skip();
        if (text[at] !== ':') return undefined;
        at++;
        skip();
        prefix = [
          { kind: 'key', text: raw },
          { kind: 'punct', text: ': ' },
        ];
        const member = escapeMember(key);
        path = frame.path ? `${frame.path}.${member}` : member;
        field = [...frame.field, key];
      } else {
        path = `${frame.path}[${frame.count}]`;
        field = [...frame.field, '[]'];
      }
      frame.count++;
    }
    const depth = stack.length;
    const parent = frame ? frame.opener : -1;
    const c = text[at];
    if (c === '{' || c === '[') {
      if (stack.length >= MAX_NESTING) return undefined;
      at++;
      skip();
      const close = c === '{' ? '}' : ']';
      if (text[at] === close) {
        at++;
        lines.push({ depth, tokens: [...prefix, { kind: 'punct', text: c + close }], end: -1, parent, path, field });
        if (!frame) done = true;
        continue;
      }
      stack.push({ object: c === '{', opener: lines.length, count: 0, path, field });
      lines.push({ depth, tokens: [...prefix, { kind: 'punct', text: c }], end: -1, parent, path, field });
      continue;
    }
    const token = scalar();
    if (!token) return undefined;
    lines.push({ depth, tokens: [...prefix, token], end: -1, parent, path, field });
    if (!frame) done = true;
  }
  skip();
  return at === text.length ? lines : undefined;
}

export function lineText(line: JsonLine): string {
  return '  '.repeat(line.depth) + line.tokens.map((t) => t.text).join('');
}

/** The document as pretty-printed text, two spaces a level. */
export function linesText(lines: readonly JsonLine[]): string {
  return lines.map(lineText).join('\n');
}

/** The steps of a generalised field text (items[].id, {key}, a~.b); "~" steps are dropped. */
export function fieldSteps(field: string): string[] {
  const steps: string[] = [];
  let current = '';
  let member = false;
  const flush = () => {
    if (member) steps.push(current);
    current = '';
    member = false;
  };
  let text = field.trim();
  if (text.startsWith('$')) text = text.slice(text[1] === '.' ? 2 : 1);
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if (c === '\\' && i + 1 < text.length) {
      current += text[++i];
      member = true;
    } else if (c === '.' || c === '~') flush();
    else if (c === '[') {
      flush();
      const close = text.indexOf(']', i);
      steps.push('[]');
      i = close < 0 ? text.length : close;
    } else {
      current += c;
      member = true;
    }
  }
  flush();
  return steps;
}

/** Whether a line's field is the one a generalised field names; "{key}" stands for any member. */
export function fieldMatches(line: readonly string[], steps: readonly string[]): boolean {
  if (line.length !== steps.length) return false;
  return steps.every((s, i) => s === line[i] || (s === '{key}' && line[i] !== '[]'));
}

/** The lines left after folding: a folded opener hides everything up to its closing line. */
export function visibleLines(lines: readonly JsonLine[], folded: ReadonlySet<string>): number[] {
  const out: number[] = [];
  for (let i = 0; i < lines.length; i++) {
    out.push(i);
    const line = lines[i]!;
    if (line.end > 0 && folded.has(line.path)) i = line.end;
  }
  return out;
}
