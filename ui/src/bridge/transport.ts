// The page side of the native bridge: invoke a named command with one argument object, subscribe to
// named events in two scopes, emit events, and the current-window operations. Every wrapper goes
// through the one transport installed for the page; tests install a fake one.
import type { EventName, EventPayload } from './commands';
import { logger } from '../lib/logger';

export type EventScope = 'any' | 'window';

export interface EventMessage<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventCallback<T = unknown> = (message: EventMessage<T>) => void;
export type UnlistenFn = () => void;

// What native code hands the page for every event: the target label, or null for a broadcast.
export interface DeliveredEvent {
  event: string;
  target: string | null;
  payload: unknown;
}

export interface Transport {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, callback: EventCallback<T>, scope?: EventScope): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown, target?: string): Promise<void>;
}

// The message channel the desktop shell gives a page: one posted text in, one reply envelope out.
export interface NativeChannel {
  postMessage(message: string): Promise<unknown>;
}

interface ReplyEnvelope {
  ok: boolean;
  value?: unknown;
  error?: unknown;
}

// Turns whatever the channel rejected with into the plain error text the pages expect.
function errorText(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

// Removes undefined members (they mean "absent" to native code); null stays null.
export function commandArguments(args: Record<string, unknown> | undefined): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  if (!args) return out;
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

// Listener registry shared by the native and the fake transport: scope "any" receives broadcasts and
// events for this window's label; scope "window" only the latter. Native code sends a page only the
// events of its own label, so a targeted event that arrives is always this window's.
export class ListenerRegistry {
  private next = 1;
  private readonly listeners = new Map<number, { event: string; scope: EventScope; callback: EventCallback }>();

  add(event: string, callback: EventCallback, scope: EventScope): number {
    const id = this.next++;
    this.listeners.set(id, { event, scope, callback });
    return id;
  }

  remove(id: number): void {
    this.listeners.delete(id);
  }

  count(): number {
    return this.listeners.size;
  }

  deliver(message: DeliveredEvent): void {
    for (const [id, l] of [...this.listeners]) {
      if (l.event !== message.event) continue;
      if (l.scope === 'window' && message.target === null) continue;
      try {
        l.callback({ event: message.event, id, payload: message.payload });
      } catch (e) {
        logger.error('❌ event listener failed', { event: message.event, error: e });
      }
    }
  }
}

export class ChannelTransport implements Transport {
  readonly listeners = new ListenerRegistry();

  constructor(private readonly channel: NativeChannel) {}

  async invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
    let reply: unknown;
    try {
      reply = await this.channel.postMessage(JSON.stringify({ kind: 'invoke', cmd: command, args: commandArguments(args) }));
    } catch (e) {
      throw errorText(e);
    }
    const envelope = (typeof reply === 'string' ? JSON.parse(reply) : reply) as ReplyEnvelope | null;
    if (!envelope || typeof envelope.ok !== 'boolean') throw 'the native side sent no answer';
    if (!envelope.ok) throw errorText(envelope.error);
    return envelope.value as T;
  }

  async listen<T = unknown>(event: string, callback: EventCallback<T>, scope: EventScope = 'any'): Promise<UnlistenFn> {
    const id = this.listeners.add(event, callback as EventCallback, scope);
    return () => this.listeners.remove(id);
  }

  async emit(event: string, payload?: unknown, target?: string): Promise<void> {
    await this.invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload, target });
  }

  deliver(message: DeliveredEvent): void {
    this.listeners.deliver(message);
  }
}

// The page's transport; `installTransport` replaces it (tests).
let current: Transport | null = null;

export function installTransport(transport: Transport): void {
  current = transport;
}

export function transport(): Transport {
  if (!current) throw new Error('no native bridge is installed in this page');
  return current;
}

interface BridgeGlobal {
  webkit?: { messageHandlers?: Record<string, NativeChannel | undefined> };
  __vrix_bridge__?: { deliver(message: DeliveredEvent): void; transport: Transport };
}

// Installs the transport over the desktop shell's message handler "vrix" and the hook through which
// native code delivers events. Without the shell (a plain browser) calls reject with a clear text.
export function installNativeTransport(scope: BridgeGlobal = globalThis as unknown as BridgeGlobal): ChannelTransport {
  const handler = scope.webkit?.messageHandlers?.['vrix'];
  const channel: NativeChannel = handler
    ? { postMessage: (m) => handler.postMessage(m) }
    : { postMessage: () => Promise.reject('the desktop shell is not available') };
  const t = new ChannelTransport(channel);
  Object.defineProperty(scope, '__vrix_bridge__', {
    value: Object.freeze({ deliver: (m: DeliveredEvent) => t.deliver(m), transport: t }),
    configurable: true,
    enumerable: false,
    writable: false,
  });
  installTransport(t);
  return t;
}

// The shell operations of the page interface.
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
  return transport().invoke<T>(command, args);
}

// Events by the names of commands.ts only, each with the payload it declares; the transport itself
// carries any name. An event without a payload is emitted with none.
export type EmitPayload<E extends EventName> = EventPayload[E] extends null ? [payload?: null] : [payload: EventPayload[E]];

export function listen<E extends EventName>(event: E, callback: EventCallback<EventPayload[E]>): Promise<UnlistenFn> {
  return transport().listen(event, callback, 'any');
}

export function emit<E extends EventName>(event: E, ...payload: EmitPayload<E>): Promise<void> {
  return transport().emit(event, payload[0]);
}

export function emitTo<E extends EventName>(label: string, event: E, ...payload: EmitPayload<E>): Promise<void> {
  return transport().emit(event, payload[0], label);
}
