import type { ChatDetails } from '@kelo/shared';
import { describe, expect, it } from 'vitest';
import { chat, message } from '../../testing/chatFixtures';
import { attachmentsLine, joinLabel, previewLine, shownPosts } from '../channels/previewRules';
import { isValidLinkName } from '../chats/newChat';
import {
  memberActions,
  memberCountLine,
  memberHeading,
  settingsChanges,
  settingsFormOf,
  typedLinkName,
  withoutScheme,
  type SettingsForm,
} from './infoRules';

const details = (fields: Partial<ChatDetails> = {}): ChatDetails => ({
  ...chat(1),
  description: null,
  members: [],
  inviteLink: null,
  signMessages: false,
  reactionsEnabled: true,
  ...fields,
});

describe('member menus', () => {
  // my role, their role, is it me → the items in order
  it.each([
    ['owner', 'admin', false, ['demote', 'transfer', 'remove']],
    ['owner', 'member', false, ['promote', 'transfer', 'remove']],
    ['owner', 'owner', true, []],
    ['admin', 'member', false, ['remove']],
    ['admin', 'admin', false, []],
    ['admin', 'owner', false, []],
    ['admin', 'admin', true, []],
    ['member', 'member', false, []],
    ['member', 'owner', false, []],
  ] as const)('%s facing a %s (self: %s) gets %j', (mine, theirs, self, items) => {
    expect(memberActions(mine, theirs, self)).toEqual(items);
  });

  it.each([
    ['group', false, 'Участники'],
    ['group', true, 'Участники'],
    ['channel', true, 'Подписчики'],
    ['channel', false, 'Администраторы'],
  ] as const)('a %s heading for a manager (%s) reads %s', (type, manages, heading) => {
    expect(memberHeading(type, manages)).toBe(heading);
  });

  it.each([
    ['group', 1, '1 участник'],
    ['group', 22, '22 участника'],
    ['group', 11, '11 участников'],
    ['channel', 1, '1 подписчик'],
    ['channel', 105, '105 подписчиков'],
  ] as const)('a %s of %i: %s', (type, count, line) => {
    expect(memberCountLine(type, count)).toBe(line);
  });
});

describe('the settings dialog’s changes', () => {
  const group = details({ title: 'Team', description: 'Old' });
  const channel = details({
    type: 'channel',
    title: 'News',
    isPublic: true,
    username: 'news_room',
    signMessages: false,
  });
  const privateChannel = details({ type: 'channel', title: 'News', isPublic: false });
  const edit = (from: ChatDetails, change: Partial<SettingsForm>) =>
    settingsChanges(from, { ...settingsFormOf(from), ...change });

  it.each([
    ['nothing changed', group, {}, null],
    ['only spaces added to the title', group, { title: '  Team ' }, null],
    ['a new title, trimmed', group, { title: ' Crew ' }, { title: 'Crew' }],
    ['a cleared description', group, { description: '  ' }, { description: null }],
    [
      'a description typed where none was',
      details(),
      { description: ' Hi ' },
      { description: 'Hi' },
    ],
    ['an empty description where none was', details(), { description: '' }, null],
    ['reactions off', group, { reactionsEnabled: false }, { reactionsEnabled: false }],
    ['a channel made private', channel, { isPublic: false }, { isPublic: false }],
    [
      'a private channel made public',
      privateChannel,
      { isPublic: true, username: 'news_room' },
      { isPublic: true, username: 'news_room' },
    ],
    ['an unchanged link name', channel, { username: 'news_room' }, null],
    ['a new link name', channel, { username: 'daily_news' }, { username: 'daily_news' }],
    ['signatures on', channel, { signMessages: true }, { signMessages: true }],
    // A group has no link name or signatures to send.
    ['a group with channel fields', group, { signMessages: true, isPublic: true }, null],
  ] as const)('%s', (_name, from, change, sent) => {
    expect(edit(from, change)).toEqual(sent);
  });

  it('drops white space from a typed link name and keeps 32 characters', () => {
    expect(typedLinkName(' news room ')).toBe('newsroom');
    expect(typedLinkName('a'.repeat(40))).toHaveLength(32);
  });

  it.each([
    ['news_room', true],
    ['abcde', true],
    ['abcd', false],
    ['a'.repeat(32), true],
    ['a'.repeat(33), false],
    ['news__room', false],
    ['1news', false],
    ['news_', false],
    ['новости', false],
  ] as const)('the link name %s is valid: %s', (name, valid) => {
    expect(isValidLinkName(name)).toBe(valid);
  });
});

describe('links and previews', () => {
  it.each([
    ['https://kelo.test/join/abc', 'kelo.test/join/abc'],
    ['http://127.0.0.1:8787/c/news', '127.0.0.1:8787/c/news'],
    ['kelochat://join/abc', 'kelochat://join/abc'],
  ])('%s shows as %s', (link, shown) => {
    expect(withoutScheme(link)).toBe(shown);
  });

  it('lines, buttons and posts of a preview', () => {
    expect(previewLine({ type: 'channel', username: 'news_room', memberCount: 3 })).toBe(
      '@news_room · 3 подписчика',
    );
    expect(previewLine({ type: 'group', username: null, memberCount: 5 })).toBe('5 участников');
    expect(
      [
        { type: 'channel', isMember: true },
        { type: 'channel', isMember: false },
        { type: 'group', isMember: false },
      ].map((p) => joinLabel(p as Parameters<typeof joinLabel>[0])),
    ).toEqual(['Открыть', 'Подписаться', 'Вступить в группу']);
    const photo = {
      id: message(9).id,
      fileName: 'a.jpg',
      mime: 'image/jpeg',
      size: 10,
      width: 1,
      height: 1,
      encrypted: false,
      kind: 'image' as const,
      durationMs: null,
      waveform: null,
    };
    const posts = [
      message(1, { kind: 'system', body: '{"action":"channel_created","title":"N"}' }),
      message(2, { body: '' }),
      message(3, { body: 'text' }),
      message(4, { body: null, kind: 'media', attachments: [photo] }),
    ];
    expect(shownPosts(posts).map((post) => post.id)).toEqual([message(3).id, message(4).id]);
    expect(attachmentsLine(1)).toBe('📎 1 вложение');
    expect(attachmentsLine(3)).toBe('📎 3 вложения');
    expect(attachmentsLine(5)).toBe('📎 5 вложений');
  });
});
