export { backoffDelay } from './backoff';
export type { RandomSource } from './backoff';
export { ACK_TIMEOUT_MS, HANDSHAKE_TIMEOUT_MS, RealtimeClient } from './client';
export type { RealtimeOptions } from './client';
export type { RealtimeStatus } from './status';
export { createRealtimeStore, TYPING_TTL_MS, useRealtime, useTyping } from './store';
export type { RealtimeState, TypingMap } from './store';
export type { OnlineSignal, Timers } from './timers';
