import { messageSchema } from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { uuidV7Time } from '../ids.js';
import { errorOf, useTestServer, type TestAccount } from '../testing/harness.js';
import { toggledReactions } from './messageChanges.js';

const ENVELOPE = {
  recipientDeviceId: '0190d4c2-0000-7000-8000-00000000000a',
  senderDeviceId: '0190d4c2-0000-7000-8000-00000000000b',
  ciphertext: 'c2VhbGVk',
  nonce: 'bm9uY2U=',
};

const THUMBS = '👍';
const THUMBS_SEGMENT = '%F0%9F%91%8D';

describe('changing stored messages', () => {
  const t = useTestServer();

  interface Scene {
    owner: TestAccount;
    admin: TestAccount;
    member: TestAccount;
    outsider: TestAccount;
  }

  async function people(): Promise<Scene> {
    return {
      owner: await t.account('+79991110001', 'owner_k'),
      admin: await t.account('+79991110002', 'admin_k'),
      member: await t.account('+79991110003', 'member_k'),
      outsider: await t.account('+79991110004', 'outsider_k'),
    };
  }

  async function chatOf(scene: Scene, fields: Record<string, unknown> = {}): Promise<string> {
    const created = await t.control('POST', 'chats', {
      memberIds: [scene.owner.id, scene.admin.id, scene.member.id],
      adminIds: [scene.admin.id],
      ...fields,
    });
    return (created.body as { chat: { id: string } }).chat.id;
  }

  /** Seeds one message per sender, oldest first, and answers their ids. */
  async function seed(chatId: string, items: Record<string, unknown>[]): Promise<string[]> {
    const answer = await t.control('POST', `chats/${chatId}/history`, { messages: items });
    expect(answer.status).toBe(200);
    return (answer.body as { messages: { id: string }[] }).messages.map((m) => m.id);
  }

  const at = (minute: number) => `2026-01-15T08:${String(minute).padStart(2, '0')}:00.000Z`;

  const storedMessage = async (chatId: string, id: string) => {
    const state = (await t.control('GET', `chats/${chatId}`)).body as {
      messages: { id: string }[];
    };
    return messageSchema.parse(state.messages.find((m) => m.id === id));
  };

  describe('editing', () => {
    it.each([
      ['the sender in a group', 'group', 'member', 'member', 200],
      ['another member in a group', 'group', 'member', 'owner', 403],
      ['a channel admin editing the owner’s post', 'channel', 'owner', 'admin', 200],
      ['a channel subscriber', 'channel', 'owner', 'member', 403],
      ['an outsider', 'group', 'member', 'outsider', 403],
    ] as const)('%s', async (_name, type, sender, editor, status) => {
      const scene = await people();
      const chatId = await chatOf(scene, { type });
      const [id] = await seed(chatId, [
        { createdAt: at(1), senderId: scene[sender].id, body: 'first' },
      ]);
      const answer = await t.request('PATCH', `/v1/messages/${id}`, {
        token: scene[editor].token,
        body: { body: 'second' },
      });
      expect(answer.status).toBe(status);
      const stored = await storedMessage(chatId, id ?? '');
      expect(stored.body).toBe(status === 200 ? 'second' : 'first');
      expect(stored.editedAt !== null).toBe(status === 200);
    });

    it('tells every member of the new text and keeps no body for an end-to-end edit', async () => {
      const scene = await people();
      const plainId = await chatOf(scene);
      const sealedId = await chatOf(scene, { isE2ee: true });
      const [plain] = await seed(plainId, [
        { createdAt: at(1), senderId: scene.owner.id, body: 'a' },
      ]);
      const [sealed] = await seed(sealedId, [
        { createdAt: at(1), senderId: scene.owner.id, kind: 'encrypted' },
      ]);
      const peer = await t.authedSocket(scene.member.token);

      const edit = (id: string | undefined, body: unknown) =>
        t.request('PATCH', `/v1/messages/${id}`, { token: scene.owner.token, body });
      const edited = await edit(plain, { body: 'b' });
      expect(await peer.next()).toEqual({ type: 'message.updated', message: edited.body });

      expect(errorOf(await edit(sealed, { body: 'clear' }))).toMatchObject({ status: 400 });
      expect(errorOf(await edit(plain, { envelopes: [ENVELOPE] }))).toMatchObject({ status: 400 });
      const sealedEdit = await edit(sealed, { envelopes: [ENVELOPE] });
      expect(sealedEdit.status).toBe(200);
      expect(messageSchema.parse(sealedEdit.body)).toMatchObject({
        body: null,
        envelopes: [ENVELOPE],
      });
      expect(await peer.next()).toMatchObject({ type: 'message.updated' });
      peer.close();
    });
  });

  describe('deleting', () => {
    it.each([
      ['the sender', 'group', 'member', 'member', 204],
      ['a group admin', 'group', 'member', 'admin', 204],
      ['another member of a group', 'group', 'owner', 'member', 403],
      ['the other side of a direct chat', 'direct', 'owner', 'admin', 403],
      ['a channel admin', 'channel', 'owner', 'admin', 204],
      ['a channel subscriber', 'channel', 'owner', 'member', 403],
    ] as const)('%s', async (_name, type, sender, remover, status) => {
      const scene = await people();
      const members = type === 'direct' ? { memberIds: [scene.owner.id, scene.admin.id] } : {};
      const chatId = await chatOf(scene, { type, ...members });
      const [id] = await seed(chatId, [
        {
          createdAt: at(1),
          senderId: scene[sender].id,
          body: 'gone',
          reactions: [{ emoji: THUMBS, userIds: [scene.owner.id] }],
        },
      ]);
      const answer = await t.request('DELETE', `/v1/messages/${id}`, {
        token: scene[remover].token,
      });
      expect(answer.status).toBe(status);
      const stored = await storedMessage(chatId, id ?? '');
      expect(stored.deletedAt !== null).toBe(status === 204);
      expect(stored.body).toBe(status === 204 ? null : 'gone');
      expect(stored.reactions.length === 0).toBe(status === 204);
    });

    it('tells the members, and a quote of the message reads deleted from then on', async () => {
      const scene = await people();
      const chatId = await chatOf(scene);
      const [quoted, answer] = await seed(chatId, [
        { createdAt: at(1), senderId: scene.owner.id, body: 'quoted' },
        { createdAt: at(2), senderId: scene.member.id, body: 'answer', replyTo: 0 },
      ]);
      const peer = await t.authedSocket(scene.member.token);
      const removed = await t.request('DELETE', `/v1/messages/${quoted}`, {
        token: scene.owner.token,
      });
      expect(removed.status).toBe(204);
      expect(await peer.next()).toEqual({ type: 'message.deleted', chatId, messageId: quoted });
      expect((await storedMessage(chatId, answer ?? '')).replyTo).toMatchObject({
        id: quoted,
        body: null,
        deleted: true,
      });
      // A deleted message is gone for every further change.
      const again = await t.request('PATCH', `/v1/messages/${quoted}`, {
        token: scene.owner.token,
        body: { body: 'back' },
      });
      expect(errorOf(again)).toMatchObject({ status: 404, code: 'not_found' });
      peer.close();
    });
  });

  describe('reactions', () => {
    it('adds and takes away the user’s emoji through one percent-encoded segment', async () => {
      const scene = await people();
      const chatId = await chatOf(scene);
      const [id] = await seed(chatId, [
        {
          createdAt: at(1),
          senderId: scene.owner.id,
          body: 'x',
          reactions: [{ emoji: THUMBS, userIds: [scene.admin.id] }],
        },
      ]);
      const peer = await t.authedSocket(scene.admin.token);
      const path = `/v1/messages/${id}/reactions/${THUMBS_SEGMENT}`;

      const added = await t.request('PUT', path, { token: scene.member.token });
      const both = [{ emoji: THUMBS, userIds: [scene.admin.id, scene.member.id] }];
      expect(added.body).toEqual({ reactions: both });
      expect(await peer.next()).toEqual({
        type: 'reaction.updated',
        chatId,
        messageId: id,
        reactions: both,
      });
      // Adding twice changes nothing.
      expect((await t.request('PUT', path, { token: scene.member.token })).body).toEqual({
        reactions: both,
      });
      const removed = await t.request('DELETE', path, { token: scene.member.token });
      expect(removed.body).toEqual({ reactions: [{ emoji: THUMBS, userIds: [scene.admin.id] }] });
      peer.close();
    });

    it.each([
      ['a text that is no emoji', 'abc', {}, 400],
      ['a chat with reactions off', THUMBS_SEGMENT, { reactionsEnabled: false }, 403],
    ])('refuses %s', async (_name, segment, fields, status) => {
      const scene = await people();
      const chatId = await chatOf(scene, fields);
      const [id] = await seed(chatId, [{ createdAt: at(1), senderId: scene.owner.id, body: 'x' }]);
      const answer = await t.request('PUT', `/v1/messages/${id}/reactions/${segment}`, {
        token: scene.member.token,
      });
      expect(answer.status).toBe(status);
    });

    it.each([
      [
        'adds a first emoji at the end',
        [{ emoji: '🔥', userIds: ['a'] }],
        THUMBS,
        'b',
        true,
        [
          { emoji: '🔥', userIds: ['a'] },
          { emoji: THUMBS, userIds: ['b'] },
        ],
      ],
      ['drops an emoji nobody keeps', [{ emoji: THUMBS, userIds: ['b'] }], THUMBS, 'b', false, []],
      [
        'removing an absent one changes nothing',
        [{ emoji: THUMBS, userIds: ['a'] }],
        THUMBS,
        'b',
        false,
        [{ emoji: THUMBS, userIds: ['a'] }],
      ],
    ])('%s', (_name, before, emoji, user, on, after) => {
      expect(toggledReactions(before, emoji, user, on)).toEqual(after);
    });
  });

  describe('forwarding', () => {
    it('copies the message into the targets in their order and tells their members', async () => {
      const scene = await people();
      const source = await chatOf(scene);
      const first = await chatOf(scene, { title: 'First' });
      const second = await chatOf(scene, { title: 'Second' });
      const [id] = await seed(source, [{ createdAt: at(1), senderId: scene.owner.id, body: 'fw' }]);
      const peer = await t.authedSocket(scene.admin.token);

      const answer = await t.request('POST', '/v1/messages/forward', {
        token: scene.member.token,
        body: { messageIds: [id], toChatIds: [second, first] },
      });
      expect(answer.status).toBe(200);
      const items = (answer.body as { items: unknown[] }).items.map((m) => messageSchema.parse(m));
      expect(items.map((m) => [m.chatId, m.senderId, m.body, m.forwardedFrom])).toEqual(
        [second, first].map((chatId) => [
          chatId,
          scene.member.id,
          'fw',
          { messageId: id, senderId: scene.owner.id },
        ]),
      );
      for (const item of items) {
        expect(await peer.next()).toEqual({ type: 'message.new', message: item });
      }
      peer.close();
    });

    it.each([
      ['an end-to-end message', { isE2ee: true }, {}],
      ['an end-to-end target', {}, { isE2ee: true }],
    ])('refuses %s', async (_name, sourceFields, targetFields) => {
      const scene = await people();
      const source = await chatOf(scene, sourceFields);
      const target = await chatOf(scene, targetFields);
      const kind = 'isE2ee' in sourceFields ? 'encrypted' : 'text';
      const [id] = await seed(source, [
        { createdAt: at(1), senderId: scene.owner.id, kind, body: kind === 'text' ? 'x' : null },
      ]);
      const answer = await t.request('POST', '/v1/messages/forward', {
        token: scene.owner.token,
        body: { messageIds: [id], toChatIds: [target] },
      });
      expect(errorOf(answer)).toMatchObject({ status: 403, code: 'forbidden' });
      const state = (await t.control('GET', `chats/${target}`)).body as { messages: unknown[] };
      expect(state.messages).toEqual([]);
    });
  });

  describe('seeding a history', () => {
    it('makes ids from the times, so the history pages by time, with kinds, quotes and deletions', async () => {
      const scene = await people();
      const chatId = await chatOf(scene, { signMessages: true });
      const times = [at(1), at(1), '2026-01-15T08:05:59.999Z', at(30)];
      const ids = await seed(chatId, [
        { createdAt: times[0], senderId: scene.owner.id, body: 'one' },
        {
          createdAt: times[1],
          senderId: scene.admin.id,
          system: { action: 'member_joined', userId: scene.admin.id },
        },
        { createdAt: times[2], senderId: null, body: 'two', replyTo: 0, deleted: true },
        { createdAt: times[3], senderId: scene.member.id, body: 'three', replyTo: 0 },
      ]);
      expect(ids.map(uuidV7Time)).toEqual(times.map((time) => Date.parse(time ?? '')));
      expect([...ids].sort()).toEqual(ids);

      const page = await t.request('GET', `/v1/chats/${chatId}/messages?limit=2`, {
        token: scene.member.token,
      });
      const items = (page.body as { items: unknown[] }).items.map((m) => messageSchema.parse(m));
      expect(items.map((m) => [m.id, m.kind, m.body, m.deletedAt !== null, m.replyTo?.id])).toEqual(
        [
          [ids[3], 'text', 'three', false, ids[0]],
          [ids[2], 'text', null, true, ids[0]],
        ],
      );
      const details = await t.request('GET', `/v1/chats/${chatId}`, { token: scene.member.token });
      expect(details.body).toMatchObject({ signMessages: true, reactionsEnabled: true });
    });

    it.each([
      [
        'messages out of time order',
        (s: Scene) => [
          { createdAt: at(2), senderId: s.owner.id, body: 'b' },
          { createdAt: at(1), senderId: s.owner.id, body: 'a' },
        ],
        400,
      ],
      [
        'a sender outside the chat',
        (s: Scene) => [{ createdAt: at(1), senderId: s.outsider.id, body: 'a' }],
        404,
      ],
      [
        'a quote of a later message',
        (s: Scene) => [{ createdAt: at(1), senderId: s.owner.id, body: 'a', replyTo: 0 }],
        400,
      ],
    ])('refuses %s and stores nothing', async (_name, items, status) => {
      const scene = await people();
      const chatId = await chatOf(scene);
      const answer = await t.control('POST', `chats/${chatId}/history`, {
        messages: items(scene),
      });
      expect(answer.status).toBe(status);
      const state = (await t.control('GET', `chats/${chatId}`)).body as { messages: unknown[] };
      expect(state.messages).toEqual([]);
    });
  });
});
