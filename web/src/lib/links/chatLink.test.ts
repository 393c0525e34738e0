import { describe, expect, it } from 'vitest';
import { parseChatLink } from './chatLink';
import { linkify } from './linkify';

describe('parseChatLink', () => {
  it.each([
    ['kelochat://c/news_room', { kind: 'username', value: 'news_room' }],
    ['kelochat://join/AbCdEf12', { kind: 'invite', value: 'AbCdEf12' }],
    ['https://any.example/app/c/news_room', { kind: 'username', value: 'news_room' }],
    ['http://kelo.example/c/news_room', { kind: 'username', value: 'news_room' }],
    ['https://kelo.example/c/news_room/extra', { kind: 'username', value: 'news_room' }],
    ['https://kelo.example/join/a_b-C_d-9', { kind: 'invite', value: 'a_b-C_d-9' }],
    // Values are kept as written: no decoding, no change of case.
    ['https://kelo.example/c/News_Room', { kind: 'username', value: 'News_Room' }],
  ])('%s → %o', (text, ref) => {
    expect(parseChatLink(text)).toEqual(ref);
  });

  it.each([
    ['only one /app is removed', 'https://kelo.example/app/app/c/news_room'],
    ['a name of three characters', 'kelochat://c/abc'],
    ['a name of 33 characters', `kelochat://c/a${'b'.repeat(32)}`],
    ['a name ending in "_"', 'kelochat://c/news_room_'],
    ['a name starting with a digit', 'kelochat://c/1news'],
    ['a token of 7 characters', 'kelochat://join/AbCdEf1'],
    ['a token with a dot', 'kelochat://join/AbCd.Ef12'],
    ['a percent-encoded name', 'https://kelo.example/c/news%5Froom'],
    ['another kind', 'kelochat://u/news_room'],
    ['no value', 'https://kelo.example/c/'],
    ['another scheme', 'ftp://kelo.example/c/news_room'],
    ['no URL at all', 'c/news_room'],
  ])('nothing for %s', (_, text) => {
    expect(parseChatLink(text)).toBeUndefined();
  });
});

describe('linkify', () => {
  it('leaves closing punctuation after a link as text', () => {
    expect(linkify('see https://kelo.example/a).')).toEqual([
      { type: 'text', value: 'see ' },
      { type: 'link', value: 'https://kelo.example/a' },
      { type: 'text', value: ').' },
    ]);
  });

  it.each([
    ['HTTPS://KELO.EXAMPLE/C/X', ['HTTPS://KELO.EXAMPLE/C/X']],
    ['a http://a.b/x?y=1, b https://c.d/e!', ['http://a.b/x?y=1', 'https://c.d/e']],
    ['<https://a.b/c> "https://d.e/f"', ['https://a.b/c', 'https://d.e/f']],
    ['nohttps://a.b is glued to a word', []],
    ['https:// alone', []],
  ])('finds the links in %j', (text, links) => {
    const parts = linkify(text);
    expect(parts.filter((part) => part.type === 'link').map((part) => part.value)).toEqual(links);
    expect(parts.map((part) => part.value).join('')).toBe(text);
    expect(parts.every((part) => part.value !== '')).toBe(true);
  });
});
