// Where a search's text shows inside a label.

export interface Piece {
  text: string;
  mark: boolean;
}

/** A text cut into plain and highlighted pieces at every case-insensitive occurrence of `query`. */
export function highlight(text: string, query: string): Piece[] {
  const needle = query.trim().toLowerCase();
  const lower = text.toLowerCase();
  // Positions in the lower-cased text only carry over when lower-casing keeps the length.
  if (!needle || lower.length !== text.length) return [{ text, mark: false }];
  const pieces: Piece[] = [];
  let at = 0;
  for (let found = lower.indexOf(needle); found >= 0; found = lower.indexOf(needle, at)) {
    if (found > at) pieces.push({ text: text.slice(at, found), mark: false });
    pieces.push({ text: text.slice(found, found + needle.length), mark: true });
    at = found + needle.length;
  }
  if (at < text.length) pieces.push({ text: text.slice(at), mark: false });
  return pieces;
}
