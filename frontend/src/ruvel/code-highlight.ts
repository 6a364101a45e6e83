/** Above this many characters a code editor shows plain text: highlighting would slow typing. */
export const HIGHLIGHT_LIMIT = 204_800;

export type CodeTokenKind = 'key' | 'string' | 'number' | 'boolean' | 'null' | 'punctuation' | 'variable' | 'text';
export interface CodeToken {
  kind: CodeTokenKind;
  text: string;
}

// Strings (a string followed by a colon is a key), numbers, literals, punctuation, variable
// references and anything else as plain text. Every character of the input lands in exactly
// one token, so the tokens laid out again give the text back.
const LEXER = /("(?:[^"\\\n]|\\.)*"?)(\s*:)?|(\{\{[^{}\n]*\}\})|(-?\d+(?:\.\d+)?(?:[eE][+-]?\d+)?)|\b(true|false)\b|\b(null)\b|([{}[\],:])/g;

/** The JSON tokens of a text, which may be incomplete or not JSON at all. */
export function jsonTokens(text: string): CodeToken[] {
  const out: CodeToken[] = [];
  const plain = (to: number, from: number) => {
    if (to > from) out.push({ kind: 'text', text: text.slice(from, to) });
  };
  let at = 0;
  for (const m of text.matchAll(LEXER)) {
    const start = m.index;
    plain(start, at);
    if (m[1] !== undefined) {
      if (m[2] !== undefined) {
        out.push({ kind: 'key', text: m[1] });
        out.push({ kind: 'punctuation', text: m[2] });
      } else out.push({ kind: 'string', text: m[1] });
    } else if (m[3] !== undefined) out.push({ kind: 'variable', text: m[3] });
    else if (m[4] !== undefined) out.push({ kind: 'number', text: m[4] });
    else if (m[5] !== undefined) out.push({ kind: 'boolean', text: m[5] });
    else if (m[6] !== undefined) out.push({ kind: 'null', text: m[6] });
    else out.push({ kind: 'punctuation', text: m[0] });
    at = start + m[0].length;
  }
  plain(text.length, at);
  return out;
}

/** Whether a text reads as JSON: its first character that is not white space opens an object or an array. */
export function looksLikeJson(text: string): boolean {
  return /^\s*[[{]/.test(text);
}

export const JSON_SPACE = new Set([' ', '\t', '\n', '\r']);

/**
 * The JSON text re-indented with two spaces, its tokens kept as written (a number too long for
 * a double stays as it is); null when it does not parse.
 */
export function reindentJson(text: string): string | null {
  try {
    JSON.parse(text);
  } catch {
    return null;
  }
  let out = '';
  let depth = 0;
  const n = text.length;
  const line = () => '\n' + '  '.repeat(depth);
  for (let i = 0; i < n; ) {
    const c = text[i]!;
    if (c === '"') {
      let j = i + 1;
      while (j < n && text[j] !== '"') j += text[j] === '\\' ? 2 : 1;
      out += text.slice(i, j + 1);
      i = j + 1;
    } else if (JSON_SPACE.has(c)) {
      i++;
    } else if (c === '{' || c === '[') {
      let j = i + 1;
      while (j < n && JSON_SPACE.has(text[j]!)) j++;
      const close = c === '{' ? '}' : ']';
      if (text[j] === close) {
        out += c + close;
        i = j + 1;
      } else {
        depth++;
        out += c + line();
        i++;
      }
    } else if (c === '}' || c === ']') {
      depth--;
      out += line() + c;
      i++;
    } else if (c === ',') {
      out += ',' + line();
      i++;
    } else if (c === ':') {
      out += ': ';
      i++;
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

/** A marked range of a text: start, end, and whether it is the current match. */
export type MarkRange = readonly [start: number, end: number, current: boolean];

/** A piece of a token with its mark: 0 none, 1 a match, 2 the current match. */
export interface MarkedPiece<K extends string> {
  kind: K;
  text: string;
  mark: 0 | 1 | 2;
}

/**
 * The tokens cut at the edges of the marked ranges, which are sorted and do not overlap; the
 * pieces laid out again give the text back.
 */
export function markTokens<K extends string>(tokens: readonly { kind: K; text: string }[], marks: readonly MarkRange[]): MarkedPiece<K>[] {
  const out: MarkedPiece<K>[] = [];
  let at = 0;
  let m = 0;
  for (const token of tokens) {
    const end = at + token.text.length;
    for (let from = at; from < end; ) {
      while (m < marks.length && marks[m]![1] <= from) m++;
      const mark = marks[m];
      const inside = mark !== undefined && mark[0] <= from;
      const to = Math.min(end, inside ? mark[1] : (mark?.[0] ?? end));
      out.push({ kind: token.kind, text: token.text.slice(from - at, to - at), mark: inside ? (mark[2] ? 2 : 1) : 0 });
      from = to;
    }
    at = end;
  }
  return out;
}
