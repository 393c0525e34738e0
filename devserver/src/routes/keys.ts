import {
  deviceKeySchema,
  deviceKeysResponseSchema,
  registerDeviceKeyBodySchema,
} from '@kelo/shared';

import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';

/**
 * Device public keys for end-to-end encryption. The server only hands keys around; it never
 * sees a private key or an encrypted message's text.
 */
export function keyRoutes(dev: DevContext): Route[] {
  const { deviceKeys, chats, users } = dev.state;

  return [
    defineRoute({
      method: 'PUT',
      path: '/v1/keys/device',
      auth: true,
      body: registerDeviceKeyBodySchema,
      answer: deviceKeySchema,
      handle: ({ auth, body }) =>
        deviceKeys.register({ userId: auth.user.id, ...body }, dev.newId, dev.clock.now()),
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/chats/{chatId}/devices/keys',
      auth: true,
      answer: deviceKeysResponseSchema,
      handle: ({ auth, params }) => {
        const chat = chats.get(params.chatId ?? '');
        if (!chat) throw notFound('no chat with this id');
        if (!chat.memberIds.includes(auth.user.id)) {
          throw new HttpError(403, 'forbidden', 'you are not a member of this chat');
        }
        return { devices: deviceKeys.ofChat(chat.id, chat.memberIds) };
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/users/{userId}/devices/keys',
      auth: true,
      answer: deviceKeysResponseSchema,
      handle: ({ params }) => {
        const userId = params.userId ?? '';
        if (!users.get(userId)) throw notFound('no user with this id');
        return { devices: deviceKeys.ofUsers([userId]) };
      },
    }),
  ];
}
