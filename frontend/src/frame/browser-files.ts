// Saves and opens of a page shown in a browser, where the core has no window and so no system
// dialogs: the core stages a saved file and asks for the download of its one-time address, or
// asks for a file, which the page uploads to a one-time address (or cancels there).

export interface DownloadRequest {
  address?: string;
  fileName?: string;
}

export interface ChooseFileRequest {
  address?: string;
  title?: string;
  button?: string;
  maxBytes?: number;
}

// The core's one-time addresses; anything else the page is sent is not followed.
const TRANSFER = /^\/files\/[0-9a-f]{32}$/;

/** The address of a request when it is one of the core's one-time addresses. */
export function transferAddress(request: { address?: string } | null | undefined): string | null {
  const address = request?.address;
  return typeof address === 'string' && TRANSFER.test(address) ? address : null;
}

/** Starts the browser's download of a staged save, under the name the save dialog proposes. */
export function startDownload(request: DownloadRequest | null): void {
  const address = transferAddress(request);
  if (!address) return;
  const anchor = document.createElement('a');
  anchor.href = address;
  anchor.download = request?.fileName ?? '';
  anchor.hidden = true;
  document.body.append(anchor);
  anchor.click();
  anchor.remove();
}

/**
 * The name a save without the program's window went to the browser's downloads under: the last
 * element of the private place it was staged in, which is empty once downloaded.
 */
export function downloadedName(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

/** Whether the browser would show its chooser now: only right after a click or a key. */
export function mayOpenChooser(): boolean {
  return navigator.userActivation?.isActive ?? false;
}

/** Opens the browser's file chooser at once (in a user activation); the file, or null. */
export function pickFile(): Promise<File | null> {
  return new Promise((resolve) => {
    const input = document.createElement('input');
    input.type = 'file';
    input.hidden = true;
    let settled = false;
    const finish = (file: File | null) => {
      if (settled) return;
      settled = true;
      input.remove();
      resolve(file);
    };
    input.addEventListener('change', () => finish(input.files?.[0] ?? null));
    input.addEventListener('cancel', () => finish(null));
    document.body.append(input);
    input.click();
  });
}

/** Hands the chosen file to the core, or tells it the chooser was cancelled (no file). */
export async function answerChooser(address: string, file: File | null): Promise<void> {
  const init: RequestInit = file
    ? { method: 'POST', body: file, headers: { 'X-File-Name': encodeURIComponent(file.name) } }
    : { method: 'DELETE' };
  try {
    await fetch(address, init);
  } catch {
    // An upload that never reached the core leaves the address offered: cancel it there, or the
    // core ends the waiting open with its own message (too large, failed).
    if (file) await fetch(address, { method: 'DELETE' }).catch(() => undefined);
  }
}
