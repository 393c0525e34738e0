import { describe, expect, it } from 'vitest';
import { ID, issuesOf, parsed } from '../testing/fixtures';
import {
  addMembersBodySchema,
  createChatBodySchema,
  presenceQuerySchema,
  updateChatBodySchema,
  updateMyChatSettingsBodySchema,
} from './chats';

/** Distinct valid uuids (version 4, variant 8). */
function uuids(count: number): string[] {
  return Array.from(
    { length: count },
    (_, index) => `00000000-0000-4000-8000-${index.toString(16).padStart(12, '0')}`,
  );
}

describe('createChatBodySchema', () => {
  it('accepts a private channel without a user name, defaulting isPublic to false', () => {
    expect(parsed(createChatBodySchema, { type: 'channel', title: ' News ' })).toEqual({
      type: 'channel',
      title: 'News',
      isPublic: false,
    });
  });

  it('rejects a public channel without a user name, pointing at username', () => {
    expect(
      issuesOf(createChatBodySchema, { type: 'channel', title: 'News', isPublic: true }),
    ).toEqual(['username: public_channel_needs_username']);
  });

  it('accepts a public channel with a user name', () => {
    const channel = { type: 'channel', title: 'News', isPublic: true, username: 'kelo_news' };
    expect(parsed(createChatBodySchema, channel)).toEqual(channel);
  });

  it.each([
    [499, true],
    [500, false],
  ])('a group with %d member ids passes: %s', (count, passes) => {
    const group = { type: 'group', title: 'Team', memberIds: uuids(count) };
    expect(createChatBodySchema.safeParse(group).success).toBe(passes);
  });

  it('defaults the member ids of a group to none', () => {
    expect(parsed(createChatBodySchema, { type: 'group', title: 'Team' })).toHaveProperty(
      'memberIds',
      [],
    );
  });

  it.each([
    ['a blank title', { type: 'group', title: '   ' }, 'title'],
    ['a 129-character title', { type: 'channel', title: 't'.repeat(129) }, 'title'],
    ['a direct chat without a user', { type: 'direct' }, 'userId'],
    ['an unknown type', { type: 'secret', userId: ID.other }, 'type'],
  ])('rejects %s', (_, body, path) => {
    expect(issuesOf(createChatBodySchema, body)).toEqual([expect.stringMatching(`^${path}: `)]);
  });
});

describe('addMembersBodySchema', () => {
  it.each([
    [0, false],
    [1, true],
    [500, true],
    [501, false],
  ])('%d user ids pass: %s', (count, passes) => {
    expect(addMembersBodySchema.safeParse({ userIds: uuids(count) }).success).toBe(passes);
  });
});

describe.each([
  ['updateChatBodySchema', updateChatBodySchema, { username: null }],
  ['updateMyChatSettingsBodySchema', updateMyChatSettingsBodySchema, { mutedUntil: null }],
])('%s', (_, schema, nullOnly) => {
  it('rejects an empty update with empty_update', () => {
    expect(issuesOf(schema, {})).toEqual([': empty_update']);
  });

  it('accepts a single null as an update', () => {
    expect(parsed(schema, nullOnly)).toEqual(nullOnly);
  });
});

describe('presenceQuerySchema', () => {
  it('reads a trailing comma as the ids before it', () => {
    expect(parsed(presenceQuerySchema, { userIds: `${ID.user},${ID.other},` }).userIds).toEqual([
      ID.user,
      ID.other,
    ]);
  });

  it('drops empty pieces between commas', () => {
    expect(parsed(presenceQuerySchema, { userIds: `,${ID.user},,` }).userIds).toEqual([ID.user]);
  });

  it('accepts 100 ids', () => {
    expect(presenceQuerySchema.safeParse({ userIds: uuids(100).join(',') }).success).toBe(true);
  });

  it.each([
    ['101 ids', uuids(101).join(',')],
    ['only commas', ',,'],
    ['an empty text', ''],
    ['a piece that is no uuid', `${ID.user},me`],
    ['blanks around an id', `${ID.user}, ${ID.other}`],
  ])('rejects %s', (_, userIds) => {
    expect(issuesOf(presenceQuerySchema, { userIds })).toEqual([
      expect.stringMatching(/^userIds(\.\d+)?: /),
    ]);
  });
});
