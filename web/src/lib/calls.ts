// The call engine's face towards the client core. The call engine fills it in; until then call
// events change nothing and there is no call state to refresh or reset.
import type { ServerEventOf } from '@kelo/shared';

export type CallEvent =
  | ServerEventOf<'call.ring'>
  | ServerEventOf<'call.updated'>
  | ServerEventOf<'call.declined'>
  | ServerEventOf<'call.ended'>;

export function handleCallEvent(_event: CallEvent): void {}

/** Called each time the realtime connection comes online; never rejects. */
export function refreshCalls(): Promise<void> {
  return Promise.resolve();
}

/** Local sign-out: leaves any call and forgets call state. */
export function resetCalls(): Promise<void> {
  return Promise.resolve();
}
