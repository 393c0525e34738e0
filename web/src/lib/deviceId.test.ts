// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import type { Platform } from '../platform';
import { DEVICE_ID_KEY, deviceId, deviceInfo } from './deviceId';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

beforeEach(() => {
  localStorage.clear();
});

describe('deviceId', () => {
  it.each([
    { name: 'absent', stored: undefined },
    { name: 'empty', stored: '' },
  ])('when $name, a random UUID is made, stored and kept', ({ stored }) => {
    if (stored !== undefined) localStorage.setItem(DEVICE_ID_KEY, stored);
    const made = deviceId();
    expect(made).toMatch(UUID_V4);
    expect(localStorage.getItem(DEVICE_ID_KEY)).toBe(made);
    expect(deviceId()).toBe(made);
  });

  it('a stored id is used as it is', () => {
    localStorage.setItem(DEVICE_ID_KEY, 'installed-before');
    expect(deviceId()).toBe('installed-before');
  });
});

describe('deviceInfo', () => {
  it('describes this device, the name cut to 128 characters', async () => {
    localStorage.setItem(DEVICE_ID_KEY, 'device-0001');
    const source = {
      os: 'linux',
      deviceName: () => Promise.resolve('n'.repeat(200)),
    } as Partial<Platform> as Platform;
    await expect(deviceInfo(source)).resolves.toEqual({
      deviceId: 'device-0001',
      deviceName: 'n'.repeat(128),
      os: 'linux',
      appVersion: '0.3.0',
    });
  });
});
