// The three forms of a wrapper subscription: the payload, nothing (events without one), or one member
// of the payload. Listeners hear broadcasts and events sent to this window's label. Only the event
// names of commands.ts are accepted, and each hands its listener the payload type commands.ts
// declares for it (no other can be asked for).
import type { EventName, EventPayload } from '../commands';
import { listen, type UnlistenFn } from '../transport';

export function onPayload<E extends EventName>(event: E, callback: (payload: EventPayload[E]) => void): Promise<UnlistenFn> {
  return listen(event, (message) => callback(message.payload));
}

export function onSignal(event: EventName, callback: () => void): Promise<UnlistenFn> {
  return listen(event, () => callback());
}

// The events whose payload is a record (an object, not a list), and the members of each.
type RecordEvent = {
  [E in EventName]: EventPayload[E] extends readonly unknown[] ? never : EventPayload[E] extends object ? E : never;
}[EventName];

export function onMember<E extends RecordEvent, K extends keyof EventPayload[E] & string>(
  event: E,
  member: K,
  callback: (value: EventPayload[E][K]) => void,
): Promise<UnlistenFn> {
  // A payload missing on the wire hands the callback undefined rather than throwing in the listener.
  return listen(event, (message) => callback((message.payload as Partial<EventPayload[E]> | null)?.[member] as EventPayload[E][K]));
}
