import type { Attachment } from '@kelo/shared';
import { describe, expect, it } from 'vitest';
import type { ChatFilter } from '../../stores';
import { chat, message, ME_ID, PEER_ID } from '../../testing/chatFixtures';
import { channelQuery, filterChats, messageQuery, previewText } from './chatList';
import { groupButtonLabel, isValidLinkName } from './newChat';

const ARCHIVED = '2026-01-02T00:00:00.000Z';

describe('filterChats', () => {
  const peer = (username: string | null) => ({
    id: PEER_ID,
    username,
    displayName: 'peer',
    avatarUrl: null,
    bio: null,
    lastSeenAt: null,
    deleted: false,
  });
  const chats = [
    chat(1, { type: 'direct', title: 'Алина', peer: peer('alina') }),
    chat(2, { type: 'group', title: '@alpha team' }),
    chat(3, { type: 'group', title: 'alpha' }),
    chat(4, { type: 'channel', title: 'News' }),
    chat(5, { type: 'group', title: 'Old group', archivedAt: ARCHIVED }),
    chat(6, { type: 'direct', title: 'Boris', peer: peer(null), archivedAt: ARCHIVED }),
  ];
  const titles = (filter: ChatFilter, search = '') =>
    filterChats(chats, filter, search).map((c) => c.title);

  it.each<[ChatFilter, string, string[]]>([
    ['all', '', ['Алина', '@alpha team', 'alpha', 'News']],
    ['direct', '', ['Алина']],
    ['group', '', ['@alpha team', 'alpha']],
    ['channel', '', ['News']],
    ['archived', '', ['Old group', 'Boris']],
    ['all', '@al', ['Алина', '@alpha team']],
    ['all', '  ALPHA ', ['@alpha team', 'alpha']],
    ['all', 'alina', ['Алина']],
    ['direct', '@alpha', []],
    ['archived', 'old', ['Old group']],
    ['group', 'old', []],
    ['all', 'nothing', []],
  ])('%s with "%s"', (filter, search, expected) => {
    expect(titles(filter, search)).toEqual(expected);
  });

  it('keeps the order it was given', () => {
    const reversed = [...chats].reverse();
    expect(filterChats(reversed, 'all', '').map((c) => c.id)).toEqual(
      [chats[3], chats[2], chats[1], chats[0]].map((c) => c?.id),
    );
  });
});

describe('previewText', () => {
  const photo = { kind: 'image' } as Attachment;
  const system = (body: object) => message(1, { kind: 'system', body: JSON.stringify(body) });

  it.each([
    ['no message', null, 'Нет сообщений'],
    ['a deleted one', message(1, { deletedAt: ARCHIVED, senderId: ME_ID }), 'Сообщение удалено'],
    [
      'a group created',
      system({ action: 'group_created', title: 'Team' }),
      'Участник создал(а) группу «Team»',
    ],
    ['a text of the peer', message(1, { body: 'hi' }), 'hi'],
    ['an own text', message(1, { body: 'hi', senderId: ME_ID }), 'Вы: hi'],
    [
      'an opened encrypted text',
      message(1, { kind: 'encrypted', body: 'secret', attachments: [photo] }),
      'secret',
    ],
    [
      'an own unopened encrypted photo',
      message(1, { kind: 'encrypted', body: null, senderId: ME_ID, attachments: [photo] }),
      'Вы: Фото',
    ],
    [
      'an unopened encrypted text',
      message(1, { kind: 'encrypted', body: null }),
      'Зашифрованное сообщение',
    ],
    [
      'a captioned voice note',
      message(1, { kind: 'media', body: 'listen', attachments: [{ kind: 'voice' } as Attachment] }),
      'Голосовое сообщение',
    ],
    [
      'an unknown attachment kind',
      message(1, { kind: 'media', body: null, attachments: [{ kind: 'sticker' } as never] }),
      'Файл',
    ],
    ['an empty text', message(1, { body: null, senderId: ME_ID }), 'Вы: '],
  ])('%s', (_case, last, expected) => {
    expect(previewText(last, ME_ID)).toBe(expected);
  });
});

describe('search triggers', () => {
  it.each([
    ['a', null, null],
    ['@a', null, '@a'],
    ['@ab', '@ab', '@ab'],
    ['  ab ', 'ab', 'ab'],
    ['@@', null, '@@'],
  ])('"%s": channels %s, messages %s', (search, channels, messages) => {
    expect(channelQuery(search)).toBe(channels);
    expect(messageQuery(search)).toBe(messages);
  });
});

describe('new chat rules', () => {
  it.each([
    [0, 'Создать группу'],
    [1, 'Создать группу · 2'],
    [2, 'Создать группу · 3'],
  ])('the group button with %i picked', (picked, label) => {
    expect(groupButtonLabel(picked)).toBe(label);
  });

  it.each([
    ['abcd', false],
    ['abcde', true],
    ['abcdef', true],
    ['news_room', true],
    ['ab_c', false],
    ['abcde_', false],
    ['ab__cd', false],
    ['1abcde', false],
    ['абвгде', false],
    [`a${'b'.repeat(31)}`, true],
    [`a${'b'.repeat(32)}`, false],
  ])('link name "%s" valid: %s', (name, valid) => {
    expect(isValidLinkName(name)).toBe(valid);
  });
});
