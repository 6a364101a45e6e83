// How long a notice that closes by itself stays: 5 s, 8 s when it carries actions, plus 300 ms for
// every word beyond twelve, at most 12 s.

export function autoCloseDelay(text: string, actions: boolean): number {
  const words = text.split(/\s+/).filter(Boolean).length;
  return Math.min(12_000, (actions ? 8_000 : 5_000) + Math.max(0, words - 12) * 300);
}
