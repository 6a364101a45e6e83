// A stand-in for the core behind the transport: answers calls from a table of handlers (which
// may hold an answer back) and lets a test emit events.

import type { Capabilities, EventHandler, Transport } from '../src/bridge/transport';
import { CallFailure } from '../src/bridge/transport';

type Handler = (...args: unknown[]) => unknown;

export class FakeCore implements Transport {
  readonly kind = 'desktop' as const;
  readonly capabilities: Capabilities = { canRevealFile: true, canOpenFile: true, canSaveFile: true, canCreateFromTraffic: true };
  readonly calls: { service: string; method: string; args: unknown[] }[] = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<EventHandler>>();

  answer(service: string, method: string, handler: Handler) {
    this.handlers.set(`${service}.${method}`, handler);
    return this;
  }

  async call(service: string, method: string, args: unknown[] = []) {
    this.calls.push({ service, method, args });
    const handler = this.handlers.get(`${service}.${method}`);
    if (!handler) throw new CallFailure(`The app core has no method ${service}.${method}`, undefined, false, true);
    return await handler(...args);
  }

  on(event: string, handler: EventHandler) {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    set.add(handler);
    return () => set.delete(handler);
  }

  onConnection() {
    return () => {};
  }

  emit(event: string, data?: unknown) {
    for (const handler of this.listeners.get(event) ?? []) handler(data);
  }

  count(service: string, method: string) {
    return this.calls.filter((c) => c.service === service && c.method === method).length;
  }

  async writeClipboard() {}
  async openUrl() {}
  download(): Promise<never> {
    return Promise.reject(new Error('refused'));
  }
  upload(): Promise<never> {
    return Promise.reject(new Error('refused'));
  }
}

/** A promise with its resolve and reject at hand. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((a, b) => {
    resolve = a;
    reject = b;
  });
  return { promise, resolve, reject };
}
