// The requests page's layout preferences in the web view's storage, clamped when read.

export const SIDEBAR_VISIBLE_KEY = 'varnholt.client.sidebar-visible';
export const SIDEBAR_WIDTH_KEY = 'varnholt.client.sidebar-width';
export const RESPONSE_FRACTION_KEY = 'varnholt.client.response-fraction';
export const SIDEBAR_VIEW_KEY = 'dravo.client.sidebar-view';

export const SIDEBAR_MIN = 200;
export const SIDEBAR_MAX = 480;
export const SIDEBAR_DEFAULT = 264;
export const MAIN_MIN = 528;
/** Narrower than this, the sidebar floats over the page. */
export const FLOATING_BELOW = 728;
export const FRACTION_MIN = 0.2;
export const FRACTION_MAX = 0.9;
export const FRACTION_DEFAULT = 0.5;

function read(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function write(key: string, value: string) {
  try {
    localStorage.setItem(key, value);
  } catch {
    // A refused storage only forgets the layout.
  }
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

function numberOr(text: string | null, fallback: number): number {
  if (text === null || !text.trim()) return fallback;
  const value = Number(text);
  return Number.isFinite(value) ? value : fallback;
}

export const sidebarVisible = () => read(SIDEBAR_VISIBLE_KEY) !== 'hidden';
export const storeSidebarVisible = (visible: boolean) => write(SIDEBAR_VISIBLE_KEY, visible ? 'visible' : 'hidden');
export const sidebarWidth = () => Math.round(clamp(numberOr(read(SIDEBAR_WIDTH_KEY), SIDEBAR_DEFAULT), SIDEBAR_MIN, SIDEBAR_MAX));
export const storeSidebarWidth = (width: number) => write(SIDEBAR_WIDTH_KEY, String(Math.round(clamp(width, SIDEBAR_MIN, SIDEBAR_MAX))));
export type SidebarView = 'collections' | 'history';
export const sidebarView = (): SidebarView => (read(SIDEBAR_VIEW_KEY) === 'collections' ? 'collections' : 'history');
export const storeSidebarView = (view: SidebarView) => write(SIDEBAR_VIEW_KEY, view);
export const responseFraction = () => clamp(numberOr(read(RESPONSE_FRACTION_KEY), FRACTION_DEFAULT), FRACTION_MIN, FRACTION_MAX);
export const storeResponseFraction = (fraction: number) => write(RESPONSE_FRACTION_KEY, clamp(fraction, FRACTION_MIN, FRACTION_MAX).toFixed(3));

/** The widest sidebar that leaves the main area its minimum. */
export function sidebarLimit(pageWidth: number): number {
  return clamp(pageWidth - MAIN_MIN, SIDEBAR_MIN, SIDEBAR_MAX);
}
export { clamp };
