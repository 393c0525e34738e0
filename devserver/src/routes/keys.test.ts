import { deviceKeySchema, deviceKeysResponseSchema, messageSchema } from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { errorOf, useTestServer, type TestAccount } from '../testing/harness.js';

const KEY_A = 'A'.repeat(42) + 'E';
const KEY_B = 'b'.repeat(42) + 'Q';
const KEY_C = '-_' + 'c'.repeat(41);

describe('device keys', () => {
  const t = useTestServer();

  const account = (phone: string, username: string) => t.account(phone, username);

  async function scene() {
    const anna = await account('+79991110001', 'anna_k');
    const boris = await account('+79991110002', 'boris_k');
    const vera = await account('+79991110003', 'vera_k');
    const created = await t.control('POST', 'chats', {
      memberIds: [anna.id, boris.id],
      isE2ee: true,
    });
    const chatId = (created.body as { chat: { id: string } }).chat.id;
    return { anna, boris, vera, chatId };
  }

  const register = async (who: TestAccount, deviceId: string, publicKey: string) => {
    const answer = await t.request('PUT', '/v1/keys/device', {
      token: who.token,
      body: { deviceId, publicKey },
    });
    expect(answer.status).toBe(200);
    return deviceKeySchema.parse(answer.body);
  };

  const chatKeys = async (who: TestAccount, chatId: string) =>
    t.request('GET', `/v1/chats/${chatId}/devices/keys`, { token: who.token });

  it('answers the same key id when a device registers the same key again', async () => {
    const { anna } = await scene();
    const first = await register(anna, 'device-anna-1', KEY_A);
    expect(first).toMatchObject({ userId: anna.id, deviceId: 'device-anna-1', revoked: false });
    expect(await register(anna, 'device-anna-1', KEY_A)).toEqual(first);
  });

  it("lists every member's keys for the chat, a replaced key of a device as revoked", async () => {
    const { anna, boris, vera, chatId } = await scene();
    const old = await register(anna, 'device-anna-1', KEY_A);
    const replaced = await register(anna, 'device-anna-1', KEY_C);
    const laptop = await register(anna, 'device-anna-2', KEY_A);
    const borisKey = await register(boris, 'device-boris-1', KEY_B);
    await register(vera, 'device-vera-1', KEY_B);
    expect(replaced.id).not.toBe(old.id);

    const answer = await chatKeys(boris, chatId);
    expect(answer.status).toBe(200);
    const { devices } = deviceKeysResponseSchema.parse(answer.body);
    expect(devices.map((key) => [key.id, key.revoked])).toEqual([
      [old.id, true],
      [replaced.id, false],
      [laptop.id, false],
      [borisKey.id, false],
    ]);
    const forUser = await t.request('GET', `/v1/users/${boris.id}/devices/keys`, {
      token: anna.token,
    });
    expect(deviceKeysResponseSchema.parse(forUser.body).devices).toEqual([borisKey]);
  });

  it.each([
    ['a key with padding', { deviceId: 'device-anna-1', publicKey: `${'A'.repeat(43)}=` }],
    ['a key of another alphabet', { deviceId: 'device-anna-1', publicKey: `${'A'.repeat(42)}+` }],
    ['a short device id', { deviceId: 'short', publicKey: KEY_A }],
  ])('refuses %s', async (_, body) => {
    const { anna } = await scene();
    const answer = await t.request('PUT', '/v1/keys/device', { token: anna.token, body });
    expect(errorOf(answer)).toMatchObject({ status: 400, code: 'validation_failed' });
  });

  it('refuses the chat list to outsiders and for unknown chats or users', async () => {
    const { vera, chatId } = await scene();
    expect(errorOf(await chatKeys(vera, chatId))).toMatchObject({ status: 403, code: 'forbidden' });
    expect(errorOf(await chatKeys(vera, '0190d4c2-0000-7000-8000-000000000404'))).toMatchObject({
      status: 404,
      code: 'not_found',
    });
    const unknownUser = await t.request(
      'GET',
      '/v1/users/0190d4c2-0000-7000-8000-000000000404/devices/keys',
      { token: vera.token },
    );
    expect(errorOf(unknownUser)).toMatchObject({ status: 404, code: 'not_found' });
    const anonymous = await t.request('PUT', '/v1/keys/device', {
      body: { deviceId: 'device-x-01', publicKey: KEY_A },
    });
    expect(anonymous.status).toBe(401);
  });

  it('stores an encrypted message as its envelopes, with no body', async () => {
    const { anna, boris, chatId } = await scene();
    const annaKey = await register(anna, 'device-anna-1', KEY_A);
    const borisKey = await register(boris, 'device-boris-1', KEY_B);
    const envelopes = [borisKey, annaKey].map((key) => ({
      senderDeviceId: annaKey.id,
      recipientDeviceId: key.id,
      ciphertext: 'c2VhbGVk',
      nonce: 'bm9uY2U',
    }));
    const answer = await t.request('POST', `/v1/chats/${chatId}/messages`, {
      token: anna.token,
      body: { clientMsgId: '0190d4c2-0000-7000-8000-000000000001', envelopes },
    });
    expect(answer.status).toBe(200);
    expect(messageSchema.parse(answer.body)).toMatchObject({
      kind: 'encrypted',
      body: null,
      envelopes,
    });
  });

  it('lists a key the control API planted in a chat under its outsider holder, in that chat only', async () => {
    const { anna, boris, vera, chatId } = await scene();
    await register(anna, 'anna-phone', KEY_A);
    const planted = await t.control('POST', `chats/${chatId}/device-keys`, {
      userId: vera.id,
      publicKey: KEY_C,
    });
    expect(planted.status).toBe(200);
    const other = await t.control('POST', 'chats', {
      memberIds: [anna.id, boris.id],
      isE2ee: true,
    });
    const otherId = (other.body as { chat: { id: string } }).chat.id;

    const listed = async (chat: string) =>
      deviceKeysResponseSchema
        .parse((await chatKeys(anna, chat)).body)
        .devices.map((key) => [key.userId, key.publicKey]);
    expect(await listed(chatId)).toEqual([
      [anna.id, KEY_A],
      [vera.id, KEY_C],
    ]);
    expect(await listed(otherId)).toEqual([[anna.id, KEY_A]]);
    const unknown = await t.control('POST', `chats/${chatId}/device-keys`, {
      userId: '0191f3a2-7c1e-7a10-8b2c-000000000404',
      publicKey: KEY_B,
    });
    expect(unknown.status).toBe(404);
  });
});
