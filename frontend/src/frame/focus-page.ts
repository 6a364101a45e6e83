// Where focus goes in a page reached from a section shortcut or the switcher: the first visible
// tree, list box or grid when it takes the focus itself (a table that moves its current row),
// else its item with tab index 0; else the page's first-level heading; else the page container,
// focusable for that moment. A list still loading its first rows is passed over: an empty state
// may take its place, and the focus would go with it.

const visible = (el: Element) => (el as HTMLElement).checkVisibility?.() ?? true;

export function focusIntoPage(page: HTMLElement | null) {
  if (!page) return;
  for (const list of page.querySelectorAll<HTMLElement>('[role="tree"], [role="listbox"], [role="grid"]')) {
    if (!visible(list) || list.closest('[aria-busy="true"]')) continue;
    const item = list.getAttribute('tabindex') === '0' ? list : list.querySelector<HTMLElement>('[tabindex="0"]');
    if (item && visible(item)) {
      item.focus();
      return;
    }
  }
  if (focusHeading(page, 'h1')) return;
  const had = page.hasAttribute('tabindex');
  if (!had) page.setAttribute('tabindex', '-1');
  page.focus();
  if (!had) page.addEventListener('blur', () => page.removeAttribute('tabindex'), { once: true });
}

/** Focuses the first visible heading of the level in a container, focusable for it; false without one. */
export function focusHeading(container: HTMLElement, level: 'h1' | 'h2') {
  const heading = Array.from(container.querySelectorAll<HTMLElement>(level)).find(visible);
  if (!heading) return false;
  if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1');
  heading.focus();
  return true;
}
