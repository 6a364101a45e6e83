import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { fnv1a32, methodId } from '../src/bridge/method-id';
import { CallFailure, DesktopTransport } from '../src/bridge/transport';

// A WebSocket stand-in: records what the transport sends and lets a test play the core.
class FakeSocket extends EventTarget {
  static readonly OPEN = 1;
  static last: FakeSocket | undefined;
  readyState = 0;
  readonly sent: Record<string, unknown>[] = [];

  constructor(readonly url: string) {
    super();
    FakeSocket.last = this;
  }
  send(text: string) {
    this.sent.push(JSON.parse(text) as Record<string, unknown>);
  }
  open() {
    this.readyState = FakeSocket.OPEN;
    this.dispatchEvent(new Event('open'));
  }
  receive(message: unknown) {
    this.dispatchEvent(Object.assign(new Event('message'), { data: JSON.stringify(message) }));
  }
  drop() {
    this.readyState = 3;
    this.dispatchEvent(new Event('close'));
  }
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function connect() {
  const transport = new DesktopTransport('ws://127.0.0.1:1/bridge');
  const socket = FakeSocket.last!;
  return { transport, socket };
}

beforeEach(() => vi.stubGlobal('WebSocket', FakeSocket));
afterEach(() => vi.unstubAllGlobals());

describe('method identifiers', () => {
  // The core computes the same numbers over the UTF-8 bytes (desktop/bridge/binding.h).
  it.each([
    ['', 0x811c9dc5],
    ['a', 0xe40c292c],
    ['dravo/api.SettingsService.Get', 4136038830],
    ['dravo/api.Сервис.Получить', 2541025101],
  ])('fnv1a32(%j)', (text, id) => expect(fnv1a32(text)).toBe(id));

  it('joins package path, service and method', () => {
    expect(methodId('SettingsService', 'Get')).toBe(4136038830);
    expect(methodId('ProxyService', 'Start')).toBe(2619555337);
  });
});

describe('DesktopTransport', () => {
  it('sends calls once the socket opens and resolves each with its own result', async () => {
    const { transport, socket } = connect();
    const first = transport.call('SettingsService', 'Get');
    const second = transport.call('ProxyService', 'Start', [8080, true]);
    await settle();
    expect(socket.sent).toEqual([]);

    socket.open();
    await settle();
    expect(socket.sent).toHaveLength(2);
    const [a, b] = socket.sent;
    expect(a).toMatchObject({ type: 'call', method: 4136038830, args: [] });
    expect(b).toMatchObject({ type: 'call', method: 2619555337, args: [8080, true] });
    expect(a.id).toMatch(/^[0-9a-f]{32}$/);
    expect(a.id).not.toBe(b.id);

    // Answers may come in any order.
    socket.receive({ type: 'result', id: b.id, result: null });
    socket.receive({ type: 'result', id: a.id, result: { proxy: { port: 9090 } } });
    await expect(first).resolves.toEqual({ proxy: { port: 9090 } });
    await expect(second).resolves.toBeNull();
  });

  it('turns error replies into CallFailure', async () => {
    const { transport, socket } = connect();
    socket.open();
    const failed = transport.call('WorkspaceService', 'Open', ['/x']);
    const unknown = transport.call('NoService', 'Nothing');
    await settle();
    const [f, u] = socket.sent;
    const detail = { message: 'the folder is missing', errorCode: 'folder-missing' };
    socket.receive({ type: 'error', id: f.id, error: { message: 'the folder is missing', detail } });
    socket.receive({ type: 'error', id: u.id, error: { message: 'x', unknownMethod: true } });

    const failure = await failed.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(CallFailure);
    expect(failure).toMatchObject({ message: 'the folder is missing', detail, canceled: false });
    await expect(unknown).rejects.toThrow('The app core has no method NoService.Nothing');
  });

  it('cancels a pending call, also one aborted before the socket opened', async () => {
    const { transport, socket } = connect();
    const early = new AbortController();
    early.abort();
    const before = transport.call('SlowService', 'Wait', [], { signal: early.signal });
    const late = new AbortController();
    const after = transport.call('SlowService', 'Wait', [], { signal: late.signal });
    socket.open();
    await settle();
    const [b, a] = socket.sent.filter((m) => m.type === 'call');
    expect(socket.sent.filter((m) => m.type === 'cancel')).toEqual([{ type: 'cancel', id: b.id }]);

    late.abort();
    await settle();
    expect(socket.sent.at(-1)).toEqual({ type: 'cancel', id: a.id });

    for (const id of [b.id, a.id]) {
      socket.receive({ type: 'error', id, error: { message: 'call canceled', canceled: true } });
    }
    await expect(before).rejects.toMatchObject({ canceled: true, message: 'call canceled' });
    await expect(after).rejects.toMatchObject({ canceled: true });

    // Aborting after the answer sends nothing more.
    const done = new AbortController();
    const answered = transport.call('SlowService', 'Wait', [], { signal: done.signal });
    await settle();
    socket.receive({ type: 'result', id: socket.sent.at(-1)!.id, result: 1 });
    await answered;
    const count = socket.sent.length;
    done.abort();
    await settle();
    expect(socket.sent).toHaveLength(count);
  });

  it('hands events to their subscribers until they unsubscribe', () => {
    const { transport, socket } = connect();
    socket.open();
    const seen: unknown[] = [];
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    transport.on('settings:changed', () => {
      throw new Error('a broken handler');
    });
    const off = transport.on('settings:changed', (data) => seen.push(data));
    transport.on('proxy:exchanges', () => seen.push('other'));

    socket.receive({ type: 'event', name: 'settings:changed', data: { theme: 'dark' } });
    socket.receive({ type: 'event', name: 'workspace:closed' });
    off();
    socket.receive({ type: 'event', name: 'settings:changed', data: 2 });
    expect(seen).toEqual([{ theme: 'dark' }]);
    expect(errors).toHaveBeenCalledTimes(2);
    errors.mockRestore();
  });

  it('fails pending calls without a message when the core goes away', async () => {
    const { transport, socket } = connect();
    socket.open();
    const pending = transport.call('SettingsService', 'Get');
    await settle();
    socket.receive('not a message');
    socket.receive({ type: 'result', id: 'unknown', result: 1 });
    socket.drop();
    await expect(pending).rejects.toMatchObject({ message: '', canceled: false });
  });

  it('fails a call made after the socket closed at once', async () => {
    for (const opened of [true, false]) {
      const { transport, socket } = connect();
      if (opened) socket.open();
      socket.drop();
      const late = transport.call('SettingsService', 'Get');
      const outcome = await Promise.race([
        late.then(
          () => 'resolved',
          (e: unknown) => e,
        ),
        new Promise((resolve) => setTimeout(() => resolve('still pending'), 50)),
      ]);
      expect(outcome).toBeInstanceOf(CallFailure);
      expect(outcome).toMatchObject({ message: '', canceled: false });
      expect(socket.sent).toEqual([]);
    }
  });
});

describe('a lost connection', () => {
  // The probe asks for the page: no answer, then 200 (back), or 403 (a restarted core).
  async function lose(answers: (number | null)[]) {
    const asked: string[] = [];
    vi.stubGlobal(
      'fetch',
      vi.fn((url: string) => {
        asked.push(url);
        const status = answers.shift();
        return status ? Promise.resolve({ status }) : Promise.reject(new TypeError('refused'));
      }),
    );
    const back = vi.fn();
    const transport = new DesktopTransport('ws://127.0.0.1:1/bridge', { retryMs: 500, back });
    const first = FakeSocket.last!;
    first.open();
    const states: [boolean, boolean | undefined][] = [];
    transport.onConnection((connected, refused) => states.push([connected, refused]));
    first.drop();
    return { asked, back, first, states, transport };
  }

  it('tells its followers, then asks for the page until the core answers and hands over to the page', async () => {
    vi.useFakeTimers();
    try {
      const { asked, back, first, states, transport } = await lose([null, null, 200]);
      expect(states).toEqual([[false, false]]);
      // A follower that comes later hears it at once.
      const late: boolean[] = [];
      transport.onConnection((connected) => late.push(connected));
      expect(late).toEqual([false]);
      await vi.advanceTimersByTimeAsync(1000);
      expect(asked).toEqual(['http://127.0.0.1:1/', 'http://127.0.0.1:1/']);
      expect(back).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(500);
      expect(back).toHaveBeenCalledTimes(1);
      await vi.advanceTimersByTimeAsync(5000);
      expect(asked).toHaveLength(3);
      // No socket is tried meanwhile: the browser would hold back later ones after refusals.
      expect(FakeSocket.last).toBe(first);
    } finally {
      vi.useRealTimers();
    }
  });

  it('stops asking once the core refuses the page, and says it was restarted', async () => {
    vi.useFakeTimers();
    try {
      const { asked, back, states, transport } = await lose([null, 403]);
      await vi.advanceTimersByTimeAsync(1000);
      expect(states).toEqual([[false, false], [false, true]]);
      await vi.advanceTimersByTimeAsync(10_000);
      expect(asked).toHaveLength(2);
      expect(back).not.toHaveBeenCalled();
      const late: [boolean, boolean | undefined][] = [];
      transport.onConnection((connected, refused) => late.push([connected, refused]));
      expect(late).toEqual([[false, true]]);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the other members', () => {
  it('opens links through the core, refuses uploads and names its capabilities', async () => {
    const { transport, socket } = connect();
    socket.open();
    expect(transport.capabilities).toEqual({
      canRevealFile: true,
      canOpenFile: true,
      canSaveFile: true,
      canCreateFromTraffic: true,
    });
    const opened = transport.openUrl('https://example.test/');
    await settle();
    const [call] = socket.sent;
    expect(call).toMatchObject({ type: 'call', method: methodId('SystemService', 'OpenURL'), args: ['https://example.test/'] });
    socket.receive({ type: 'result', id: call!.id, result: null });
    await expect(opened).resolves.toBeUndefined();
    await expect(transport.upload()).rejects.toThrow('The desktop app opens files through the open dialog');
  });
});

describe('installation', () => {
  it('refuses access before the transport is installed and installs it once', async () => {
    vi.resetModules();
    const module = await import('../src/bridge/transport');
    expect(() => module.transport()).toThrow('The transport to the app core is not installed');
    const first = module.installTransport(new module.DesktopTransport('ws://127.0.0.1:1/bridge'));
    const second = module.installTransport(new module.DesktopTransport('ws://127.0.0.1:2/bridge'));
    expect(second).toBe(first);
    expect(module.transport()).toBe(first);
  });
});
