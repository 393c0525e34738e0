// The one handle on libsodium. Its WebAssembly is compiled once per page; every primitive waits
// for `cryptoReady` before it is first used.
import sodium from 'libsodium-wrappers';

export type Sodium = typeof sodium;

let readiness: Promise<void> | null = null;

/** Completes when libsodium is initialised; a failed start is tried again on the next call. */
export function cryptoReady(): Promise<void> {
  readiness ??= sodium.ready.catch((failure: unknown) => {
    readiness = null;
    throw failure;
  });
  return readiness;
}

export { sodium };
