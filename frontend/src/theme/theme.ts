// The effective theme: "system" follows the system's colour scheme; the result goes on the root
// element's data-theme attribute, which selects the token set.

export type Theme = 'light' | 'dark';

const DARK_QUERY = '(prefers-color-scheme: dark)';

function systemPrefersDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia(DARK_QUERY).matches;
}

/** Resolves an appearance, writes it on the root element and returns it. */
export function resolveTheme(appearance: string): Theme {
  const theme: Theme = appearance === 'dark' || appearance === 'light' ? appearance : systemPrefersDark() ? 'dark' : 'light';
  if (typeof document !== 'undefined') document.documentElement.dataset.theme = theme;
  return theme;
}

/** Reports the system's preference whenever it changes; returns the function that stops it. */
export function followSystemTheme(callback: (theme: Theme) => void): () => void {
  if (typeof matchMedia !== 'function') return () => {};
  const query = matchMedia(DARK_QUERY);
  const listener = (event: MediaQueryListEvent) => callback(event.matches ? 'dark' : 'light');
  query.addEventListener('change', listener);
  return () => query.removeEventListener('change', listener);
}
