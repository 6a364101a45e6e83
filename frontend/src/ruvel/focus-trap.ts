// Keeps Tab and Shift+Tab inside a container and gives focus back where it was on release.

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

export function focusables(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => !el.closest('[inert], [hidden]') && (el.checkVisibility?.() ?? true),
  );
}

// Dialogs can open over dialogs (the agreement over the consent prompt): only the newest trap acts.
const traps: HTMLElement[] = [];

/** Whether the container holds the newest trap: the dialog on top. */
export const isTopTrap = (container: HTMLElement) => traps[traps.length - 1] === container;

/** Whether the focus is on no control: its element was taken out, or nothing took it. */
export const focusFellToPage = () => !document.activeElement || document.activeElement === document.body || document.activeElement === document.documentElement;

// Where the focus goes when its control was taken out: a control put in its place that shares a
// page-specific class with it (the "primary" button that was Save and is now Stop); among new
// buttons alone the last, where a footer keeps its main action; in new content its first control.
function heirOf(records: MutationRecord[], lost: HTMLElement): HTMLElement | null {
  const gone = records.find((r) => Array.from(r.removedNodes).some((n) => n === lost || n.contains(lost)));
  if (!gone) return null;
  const added = records
    .filter((r) => r.target === gone.target)
    .flatMap((r) => Array.from(r.addedNodes))
    .filter((n): n is HTMLElement => n instanceof HTMLElement && n.isConnected);
  const controls = added.flatMap((n) => (n.matches(FOCUSABLE) ? [n, ...focusables(n)] : focusables(n)));
  const roles = Array.from(lost.classList).filter((name) => !name.startsWith('ruvel-'));
  const twin = controls.find((el) => roles.some((name) => el.classList.contains(name)));
  if (twin) return twin;
  return (added.every((n) => n.matches(FOCUSABLE)) ? controls[controls.length - 1] : controls[0]) ?? null;
}

export function trapFocus(container: HTMLElement, initial?: HTMLElement | null): () => void {
  const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  traps.push(container);
  const onKey = (event: KeyboardEvent) => {
    if (event.key !== 'Tab' || traps[traps.length - 1] !== container) return;
    // A menu opened from the dialog stands outside it and moves the focus back itself.
    if ((document.activeElement as Element | null)?.closest('[role="menu"]') && !container.contains(document.activeElement)) return;
    const items = focusables(container);
    if (items.length === 0) {
      event.preventDefault();
      container.focus();
      return;
    }
    const first = items[0]!;
    const last = items[items.length - 1]!;
    const active = document.activeElement;
    if (event.shiftKey && (active === first || !container.contains(active))) {
      event.preventDefault();
      last.focus();
    } else if (!event.shiftKey && (active === last || !container.contains(active))) {
      event.preventDefault();
      first.focus();
    }
  };
  document.addEventListener('keydown', onKey, true);
  // The focused control going away (replaced, or turned off) must not drop the focus to the page:
  // it goes to the control that took its place, else to the container itself.
  let lost: HTMLElement | null = null;
  const onFocusIn = (event: FocusEvent) => (lost = event.target instanceof HTMLElement ? event.target : null);
  container.addEventListener('focusin', onFocusIn);
  const watcher = new MutationObserver((records) => {
    if (!isTopTrap(container) || !focusFellToPage()) return;
    (lost && heirOf(records, lost))?.focus();
    if (focusFellToPage()) container.focus();
  });
  watcher.observe(container, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled', 'hidden', 'inert'] });
  (initial ?? focusables(container)[0] ?? container).focus();
  return () => {
    watcher.disconnect();
    container.removeEventListener('focusin', onFocusIn);
    traps.splice(traps.lastIndexOf(container), 1);
    document.removeEventListener('keydown', onKey, true);
    if (previous?.isConnected) previous.focus();
  };
}
