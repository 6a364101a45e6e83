// A hex dump of binary data: 16 bytes a line, an 8-digit offset, two groups of 8 byte values
// and the printable bytes between bars.

export function fromBase64(text: string): Uint8Array {
  try {
    const raw = atob(text);
    const out = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
    return out;
  } catch {
    return new Uint8Array();
  }
}

export function hexDump(bytes: Uint8Array, limit = 64 * 1024): string[] {
  const lines: string[] = [];
  const end = Math.min(bytes.length, limit);
  for (let at = 0; at < end; at += 16) {
    const cells: string[] = [];
    let chars = '';
    for (let i = 0; i < 16; i++) {
      const b = at + i < end ? bytes[at + i] : undefined;
      cells.push(b === undefined ? '  ' : b.toString(16).padStart(2, '0'));
      if (b !== undefined) chars += b >= 32 && b <= 126 ? String.fromCharCode(b) : '.';
    }
    const offset = at.toString(16).padStart(8, '0');
    lines.push(`${offset}  ${cells.slice(0, 8).join(' ')}  ${cells.slice(8).join(' ')}  |${chars}|`);
  }
  return lines;
}

/** The printable characters of binary data, for searching it. */
export function printable(bytes: Uint8Array): string {
  let out = '';
  for (const b of bytes) out += b >= 32 && b <= 126 ? String.fromCharCode(b) : ' ';
  return out;
}
