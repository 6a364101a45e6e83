// The one way to the core: calls by method number and named events over the bridge's WebSocket.
// The page's own requests carry the access token in a cookie, so nothing here handles it.

import { methodId } from './method-id';

/** A failed call: the core's message, its detail object (with `errorCode`), cancellation. */
export class CallFailure extends Error {
  constructor(
    message: string,
    readonly detail?: unknown,
    readonly canceled = false,
    /** The core binds no such method (a service of a later release, or none at all). */
    readonly unknownMethod = false,
  ) {
    super(message);
    this.name = 'CallFailure';
  }
}

export interface CallOptions {
  /** Aborting cancels the call in the core; it then fails with a canceled CallFailure. */
  signal?: AbortSignal;
}

export type EventHandler = (data: unknown) => void;

export interface Capabilities {
  readonly canRevealFile: boolean;
  readonly canOpenFile: boolean;
  readonly canSaveFile: boolean;
  readonly canCreateFromTraffic: boolean;
}

export interface Transport {
  readonly kind: 'desktop';
  readonly capabilities: Capabilities;
  call(service: string, method: string, args?: unknown[], options?: CallOptions): Promise<unknown>;
  on(event: string, handler: EventHandler): () => void;
  /**
   * Called with false when the connection to the core is lost, and again with `refused` when the
   * core came back but refuses this page's token: it was restarted and has a new address.
   */
  onConnection(handler: (connected: boolean, refused?: boolean) => void): () => void;
  writeClipboard(text: string): Promise<void>;
  openUrl(url: string): Promise<void>;
  /**
   * A download of the page's own, for a page shown in a browser (the core has no window and so
   * no save dialog); in the program's window files are saved through the core's save dialog.
   */
  download(name: string, data: Blob | string): Promise<void>;
  /** Files are opened through the core's open dialog: always refused. */
  upload(accept?: string): Promise<never>;
}

export const UPLOAD_REFUSED = 'The desktop app opens files through the open dialog';

interface ErrorBody {
  message?: string;
  detail?: unknown;
  canceled?: boolean;
  unknownMethod?: boolean;
}

type Incoming =
  | { type: 'result'; id: string; result: unknown }
  | { type: 'error'; id: string; error: ErrorBody }
  | { type: 'event'; name: string; data?: unknown };

interface Pending {
  service: string;
  method: string;
  resolve(value: unknown): void;
  reject(reason: CallFailure): void;
}

/** The page's own address beside the bridge's socket. */
function pageOf(socketUrl: string): string {
  const url = new URL(socketUrl);
  url.protocol = url.protocol === 'wss:' ? 'https:' : 'http:';
  url.pathname = '/';
  url.search = '';
  return url.href;
}

function callId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export interface ReconnectOptions {
  /** The wait before each attempt to reach the core again. */
  retryMs?: number;
  /** Called once the core answers again; the page's state is the lost core's, so it loads anew. */
  back?: () => void;
}

export class DesktopTransport implements Transport {
  readonly kind = 'desktop' as const;
  readonly capabilities: Capabilities = Object.freeze({
    canRevealFile: true,
    canOpenFile: true,
    canSaveFile: true,
    canCreateFromTraffic: true,
  });
  private readonly socket: WebSocket;
  private closed = false;
  private readonly opened: Promise<void>;
  private readonly pending = new Map<string, Pending>();
  private readonly handlers = new Map<string, Set<EventHandler>>();
  private readonly connection = new Set<(connected: boolean, refused?: boolean) => void>();
  private refused = false;

  constructor(
    private readonly url = `ws://${location.host}/bridge`,
    private readonly reconnect: ReconnectOptions = {},
  ) {
    this.socket = new WebSocket(url);
    this.opened = new Promise((resolve) => this.socket.addEventListener('open', () => resolve()));
    this.socket.addEventListener('message', (e) => this.receive(String(e.data)));
    // Without the core there is no answer: the failure has no message of its own.
    this.socket.addEventListener('close', () => {
      this.closed = true;
      for (const p of this.pending.values()) p.reject(new CallFailure(''));
      this.pending.clear();
      for (const handler of [...this.connection]) handler(false, false);
      this.probe();
    });
  }

  onConnection(handler: (connected: boolean, refused?: boolean) => void): () => void {
    this.connection.add(handler);
    if (this.closed) handler(false, this.refused);
    return () => {
      this.connection.delete(handler);
    };
  }

  // The core that went away may come back (on the same port, which it keeps between runs). The
  // probe asks for the page, never the socket: refused handshakes would have the browser hold
  // back every later one to this address, a fresh load of its new address too. An answer means
  // the core is back and lets this page in; a refusal, that it was restarted with a new token,
  // which this page will never have: it stops asking.
  private probe() {
    setTimeout(() => void this.knock(), this.reconnect.retryMs ?? 1000);
  }

  private async knock() {
    let status = 0;
    try {
      status = (await fetch(pageOf(this.url), { cache: 'no-store' })).status;
    } catch {
      // Not listening yet.
    }
    if (status === 403) {
      this.refused = true;
      for (const handler of [...this.connection]) handler(false, true);
    } else if (status >= 200 && status < 300) {
      (this.reconnect.back ?? (() => location.reload()))();
    } else {
      this.probe();
    }
  }

  call(service: string, method: string, args: unknown[] = [], options: CallOptions = {}) {
    // A closed socket never opens again: nothing would ever answer.
    if (this.closed) return Promise.reject(new CallFailure(''));
    const id = callId();
    const result = new Promise<unknown>((resolve, reject) => {
      this.pending.set(id, { service, method, resolve, reject });
    });
    const message = { type: 'call', id, method: methodId(service, method), args };
    void this.send(message);
    options.signal?.addEventListener(
      'abort',
      () => {
        if (this.pending.has(id)) void this.send({ type: 'cancel', id });
      },
      { once: true },
    );
    if (options.signal?.aborted) void this.send({ type: 'cancel', id });
    return result;
  }

  on(event: string, handler: EventHandler): () => void {
    let set = this.handlers.get(event);
    if (!set) this.handlers.set(event, (set = new Set()));
    set.add(handler);
    return () => {
      set.delete(handler);
    };
  }

  async writeClipboard(text: string): Promise<void> {
    await navigator.clipboard.writeText(text);
  }

  async openUrl(url: string): Promise<void> {
    await this.call('SystemService', 'OpenURL', [url]);
  }

  async download(name: string, data: Blob | string): Promise<void> {
    const url = URL.createObjectURL(typeof data === 'string' ? new Blob([data], { type: 'text/plain;charset=utf-8' }) : data);
    const anchor = document.createElement('a');
    anchor.href = url;
    anchor.download = name;
    anchor.hidden = true;
    document.body.append(anchor);
    anchor.click();
    anchor.remove();
    // The browser reads the address after the click returns.
    setTimeout(() => URL.revokeObjectURL(url), 60_000);
  }

  upload(_accept?: string): Promise<never> {
    return Promise.reject(new CallFailure(UPLOAD_REFUSED));
  }

  private async send(message: object) {
    await this.opened;
    if (this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(message));
  }

  private receive(text: string) {
    let message: Incoming;
    try {
      message = JSON.parse(text) as Incoming;
    } catch {
      return;
    }
    if (message.type === 'event') {
      for (const handler of [...(this.handlers.get(message.name) ?? [])]) {
        try {
          handler(message.data);
        } catch (error) {
          console.error(error);
        }
      }
      return;
    }
    const call = this.pending.get(message.id);
    if (!call) return;
    this.pending.delete(message.id);
    if (message.type === 'result') {
      call.resolve(message.result);
      return;
    }
    const { error } = message;
    if (error.unknownMethod) {
      const text = `The app core has no method ${call.service}.${call.method}`;
      call.reject(new CallFailure(text, undefined, false, true));
    } else {
      call.reject(new CallFailure(error.message ?? '', error.detail, error.canceled === true));
    }
  }
}

let installed: Transport | undefined;

/** Installs the transport once, when the scripts load. */
export function installTransport(transport: Transport = new DesktopTransport()): Transport {
  installed ??= transport;
  return installed;
}

export function transport(): Transport {
  if (!installed) throw new Error('The transport to the app core is not installed');
  return installed;
}
