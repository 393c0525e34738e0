/** Sealing cannot be done on this device or in this chat; the message is one of two fixed texts. */
export class E2eeUnavailableError extends Error {
  override readonly name = 'E2eeUnavailableError';
}
