// The web view is an application window, not a browser: no context menu outside text, and a
// file dropped anywhere but on a drop zone is never opened.

function editable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  if (target instanceof HTMLTextAreaElement) return !target.disabled;
  if (target instanceof HTMLInputElement) {
    const textual = ['text', 'search', 'url', 'email', 'password', 'number', 'tel', ''];
    return !target.disabled && textual.includes(target.type);
  }
  return target instanceof HTMLElement && target.isContentEditable;
}

function inSelection(target: EventTarget | null): boolean {
  const selection = window.getSelection();
  if (!selection || selection.isCollapsed || selection.toString() === '' || !(target instanceof Node)) return false;
  for (let i = 0; i < selection.rangeCount; i++) {
    if (selection.getRangeAt(i).intersectsNode(target)) return true;
  }
  return false;
}

const carriesFiles = (event: DragEvent) => event.dataTransfer?.types.includes('Files') ?? false;

export function installGuards() {
  window.addEventListener('contextmenu', (event) => {
    if (!editable(event.target) && !inSelection(event.target)) event.preventDefault();
  });
  for (const type of ['dragenter', 'dragover'] as const) {
    window.addEventListener(type, (event) => {
      if (!carriesFiles(event)) return;
      event.preventDefault();
      if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
    });
  }
  window.addEventListener('drop', (event) => {
    if (carriesFiles(event)) event.preventDefault();
  });
}
