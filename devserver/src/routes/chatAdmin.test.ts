import type { ChatDetails, ChatPreview, ChatSummary } from '@kelo/shared';
import { chatDetailsSchema, chatListResponseSchema } from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { errorOf, useTestServer, type TestAccount } from '../testing/harness.js';

describe('managing groups and channels', () => {
  const t = useTestServer();

  /** owner, admin, member and an outsider; the chat made through the control API. */
  async function cast(type: 'group' | 'channel', extra: Record<string, unknown> = {}) {
    const owner = await t.account('+79991110001', 'owner_k');
    const admin = await t.account('+79991110002', 'admin_k');
    const member = await t.account('+79991110003', 'member_k');
    const outsider = await t.account('+79991110004', 'outsider_k');
    const created = await t.control('POST', 'chats', {
      type,
      title: 'Team',
      memberIds: [owner.id, admin.id, member.id],
      adminIds: [admin.id],
      ...extra,
    });
    const chatId = (created.body as { chat: { id: string } }).chat.id;
    return { owner, admin, member, outsider, chatId };
  }

  const details = async (who: TestAccount, chatId: string) => {
    const answer = await t.request('GET', `/v1/chats/${chatId}`, { token: who.token });
    return answer.status === 200 ? chatDetailsSchema.parse(answer.body) : answer.status;
  };
  const listIds = async (who: TestAccount) =>
    chatListResponseSchema
      .parse((await t.request('GET', '/v1/chats', { token: who.token })).body)
      .chats.map((chat) => chat.id);
  const call = (who: TestAccount, method: string, path: string, body?: unknown) =>
    t.request(method, path, { token: who.token, ...(body === undefined ? {} : { body }) });

  it('lists only the managers to a channel’s subscribers and the invitation only to managers', async () => {
    const { owner, admin, member, chatId } = await cast('channel');
    const seen = async (who: TestAccount) => {
      const chat = (await details(who, chatId)) as ChatDetails;
      return { members: chat.members.map((m) => m.role), invite: chat.inviteLink !== null };
    };
    expect(await seen(owner)).toEqual({ members: ['owner', 'admin', 'member'], invite: true });
    expect(await seen(admin)).toEqual({ members: ['owner', 'admin', 'member'], invite: true });
    expect(await seen(member)).toEqual({ members: ['owner', 'admin'], invite: false });
    const link = ((await details(owner, chatId)) as ChatDetails).inviteLink ?? '';
    expect(link).toMatch(new RegExp(`^${t.server.url}/join/[A-Za-z0-9_-]{16}$`));
  });

  it('changes the settings for managers only, keeping a link name unique', async () => {
    const { owner, admin, member, chatId } = await cast('channel');
    await t.control('POST', 'chats', {
      type: 'channel',
      title: 'Other',
      memberIds: [member.id],
      isPublic: true,
      username: 'taken_name',
    });
    const socket = await t.authedSocket(member.token);
    const patch = (who: TestAccount, body: unknown) =>
      call(who, 'PATCH', `/v1/chats/${chatId}`, body);

    const saved = await patch(admin, {
      title: ' News ',
      description: 'Daily',
      isPublic: true,
      username: 'news_room',
      signMessages: true,
      reactionsEnabled: false,
    });
    expect(saved.status).toBe(200);
    expect(saved.body).toMatchObject({
      title: 'News',
      description: 'Daily',
      isPublic: true,
      username: 'news_room',
      signMessages: true,
      reactionsEnabled: false,
    });
    expect(await socket.next()).toEqual({ type: 'chat.updated', chatId });
    expect(errorOf(await patch(member, { title: 'Mine' })).code).toBe('forbidden');
    const taken = await patch(owner, { username: 'Taken_Name' });
    expect([taken.status, errorOf(taken).code]).toEqual([409, 'username_taken']);
    // Private drops the link name; an empty description is none.
    const privateAgain = (await patch(owner, { isPublic: false, description: '' }))
      .body as ChatDetails;
    expect(privateAgain).toMatchObject({ isPublic: false, username: null, description: null });
    expect((await patch(owner, { isPublic: true })).status).toBe(400);
    socket.close();
  });

  it('resets the invitation: the old token stops working, the new one previews and joins', async () => {
    const { owner, outsider, chatId } = await cast('group');
    const before = ((await details(owner, chatId)) as ChatDetails).inviteLink ?? '';
    const oldToken = before.split('/join/')[1] ?? '';
    const reset = await call(owner, 'POST', `/v1/chats/${chatId}/invite-link`);
    const newToken = (reset.body as { inviteLink: string }).inviteLink.split('/join/')[1] ?? '';
    expect(newToken).not.toBe(oldToken);
    expect(((await details(owner, chatId)) as ChatDetails).inviteLink).toContain(newToken);

    expect((await call(outsider, 'GET', `/v1/invites/${oldToken}`)).status).toBe(404);
    expect((await call(outsider, 'POST', `/v1/invites/${oldToken}/join`)).status).toBe(404);
    const preview = (await call(outsider, 'GET', `/v1/invites/${newToken}`)).body as ChatPreview;
    expect(preview).toMatchObject({ id: chatId, type: 'group', isMember: false, memberCount: 3 });
    const joined = await call(outsider, 'POST', `/v1/invites/${newToken}/join`);
    expect((joined.body as ChatSummary).role).toBe('member');
    expect(await listIds(outsider)).toEqual([chatId]);
    const again = (await call(outsider, 'GET', `/v1/invites/${newToken}`)).body as ChatPreview;
    expect(again).toMatchObject({ isMember: true, memberCount: 4 });
  });

  it('adds members as a manager and tells them', async () => {
    const { owner, member, outsider, chatId } = await cast('group');
    const socket = await t.authedSocket(outsider.token);
    expect(
      (await call(member, 'POST', `/v1/chats/${chatId}/members`, { userIds: [outsider.id] }))
        .status,
    ).toBe(403);
    const added = await call(owner, 'POST', `/v1/chats/${chatId}/members`, {
      userIds: [outsider.id, member.id],
    });
    expect((added.body as ChatDetails).members.map((m) => m.user.id)).toContain(outsider.id);
    expect((added.body as ChatDetails).memberCount).toBe(4);
    const frames = [await socket.next(), await socket.next()];
    expect(frames).toContainEqual({ type: 'chat.updated', chatId });
    socket.close();
  });

  // Who may remove whom: the owner anyone else, an admin plain members, nobody the owner.
  it.each([
    ['owner', 'admin', 204],
    ['owner', 'member', 204],
    ['admin', 'member', 204],
    ['admin', 'owner', 403],
    ['member', 'admin', 403],
  ] as const)('%s removing the %s answers %i', async (who, whom, status) => {
    const people = await cast('group');
    const actor = people[who];
    const target = people[whom];
    const socket = await t.authedSocket(target.token);
    const answer = await call(actor, 'DELETE', `/v1/chats/${people.chatId}/members/${target.id}`);
    expect(answer.status).toBe(status);
    if (status === 204) {
      expect(await socket.next()).toEqual({ type: 'chat.removed', chatId: people.chatId });
      expect(await details(target, people.chatId)).toBe(403);
    }
    socket.close();
  });

  it('sets roles for the owner only; a transfer leaves the old owner an admin', async () => {
    const { owner, admin, member, chatId } = await cast('group');
    const role = (who: TestAccount, whom: TestAccount, value: string) =>
      call(who, 'PATCH', `/v1/chats/${chatId}/members/${whom.id}`, { role: value });
    expect((await role(admin, member, 'admin')).status).toBe(403);
    expect((await role(owner, member, 'admin')).status).toBe(200);
    expect((await role(owner, admin, 'member')).status).toBe(200);
    const moved = (await role(owner, member, 'owner')).body as ChatDetails;
    expect(moved.role).toBe('admin');
    expect(moved.members.map((m) => [m.user.id, m.role])).toEqual([
      [member.id, 'owner'],
      [owner.id, 'admin'],
      [admin.id, 'member'],
    ]);
  });

  it.each([
    ['a channel owner’s channel passes to its admin', 'channel', true, 'admin'],
    ['a channel without an admin goes with its owner', 'channel', false, null],
    ['a group owner’s group passes to its oldest admin', 'group', true, 'admin'],
    // Without admins the first invited (the account called admin) is the oldest member.
    ['a group without an admin passes to its oldest member', 'group', false, 'admin'],
  ] as const)('leaving: %s', async (_name, type, withAdmin, heir) => {
    const people = await cast(type, withAdmin ? {} : { adminIds: [] });
    const { owner, member, chatId } = people;
    const socket = await t.authedSocket(member.token);
    expect((await call(owner, 'DELETE', `/v1/chats/${chatId}/members/${owner.id}`)).status).toBe(
      204,
    );
    expect(await listIds(owner)).toEqual([]);
    if (heir === null) {
      expect(await socket.next()).toEqual({ type: 'chat.removed', chatId });
      expect(await listIds(member)).toEqual([]);
    } else {
      const chat = (await details(people[heir], chatId)) as ChatDetails;
      expect(chat.role).toBe('owner');
      expect(chat.memberCount).toBe(2);
    }
    socket.close();
  });

  it('previews a public channel by its link name with its posts, and joins it by its id', async () => {
    const { owner, outsider, chatId } = await cast('channel', {
      isPublic: true,
      username: 'news_room',
    });
    await t.control('POST', `chats/${chatId}/history`, {
      messages: [
        { createdAt: '2026-01-14T09:00:00.000Z', senderId: owner.id, body: 'first' },
        { createdAt: '2026-01-14T10:00:00.000Z', senderId: owner.id, body: 'gone', deleted: true },
        { createdAt: '2026-01-14T11:00:00.000Z', senderId: owner.id, body: 'second' },
      ],
    });
    const preview = (await call(outsider, 'GET', '/v1/channels/by-username/NEWS_ROOM'))
      .body as ChatPreview;
    expect(preview).toMatchObject({ id: chatId, username: 'news_room', isMember: false });
    expect(preview.posts.map((post) => post.body)).toEqual(['first', 'second']);
    expect((await call(outsider, 'GET', '/v1/channels/by-username/no_such_name')).status).toBe(404);
    const joined = (await call(outsider, 'POST', `/v1/chats/${chatId}/join`)).body as ChatSummary;
    expect(joined).toMatchObject({ id: chatId, role: 'member' });
    expect(await listIds(outsider)).toEqual([chatId]);
  });

  it('refuses to join a private chat without its invitation', async () => {
    const { outsider, chatId } = await cast('group');
    const answer = await call(outsider, 'POST', `/v1/chats/${chatId}/join`);
    expect([answer.status, errorOf(answer).code]).toEqual([403, 'forbidden']);
    expect(await listIds(outsider)).toEqual([]);
  });
});
