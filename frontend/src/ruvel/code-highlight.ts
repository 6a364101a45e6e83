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
