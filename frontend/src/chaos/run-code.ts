// Run codes as people type them: eight symbols of the Crockford alphabet, any case, with or
// without the hyphen and blanks; I and L read as 1 and O as 0.

const ALPHABET = '0123456789ABCDEFGHJKMNPQRSTVWXYZ';
export const RUN_CODE = /^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$/;

/** The code in its printed form, or null when the text is not one. */
export function parseRunCode(text: string): string | null {
  let symbols = '';
  for (const ch of text) {
    if (ch === '-' || /\s/u.test(ch)) continue;
    let c = ch.toUpperCase();
    if (c === 'I' || c === 'L') c = '1';
    else if (c === 'O') c = '0';
    if (!ALPHABET.includes(c) || symbols.length === 8) return null;
    symbols += c;
  }
  return symbols.length === 8 ? `${symbols.slice(0, 4)}-${symbols.slice(4)}` : null;
}
