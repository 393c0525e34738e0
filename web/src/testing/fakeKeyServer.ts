// The key server as the encryption service uses it: a device registers its key under the id
// given for it, and every chat lists all the keys registered so far.
import type { DeviceKey } from '@kelo/shared';
import type { E2eeDeps } from '../lib/e2ee';

/** The record a server keeps for a registered device key. */
export function registeredKey(
  id: string,
  userId: string,
  body: { deviceId: string; publicKey: string },
): DeviceKey {
  return {
    id,
    userId,
    deviceId: body.deviceId,
    publicKey: body.publicKey,
    createdAt: '2026-01-15T09:00:00.000Z',
    revoked: false,
  };
}

export class FakeKeyServer {
  readonly keys: DeviceKey[] = [];

  /** The calls of one device of `userId`, whose key gets `id`. */
  api(userId: string, id: string): E2eeDeps['api'] {
    return {
      keys: {
        register: (body) => {
          const key = registeredKey(id, userId, body);
          this.keys.push(key);
          return Promise.resolve(key);
        },
        forChat: () => Promise.resolve({ devices: this.keys.map((key) => ({ ...key })) }),
      },
    };
  }
}
