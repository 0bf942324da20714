// A transport for page tests: commands answered by handlers the test gives, events delivered as native
// code would (to every window, or to this window's label), every call recorded.
import { commandArguments, ListenerRegistry, type EventCallback, type EventScope, type Transport, type UnlistenFn } from './transport';

export type FakeCommand = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export class FakeTransport implements Transport {
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  readonly emitted: { event: string; payload: unknown; target?: string }[] = [];
  private readonly listeners = new ListenerRegistry();

  constructor(
    private readonly commands: Record<string, FakeCommand> = {},
    readonly label = 'main',
  ) {}

  async invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> {
    const clean = commandArguments(args);
    this.calls.push({ command, args: clean });
    const handler = this.commands[command];
    if (!handler) throw `Command ${command} not found`;
    try {
      return (await handler(clean)) as T;
    } catch (e) {
      throw typeof e === 'string' ? e : e instanceof Error ? e.message : String(e);
    }
  }

  async listen<T = unknown>(event: string, callback: EventCallback<T>, scope: EventScope = 'any'): Promise<UnlistenFn> {
    const id = this.listeners.add(event, callback as EventCallback, scope);
    return () => this.listeners.remove(id);
  }

  async emit(event: string, payload?: unknown, target?: string): Promise<void> {
    this.emitted.push(target === undefined ? { event, payload } : { event, payload, target });
    // Pages hear their own broadcasts and what is sent to their own label, as with native code.
    if (target === undefined) this.fire(event, payload ?? null);
    else if (target === this.label) this.fire(event, payload ?? null, target);
  }

  // Native code sending an event: to every window (no target) or to one label.
  fire(event: string, payload: unknown, target?: string): void {
    if (target !== undefined && target !== this.label) return;
    this.listeners.deliver({ event, target: target ?? null, payload });
  }

  listenerCount(): number {
    return this.listeners.count();
  }
}
