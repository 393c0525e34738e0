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

  /** Key ids a test has the server list for a chat whoever holds them (a dishonest server). */
  private readonly planted = new Map<string, string[]>();

  /** Every key of these users, revoked ones included, oldest first. */
  ofUsers(userIds: readonly string[]): DeviceKey[] {
    return this.keys.filter((key) => userIds.includes(key.userId)).map((key) => ({ ...key }));
  }

  /** The chat's list: its members' keys, then the keys planted in it. */
  ofChat(chatId: string, memberIds: readonly string[]): DeviceKey[] {
    const planted = this.planted.get(chatId) ?? [];
    return this.keys
      .filter((key) => memberIds.includes(key.userId))
      .concat(
        this.keys.filter((key) => planted.includes(key.id) && !memberIds.includes(key.userId)),
      )
      .map((key) => ({ ...key }));
  }

  /** Makes the chat's list name this key from now on. */
  plant(chatId: string, keyId: string): void {
    this.planted.set(chatId, [...(this.planted.get(chatId) ?? []), keyId]);
  }

  clear(): void {
    this.keys.length = 0;
    this.planted.clear();
  }
}
