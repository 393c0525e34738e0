/**
 * "idle": not started, or stopped; "connecting": an attempt runs (token, socket, or waiting for
 * `auth.ok`); "online": the server answered `auth.ok`; "offline": lost, a reconnection is due.
 */
export type RealtimeStatus = 'idle' | 'connecting' | 'online' | 'offline';
