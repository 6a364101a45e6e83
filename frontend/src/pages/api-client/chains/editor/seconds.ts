// Seconds typed in the step pane: a decimal comma reads as a point, blank as 0.

/** Milliseconds of a typed number of seconds, or null when it is negative or not a number. */
export function readSeconds(text: string): number | null {
  const trimmed = text.trim().replace(',', '.');
  if (trimmed === '') return 0;
  if (!/^\+?(\d+\.?\d*|\.\d+)$/.test(trimmed)) return null;
  const seconds = Number(trimmed);
  return Number.isFinite(seconds) && seconds >= 0 ? Math.round(seconds * 1000) : null;
}

/** Milliseconds as seconds with at most one decimal; nothing for 0. */
export function showSeconds(ms: number): string {
  if (!ms) return '';
  return String(Math.round(ms / 100) / 10);
}
