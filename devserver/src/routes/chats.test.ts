import type { Message } from '@kelo/shared';
import {
  chatDetailsSchema,
  chatListResponseSchema,
  historyResponseSchema,
  presenceResponseSchema,
  receiptsResponseSchema,
} from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { errorOf, useTestServer, type TestAccount } from '../testing/harness.js';
import { historyPage } from './chats.js';

const MSG = (n: number) => `0190d4c2-0000-7000-8000-${String(n).padStart(12, '0')}`;

describe('historyPage', () => {
  const all = Array.from({ length: 7 }, (_, i) => ({ id: MSG(i + 1) }) as Message);
  const ids = (page: { items: Message[] }) => page.items.map((m) => Number(m.id.slice(-12)));

  it.each([
    { case: 'newest page', query: { limit: 3 }, items: [7, 6, 5], cursor: 5 },
    { case: 'older page', query: { limit: 3, before: MSG(5) }, items: [4, 3, 2], cursor: 2 },
    { case: 'last older page', query: { limit: 3, before: MSG(2) }, items: [1], cursor: null },
    { case: 'everything fits', query: { limit: 50 }, items: [7, 6, 5, 4, 3, 2, 1], cursor: null },
    { case: 'oldest newer ones', query: { limit: 2, after: MSG(3) }, items: [5, 4], cursor: 5 },
    {
      case: 'the rest of the newer',
      query: { limit: 2, after: MSG(5) },
      items: [7, 6],
      cursor: null,
    },
    { case: 'nothing newer', query: { limit: 2, after: MSG(7) }, items: [], cursor: null },
  ])('$case', ({ query, items, cursor }) => {
    const page = historyPage(all, query);
    expect(ids(page)).toEqual(items);
    expect(page.nextCursor).toBe(cursor === null ? null : MSG(cursor));
  });
});

describe('chats, history and read marks', () => {
  const t = useTestServer();

  const account = (phone: string, username: string) => t.account(phone, username);

  async function scene(type = 'group') {
    const anna = await account('+79991110001', 'anna_k');
    const boris = await account('+79991110002', 'boris_k');
    const vera = await account('+79991110003', 'vera_k');
    const created = await t.control('POST', 'chats', { memberIds: [anna.id, boris.id], type });
    const chatId = (created.body as { chat: { id: string } }).chat.id;
    return { anna, boris, vera, chatId };
  }

  const send = async (from: TestAccount, chatId: string, n: number): Promise<Message> => {
    const answer = await t.request('POST', `/v1/chats/${chatId}/messages`, {
      token: from.token,
      body: { clientMsgId: MSG(n), body: `text ${n}` },
    });
    expect(answer.status).toBe(200);
    return answer.body as Message;
  };

  const list = async (who: TestAccount) =>
    chatListResponseSchema.parse((await t.request('GET', '/v1/chats', { token: who.token })).body)
      .chats;

  it('lists a member’s chats with the last message, unread count and own read mark', async () => {
    const { anna, boris, vera, chatId } = await scene();
    await send(anna, chatId, 1);
    const second = await send(boris, chatId, 2);
    const third = await send(boris, chatId, 3);

    const [forAnna] = await list(anna);
    expect(forAnna).toMatchObject({
      id: chatId,
      unreadCount: 2,
      lastMessage: third,
      role: 'owner',
    });
    const [forBoris] = await list(boris);
    // Their own newest message is read by definition.
    expect(forBoris).toMatchObject({ unreadCount: 0, lastReadId: third.id, role: 'member' });
    expect(await list(vera)).toEqual([]);

    await t.request('POST', `/v1/chats/${chatId}/read`, {
      token: anna.token,
      body: { messageId: second.id },
    });
    expect((await list(anna))[0]).toMatchObject({ unreadCount: 1, lastReadId: second.id });
  });

  it('names a direct chat after the peer and lists the members in the details', async () => {
    const { anna, boris, chatId } = await scene('direct');
    const [summary] = await list(anna);
    expect(summary).toMatchObject({ title: 'boris_k', peer: { id: boris.id } });
    const details = await t.request('GET', `/v1/chats/${chatId}`, { token: anna.token });
    expect(chatDetailsSchema.parse(details.body).members.map((m) => m.user.id)).toEqual([
      anna.id,
      boris.id,
    ]);
  });

  it.each([
    { case: 'an outsider', who: 'vera', chat: 'real', status: 403 },
    { case: 'an unknown chat', who: 'anna', chat: 'unknown', status: 404 },
  ])('refuses history to $case', async ({ who, chat, status }) => {
    const people = await scene();
    const chatId = chat === 'real' ? people.chatId : MSG(99);
    const answer = await t.request('GET', `/v1/chats/${chatId}/messages`, {
      token: (who === 'vera' ? people.vera : people.anna).token,
    });
    expect(errorOf(answer).status).toBe(status);
  });

  it('pages 150 newer messages forward with after in pages of 100', async () => {
    const { anna, boris, chatId } = await scene();
    const first = await send(boris, chatId, 1);
    await Promise.all(Array.from({ length: 150 }, (_, i) => send(boris, chatId, i + 2)));
    const seen: string[] = [];
    let after: string | null = first.id;
    while (after !== null) {
      const answer = await t.request(
        'GET',
        `/v1/chats/${chatId}/messages?after=${after}&limit=100`,
        { token: anna.token },
      );
      const page = historyResponseSchema.parse(answer.body);
      seen.push(...page.items.map((m) => m.id).reverse());
      after = page.nextCursor;
    }
    expect(seen).toHaveLength(150);
    expect(seen).toEqual([...seen].sort());
  }, 20_000);

  it('moves receipts by REST and socket marks and tells every member', async () => {
    const { anna, boris, chatId } = await scene();
    const message = await send(boris, chatId, 1);
    const borisSocket = await t.authedSocket(boris.token);
    const annaSocket = await t.authedSocket(anna.token);

    annaSocket.send({ type: 'delivered', chatId, messageId: message.id });
    expect(await borisSocket.next()).toEqual({
      type: 'receipt',
      chatId,
      userId: anna.id,
      lastDeliveredId: message.id,
      lastReadId: null,
    });
    const read = await t.request('POST', `/v1/chats/${chatId}/read`, {
      token: anna.token,
      body: { messageId: message.id },
    });
    expect(read.body).toEqual({
      userId: anna.id,
      lastDeliveredId: message.id,
      lastReadId: message.id,
    });
    expect(await borisSocket.next()).toMatchObject({ type: 'receipt', lastReadId: message.id });

    const receipts = receiptsResponseSchema.parse(
      (await t.request('GET', `/v1/chats/${chatId}/receipts`, { token: boris.token })).body,
    ).receipts;
    expect(receipts.find((r) => r.userId === anna.id)?.lastReadId).toBe(message.id);

    annaSocket.send({ type: 'typing', chatId });
    expect(await borisSocket.next()).toEqual({ type: 'typing', chatId, userId: anna.id });
  });

  it('tells who asked about a user’s presence when that user comes and goes', async () => {
    const { anna, boris } = await scene();
    const annaSocket = await t.authedSocket(anna.token);
    const asked = await t.request('GET', `/v1/presence?userIds=${boris.id}`, { token: anna.token });
    expect(presenceResponseSchema.parse(asked.body).presence).toEqual([
      { userId: boris.id, online: false, lastSeenAt: null },
    ]);
    const borisSocket = await t.authedSocket(boris.token);
    expect(await annaSocket.next()).toMatchObject({
      type: 'presence',
      userId: boris.id,
      online: true,
    });
    borisSocket.close();
    expect(await annaSocket.next()).toMatchObject({
      type: 'presence',
      userId: boris.id,
      online: false,
      lastSeenAt: '2026-01-15T09:00:00.000Z',
    });
  });

  it('keeps per-user settings and refuses a sixteenth pin', async () => {
    const anna = await account('+79991110001', 'anna_k');
    const ids: string[] = [];
    for (let n = 0; n < 16; n += 1) {
      const created = await t.control('POST', 'chats', { memberIds: [anna.id] });
      ids.push((created.body as { chat: { id: string } }).chat.id);
    }
    const pin = (id: string) =>
      t.request('PATCH', `/v1/chats/${id}/me`, { token: anna.token, body: { pinned: true } });
    for (const id of ids.slice(0, 15)) expect((await pin(id)).status).toBe(200);
    expect(errorOf(await pin(ids[15] ?? ''))).toMatchObject({ code: 'pin_limit' });
    const muted = await t.request('PATCH', `/v1/chats/${ids[0]}/me`, {
      token: anna.token,
      body: { mutedUntil: '2099-01-01T00:00:00.000Z', pinned: true },
    });
    expect(muted.body).toMatchObject({
      mutedUntil: '2099-01-01T00:00:00.000Z',
      pinnedAt: '2026-01-15T09:00:00.000Z',
    });
  });
});
