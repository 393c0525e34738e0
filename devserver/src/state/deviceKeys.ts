import type { DeviceKey } from '@kelo/shared';

import { isoTime } from '../clock.js';

/**
 * Registered device public keys. A device (user and device id) has one active key: registering
 * the same key again answers the same record, a new key revokes the device's older one.
 */
export class DeviceKeyStore {
  private readonly keys: DeviceKey[] = [];

  register(
    fields: Pick<DeviceKey, 'userId' | 'deviceId' | 'publicKey'>,
    newId: () => string,
    now: number,
  ): DeviceKey {
    const ofDevice = (key: DeviceKey) =>
      key.userId === fields.userId && key.deviceId === fields.deviceId && !key.revoked;
    const same = this.keys.find((key) => ofDevice(key) && key.publicKey === fields.publicKey);
    if (same) return same;
    for (const key of this.keys) if (ofDevice(key)) key.revoked = true;
    const key: DeviceKey = { ...fields, id: newId(), createdAt: isoTime(now), revoked: false };
    this.keys.push(key);
    return key;
  }

  /** Every key of these users, revoked ones included, oldest first. */
  ofUsers(userIds: readonly string[]): DeviceKey[] {
    return this.keys.filter((key) => userIds.includes(key.userId)).map((key) => ({ ...key }));
  }

  clear(): void {
    this.keys.length = 0;
  }
}
