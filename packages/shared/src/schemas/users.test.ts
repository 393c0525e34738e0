import { describe, expect, it } from 'vitest';
import { issuesOf, me, parsed } from '../testing/fixtures';
import {
  deleteAccountBodySchema,
  meSchema,
  updateProfileBodySchema,
  usernameSchema,
} from './users';

describe('usernameSchema', () => {
  it.each([
    ['ab_c9', 'ab_c9'],
    ['John_Doe', 'John_Doe'],
    ['  John_Doe \t', 'John_Doe'],
    ['a'.repeat(32), 'a'.repeat(32)],
  ])('accepts %j as %j', (input, stored) => {
    expect(usernameSchema.parse(input)).toBe(stored);
  });

  it.each([
    ['a leading underscore', '_abcd'],
    ['a trailing underscore', 'abcd_'],
    ['two underscores in a row', 'ab__cd'],
    ['a leading digit', '1abcd'],
    ['a hyphen', 'ab-cd'],
    ['Cyrillic letters', 'иван_петров'],
  ])('rejects %s with username_format', (_, name) => {
    expect(issuesOf(usernameSchema, name)).toEqual([': username_format']);
  });

  it.each([
    ['four characters', 'abcd'],
    ['four characters once trimmed', '  abcd  '],
    ['33 characters', 'a'.repeat(33)],
  ])('rejects %s on length alone', (_, name) => {
    const issues = issuesOf(usernameSchema, name);
    expect(issues).toHaveLength(1);
    expect(issues[0]).not.toContain('username_format');
  });

  it('reports each broken rule', () => {
    expect(issuesOf(usernameSchema, '_a__')).toEqual([
      expect.not.stringContaining('username_format'),
      ': username_format',
      ': username_format',
    ]);
  });
});

describe('updateProfileBodySchema', () => {
  it('rejects an empty update with empty_update', () => {
    expect(issuesOf(updateProfileBodySchema, {})).toEqual([': empty_update']);
  });

  it('counts only the keys it names', () => {
    expect(issuesOf(updateProfileBodySchema, { nickname: 'x' })).toEqual([': empty_update']);
  });

  it('takes bio: null alone as an update that clears the text', () => {
    expect(parsed(updateProfileBodySchema, { bio: null })).toEqual({ bio: null });
  });

  it('trims the bio before its bound', () => {
    expect(parsed(updateProfileBodySchema, { bio: ` ${'b'.repeat(160)} ` }).bio).toHaveLength(160);
    expect(issuesOf(updateProfileBodySchema, { bio: 'b'.repeat(161) })).toEqual([
      expect.stringMatching(/^bio: /),
    ]);
  });

  it('cleans the avatar address and bounds it at 1024 characters', () => {
    const address = `https://cdn.example.com/${'a'.repeat(1000)}`;
    expect(parsed(updateProfileBodySchema, { avatarUrl: ` ${address}\n` }).avatarUrl).toBe(address);
    expect(
      issuesOf(updateProfileBodySchema, { avatarUrl: `${address}${'a'.repeat(1024)}` }),
    ).toEqual([expect.stringMatching(/^avatarUrl: /)]);
    expect(issuesOf(updateProfileBodySchema, { avatarUrl: 'avatar.png' })).toEqual([
      expect.stringMatching(/^avatarUrl: /),
    ]);
  });

  it('rejects a blank display name', () => {
    expect(issuesOf(updateProfileBodySchema, { displayName: '   ' })).toEqual([
      expect.stringMatching(/^displayName: /),
    ]);
  });
});

describe('meSchema', () => {
  it('accepts google as the only linked provider', () => {
    expect(parsed(meSchema, { ...me, linkedProviders: ['google'] }).linkedProviders).toEqual([
      'google',
    ]);
    expect(issuesOf(meSchema, { ...me, linkedProviders: ['apple'] })).toEqual([
      expect.stringMatching(/^linkedProviders\.0: /),
    ]);
  });

  it('requires keys that may hold null', () => {
    const { bio: _bio, ...withoutBio } = me;
    expect(issuesOf(meSchema, withoutBio)).toEqual([expect.stringMatching(/^bio: /)]);
  });
});

describe('deleteAccountBodySchema', () => {
  it.each(['delete', 'DELETE ', 'yes'])('rejects the confirmation %j', (confirm) => {
    expect(deleteAccountBodySchema.safeParse({ confirm }).success).toBe(false);
  });

  it('accepts exactly DELETE', () => {
    expect(deleteAccountBodySchema.safeParse({ confirm: 'DELETE' }).success).toBe(true);
  });
});
