// The installation's identity: a random id kept across sign-outs, and the description of this
// device sent with every sign-in.
import type { DeviceInfo } from '@kelo/shared';
import { platform, type Platform } from '../platform';
import { APP_VERSION } from './serverAddress';

export const DEVICE_ID_KEY = 'kelo.deviceId';
const DEVICE_NAME_MAX = 128;

export function deviceId(): string {
  const stored = localStorage.getItem(DEVICE_ID_KEY);
  if (stored) return stored;
  const made = crypto.randomUUID();
  localStorage.setItem(DEVICE_ID_KEY, made);
  return made;
}

export async function deviceInfo(source: Platform = platform()): Promise<DeviceInfo> {
  return {
    deviceId: deviceId(),
    deviceName: (await source.deviceName()).slice(0, DEVICE_NAME_MAX),
    os: source.os,
    appVersion: APP_VERSION,
  };
}
