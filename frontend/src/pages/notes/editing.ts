// Text edits of the note editor's keys, as pure functions over the text and the selection: each
// gives the range to replace, its replacement and the selection afterwards.

export interface Edit {
  start: number;
  end: number;
  text: string;
  selectionStart: number;
  selectionEnd: number;
}

const INDENT = '  ';

/** Tab and Shift+Tab: the lines the selection touches gain or lose two leading spaces. */
export function indentLines(value: string, start: number, end: number, outdent: boolean): Edit {
  if (!outdent && start === end) {
    return { start, end, text: INDENT, selectionStart: start + INDENT.length, selectionEnd: start + INDENT.length };
  }
  const first = value.lastIndexOf('\n', start - 1) + 1;
  // A selection that ends at the start of a line does not touch that line.
  const last = end > start && value[end - 1] === '\n' ? end - 1 : end;
  const lineEnd = value.indexOf('\n', last);
  const blockEnd = lineEnd < 0 ? value.length : lineEnd;
  const lines = value.slice(first, blockEnd).split('\n');
  let removedFirst = 0;
  let delta = 0;
  const changed = lines.map((line, i) => {
    let change: number;
    let out: string;
    if (outdent) {
      const remove = line.startsWith(INDENT) ? 2 : line.startsWith(' ') ? 1 : 0;
      out = line.slice(remove);
      change = -remove;
    } else {
      out = INDENT + line;
      change = INDENT.length;
    }
    if (i === 0) removedFirst = change;
    delta += change;
    return out;
  });
  const selectionStart = Math.max(first, start + removedFirst);
  const selectionEnd = start === end ? selectionStart : Math.max(selectionStart, end + delta);
  return { start: first, end: blockEnd, text: changed.join('\n'), selectionStart, selectionEnd };
}

/** Ctrl+B and Ctrl+I: wraps the selection in the marker, or unwraps it when already wrapped. */
export function toggleWrap(value: string, start: number, end: number, marker: string, placeholder: string): Edit {
  const m = marker.length;
  if (start === end) {
    const text = marker + placeholder + marker;
    return { start, end, text, selectionStart: start + m, selectionEnd: start + m + placeholder.length };
  }
  const selected = value.slice(start, end);
  if (selected.length >= 2 * m && selected.startsWith(marker) && selected.endsWith(marker)) {
    const inner = selected.slice(m, selected.length - m);
    return { start, end, text: inner, selectionStart: start, selectionEnd: start + inner.length };
  }
  if (value.slice(start - m, start) === marker && value.slice(end, end + m) === marker) {
    return { start: start - m, end: end + m, text: selected, selectionStart: start - m, selectionEnd: end - m };
  }
  return { start, end, text: marker + selected + marker, selectionStart: start + m, selectionEnd: end + m };
}

/** Ctrl+K: a link around the selection (or the placeholder) to "https://", which gets selected. */
export function insertLink(value: string, start: number, end: number, placeholder: string): Edit {
  const label = start === end ? placeholder : value.slice(start, end);
  const text = `[${label}](https://)`;
  const at = start + label.length + 3;
  return { start, end, text, selectionStart: at, selectionEnd: at + 'https://'.length };
}

/** The line (0-based) that holds a position. */
export function lineAt(value: string, position: number): number {
  let line = 0;
  for (let i = value.indexOf('\n'); i >= 0 && i < position; i = value.indexOf('\n', i + 1)) line++;
  return line;
}

/** Where a line (0-based) begins. */
export function lineStart(value: string, line: number): number {
  let at = 0;
  for (let i = 0; i < line; i++) {
    const next = value.indexOf('\n', at);
    if (next < 0) return value.length;
    at = next + 1;
  }
  return at;
}
