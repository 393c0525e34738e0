import type { ChatSummary, Message } from '@kelo/shared';
import { chatDetailsSchema, chatListResponseSchema } from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { errorOf, useTestServer, type TestAccount } from '../testing/harness.js';

describe('creating chats', () => {
  const t = useTestServer();

  const create = (who: TestAccount, body: unknown) =>
    t.request('POST', '/v1/chats', { token: who.token, body });
  const listOf = async (who: TestAccount) =>
    chatListResponseSchema.parse((await t.request('GET', '/v1/chats', { token: who.token })).body)
      .chats;

  it('finds the pair’s direct chat again instead of making a second one', async () => {
    const anna = await t.account('+79991110001', 'anna_k');
    const boris = await t.account('+79991110002', 'boris_k');
    const first = (await create(anna, { type: 'direct', userId: boris.id })).body as ChatSummary;
    const again = (await create(boris, { type: 'direct', userId: anna.id })).body as ChatSummary;
    expect(again.id).toBe(first.id);
    expect(first).toMatchObject({ type: 'direct', title: 'boris_k', role: 'owner' });
    expect((await listOf(boris)).map((chat) => chat.id)).toEqual([first.id]);
  });

  it('makes the creator own a group, tells the members and begins it with its system message', async () => {
    const anna = await t.account('+79991110001', 'anna_k');
    const boris = await t.account('+79991110002', 'boris_k');
    const socket = await t.authedSocket(boris.token);
    const answer = await create(anna, { type: 'group', title: ' Team ', memberIds: [boris.id] });
    const group = answer.body as ChatSummary;
    expect(group).toMatchObject({ title: 'Team', role: 'owner', memberCount: 2 });
    expect(await socket.next()).toEqual({ type: 'chat.updated', chatId: group.id });
    const [seen] = await listOf(boris);
    expect(seen).toMatchObject({ id: group.id, role: 'member', unreadCount: 0 });
    expect(JSON.parse((seen?.lastMessage as Message).body ?? '')).toEqual({
      action: 'group_created',
      title: 'Team',
    });
    socket.close();
  });

  it('keeps a public channel’s link name unique, whatever its case', async () => {
    const anna = await t.account('+79991110001', 'anna_k');
    const body = {
      type: 'channel',
      title: 'News',
      description: 'Daily',
      isPublic: true,
      username: 'news_room',
    };
    const channel = (await create(anna, body)).body as ChatSummary;
    expect(channel).toMatchObject({ isPublic: true, username: 'news_room', role: 'owner' });
    const details = chatDetailsSchema.parse(
      (await t.request('GET', `/v1/chats/${channel.id}`, { token: anna.token })).body,
    );
    expect(details.description).toBe('Daily');
    expect(JSON.parse(details.lastMessage?.body ?? '')).toMatchObject({
      action: 'channel_created',
    });
    const taken = await create(anna, { ...body, username: 'News_Room' });
    expect(taken.status).toBe(409);
    expect(errorOf(taken).code).toBe('username_taken');
  });

  it('refuses more than 499 invited members and unknown ids', async () => {
    const anna = await t.account('+79991110001', 'anna_k');
    const ids = (n: number) =>
      Array.from({ length: n }, (_, i) => `0190d4c2-0000-7000-8000-${String(i).padStart(12, '0')}`);
    expect(
      errorOf(await create(anna, { type: 'group', title: 'Big', memberIds: ids(500) })).code,
    ).toBe('validation_failed');
    expect((await create(anna, { type: 'group', title: 'Big', memberIds: ids(2) })).status).toBe(
      404,
    );
  });

  it('seeds many chats and their unread messages through the control API', async () => {
    const anna = await t.account('+79991110001', 'anna_k');
    const boris = await t.account('+79991110002', 'boris_k');
    await t.control('POST', 'chats', {
      title: 'Seed',
      memberIds: [anna.id, boris.id],
      count: 3,
      messages: { senderId: boris.id, count: 4 },
    });
    const chats = await listOf(anna);
    expect(Object.fromEntries(chats.map((chat) => [chat.title, chat.unreadCount]))).toEqual({
      Seed: 4,
      'Seed 2': 4,
      'Seed 3': 4,
    });
  });
});

describe('searching', () => {
  const t = useTestServer();

  const search = async (who: TestAccount, path: string, q: string) =>
    t.request('GET', `${path}?q=${encodeURIComponent(q)}`, { token: who.token });

  it.each([
    { q: 'alin', found: ['alina_m'] },
    { q: '@alina', found: ['alina_m'] },
    { q: 'Алина', found: ['alina_m'] },
    { q: '+79991110003', found: ['alina_m'] },
    { q: 'anna', found: [] },
  ])('people for "$q", never the caller', async ({ q, found }) => {
    const anna = await t.account('+79991110001', 'anna_k');
    await t.account('+79991110002', 'boris_k');
    await t.control('POST', 'users', {
      phone: '+79991110003',
      displayName: 'Алина',
      username: 'alina_m',
    });
    const { users } = (await search(anna, '/v1/users/search', q)).body as {
      users: { username: string }[];
    };
    expect(users.map((user) => user.username)).toEqual(found);
  });

  it('finds public channels by title or link name, saying whether the caller is in them', async () => {
    const anna = await t.account('+79991110001', 'anna_k');
    const boris = await t.account('+79991110002', 'boris_k');
    const channel = { type: 'channel', memberIds: [boris.id], isPublic: true };
    await t.control('POST', 'chats', { ...channel, title: 'Alpha news', username: 'alpha_news' });
    await t.control('POST', 'chats', { ...channel, title: 'Other', username: 'al_other' });
    await t.control('POST', 'chats', { ...channel, title: 'Alpha secret', isPublic: false });
    const { channels } = (await search(anna, '/v1/channels/search', '@al')).body as {
      channels: { title: string; isMember: boolean }[];
    };
    expect(channels.map((c) => [c.title, c.isMember])).toEqual([
      ['Alpha news', false],
      ['Other', false],
    ]);
    const byTitle = (await search(boris, '/v1/channels/search', 'alpha')).body as typeof channels;
    expect(byTitle).toMatchObject({ channels: [{ title: 'Alpha news', isMember: true }] });
  });

  it('finds message bodies in the caller’s open chats, newest first, with the chat’s title', async () => {
    const anna = await t.account('+79991110001', 'anna_k');
    const boris = await t.account('+79991110002', 'boris_k');
    const vera = await t.account('+79991110003', 'vera_k');
    const chat = async (title: string, memberIds: string[], isE2ee = false) =>
      (
        (await t.control('POST', 'chats', { title, memberIds, isE2ee })).body as {
          chat: { id: string };
        }
      ).chat.id;
    const team = await chat('Team', [anna.id, boris.id]);
    const sealed = await chat('Sealed', [anna.id, boris.id], true);
    const others = await chat('Others', [boris.id, vera.id]);
    const say = (who: TestAccount, chatId: string, body: string, n: number) =>
      t.request('POST', `/v1/chats/${chatId}/messages`, {
        token: who.token,
        body: { clientMsgId: `0190d4c2-0000-7000-8000-${String(n).padStart(12, '0')}`, body },
      });
    await say(boris, team, 'Plan for Monday', 1);
    await say(boris, others, 'plan elsewhere', 2);
    await say(anna, team, 'the PLAN is set', 3);
    await say(boris, team, 'nothing here', 4);
    expect(sealed).toBeTruthy();
    const { messages } = (await search(anna, '/v1/search', 'plan')).body as {
      messages: { message: Message; chatTitle: string }[];
    };
    expect(messages.map((hit) => [hit.chatTitle, hit.message.body])).toEqual([
      ['Team', 'the PLAN is set'],
      ['Team', 'Plan for Monday'],
    ]);
  });
});
