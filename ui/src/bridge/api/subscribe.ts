// The three forms of a wrapper subscription: the payload, nothing (events without one), or one member
// of the payload. Listeners hear broadcasts and events sent to this window's label. Only the event
// names of commands.ts are accepted, and an event whose payload a native record describes hands its
// listener that record's type (no other can be asked for).
import type { EventName, EventPayload } from '../commands';
import { listen, type UnlistenFn } from '../transport';

export function onPayload<E extends keyof EventPayload>(event: E, callback: (payload: EventPayload[E]) => void): Promise<UnlistenFn>;
export function onPayload<T>(event: Exclude<EventName, keyof EventPayload>, callback: (payload: T) => void): Promise<UnlistenFn>;
export function onPayload<T>(event: EventName, callback: (payload: T) => void): Promise<UnlistenFn> {
  return listen<T>(event, (message) => callback(message.payload));
}

export function onSignal(event: EventName, callback: () => void): Promise<UnlistenFn> {
  return listen(event, () => callback());
}

export function onMember<T>(event: EventName, member: string, callback: (value: T) => void): Promise<UnlistenFn> {
  return listen<Record<string, unknown> | null>(event, (message) => callback(message.payload?.[member] as T));
}
