import type { ChatDetails } from '@kelo/shared';
import { describe, expect, it } from 'vitest';
import { chat, ME_ID, PEER_ID, publicUser } from '../../testing/chatFixtures';
import { nameLookup, replyTargetName, subtitleOf } from './names';

const user = publicUser;

const A = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a0aa';
const B = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a0bb';
const GONE = '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a0cc';
const members: ChatDetails['members'] = [A, B, GONE].map((id, n) => ({
  user: user(id, ['Анна', 'Борис', ''][n] ?? ''),
  role: 'member',
  joinedAt: '2026-01-01T00:00:00.000Z',
}));

describe('names', () => {
  const name = nameLookup({
    meId: ME_ID,
    meName: 'Я сам',
    peer: user(PEER_ID, ''),
    members,
  });

  it.each([
    ['the own id', ME_ID, 'Я сам'],
    ['a peer with no name left', PEER_ID, 'Удалённый аккаунт'],
    ['a member', B, 'Борис'],
    ['a member with no name left', GONE, 'Удалённый аккаунт'],
    ['an id found nowhere', '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a0dd', 'Участник'],
    ['no id', null, 'Удалённый аккаунт'],
  ])('%s', (_name, id, expected) => {
    expect(name(id)).toBe(expected);
  });

  it.each([
    ['the own user', ME_ID, null, 'Вы'],
    ['a member', A, null, 'Анна'],
    ['the peer', PEER_ID, user(PEER_ID, 'Пётр'), 'Пётр'],
    ['nobody known', PEER_ID, null, 'Сообщение'],
  ])('the reply banner names %s', (_name, senderId, peer, expected) => {
    expect(replyTargetName(senderId, { meId: ME_ID, peer, members })).toBe(expected);
  });
});

describe('subtitle', () => {
  const NOW = Date.parse('2026-01-15T12:00:00.000Z');
  it.each([
    ['one typist in a group', chat(1), [A], undefined, 'Анна печатает…', true],
    [
      'two typists, one unknown',
      chat(1),
      [B, '0191f3a2-7c1e-7a10-8b2c-3d4e5f60a0ee'],
      undefined,
      'Борис, Кто-то печатают…',
      true,
    ],
    [
      'a typist in a direct chat',
      chat(1, { type: 'direct' }),
      [PEER_ID],
      undefined,
      'печатает…',
      true,
    ],
    ['a group', chat(1, { memberCount: 3 }), [], undefined, '3 участника', false],
    [
      'a public channel',
      chat(1, { type: 'channel', isPublic: true, memberCount: 21 }),
      [],
      undefined,
      'публичный канал · 21 подписчик',
      false,
    ],
    [
      'a private channel',
      chat(1, { type: 'channel', memberCount: 5 }),
      [],
      undefined,
      'приватный канал · 5 подписчиков',
      false,
    ],
    [
      'a deleted peer',
      chat(1, { type: 'direct', peer: user(PEER_ID, '', { deleted: true }) }),
      [],
      { userId: PEER_ID, online: true, lastSeenAt: null },
      'аккаунт удалён',
      false,
    ],
    [
      'an online peer',
      chat(1, { type: 'direct', peer: user(PEER_ID, 'P') }),
      [],
      { userId: PEER_ID, online: true, lastSeenAt: null },
      'в сети',
      true,
    ],
    [
      'an offline peer seen by the list only',
      chat(1, {
        type: 'direct',
        peer: user(PEER_ID, 'P', { lastSeenAt: '2026-01-15T11:55:00.000Z' }),
      }),
      [],
      undefined,
      'был(а) 5 минут назад',
      false,
    ],
  ] as const)('%s', (_name, summary, typing, presence, text, lively) => {
    expect(subtitleOf({ chat: summary, members, typing, presence, now: NOW })).toEqual({
      text,
      lively,
    });
  });
});
