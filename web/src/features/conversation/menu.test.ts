import { describe, expect, it } from 'vitest';
import { message } from '../../testing/chatFixtures';
import { messageMenu, offersMenu } from './menu';

describe('message menu', () => {
  it.each([
    [
      'an own text',
      { kind: 'text' },
      { mine: true, canDelete: true },
      ['reply', 'copy', 'forward', 'edit', 'delete'],
    ],
    [
      'another’s text',
      { kind: 'text' },
      { mine: false, canDelete: false },
      ['reply', 'copy', 'forward'],
    ],
    [
      'an own encrypted message',
      { kind: 'encrypted', body: 'opened' },
      { mine: true, canDelete: true },
      ['reply', 'delete'],
    ],
    [
      'media with a caption',
      { kind: 'media', body: 'caption' },
      { mine: true, canDelete: true },
      ['reply', 'forward', 'delete'],
    ],
    [
      'a text without body',
      { kind: 'text', body: null },
      { mine: true, canDelete: false },
      ['reply', 'forward', 'edit'],
    ],
    [
      'a channel post for a subscriber',
      { kind: 'text' },
      { mine: false, canDelete: false, canEdit: false, canReply: false },
      ['copy', 'forward'],
    ],
    [
      'a channel post for its admin',
      { kind: 'text' },
      { mine: false, canDelete: true, canEdit: true, canReply: true },
      ['reply', 'copy', 'forward', 'edit', 'delete'],
    ],
  ] as const)('%s', (_name, fields, rights, actions) => {
    expect(messageMenu(message(1, fields), rights).actions).toEqual(actions);
  });

  it('offers the reaction row unless the chat turned reactions off', () => {
    const rights = { mine: false, canDelete: false };
    expect(messageMenu(message(1), rights).reactions).toBe(true);
    expect(messageMenu(message(1), { ...rights, reactionsEnabled: false }).reactions).toBe(false);
  });

  it.each([
    ['a sent message', {}, 'sent', true],
    ['an unsent one', {}, 'pending', false],
    ['a failed one', {}, 'failed', false],
    ['a deleted one', { deletedAt: '2026-01-01T00:00:00.000Z' }, undefined, false],
  ] as const)('%s has a menu: %s', (_name, fields, status, offered) => {
    expect(offersMenu(message(1, fields), status)).toBe(offered);
  });
});
