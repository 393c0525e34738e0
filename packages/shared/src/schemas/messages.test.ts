import { describe, expect, it } from 'vitest';
import { ID, issuesOf, message, parsed } from '../testing/fixtures';
import { emojiSchema, historyQuerySchema, messageSchema, sendMessageBodySchema } from './messages';

const envelope = {
  recipientDeviceId: ID.other,
  senderDeviceId: ID.user,
  ciphertext: 'AAAA',
  nonce: 'BBBB',
};

describe('sendMessageBodySchema', () => {
  it.each([
    ['a body', { body: 'hi' }],
    ['one attachment and no body', { attachmentIds: [ID.message] }],
    ['a blank body and one attachment', { body: '   ', attachmentIds: [ID.message] }],
    ['one envelope and no body', { envelopes: [envelope] }],
  ])('accepts %s', (_, fields) => {
    expect(sendMessageBodySchema.safeParse({ clientMsgId: ID.message, ...fields }).success).toBe(
      true,
    );
  });

  it.each([
    ['nothing', {}],
    ['a blank body', { body: ' \n\t ' }],
    ['empty lists', { body: '', attachmentIds: [], envelopes: [] }],
  ])('rejects %s with empty_message', (_, fields) => {
    expect(issuesOf(sendMessageBodySchema, { clientMsgId: ID.message, ...fields })).toEqual([
      ': empty_message',
    ]);
  });

  it('keeps the body untrimmed and defaults the attachment ids', () => {
    expect(parsed(sendMessageBodySchema, { clientMsgId: ID.message, body: '  hi\n' })).toEqual({
      clientMsgId: ID.message,
      body: '  hi\n',
      attachmentIds: [],
    });
  });

  it.each([
    ['a body over 4096', { body: 'x'.repeat(4097) }, 'body'],
    ['11 attachment ids', { attachmentIds: Array<string>(11).fill(ID.message) }, 'attachmentIds'],
    ['65 envelopes', { envelopes: Array<object>(65).fill(envelope) }, 'envelopes'],
    ['a reply to no uuid', { body: 'hi', replyToId: 'last' }, 'replyToId'],
  ])('rejects %s', (_, fields, path) => {
    expect(issuesOf(sendMessageBodySchema, { clientMsgId: ID.message, ...fields })).toContainEqual(
      expect.stringMatching(`^${path}: `),
    );
  });
});

describe('emojiSchema', () => {
  it.each(['👍', '👍🏽', '👨‍👩‍👧‍👦', '7'])('accepts %s', (emoji) => {
    expect(emojiSchema.safeParse(emoji).success).toBe(true);
  });

  it.each([
    ['a letter', 'a'],
    ['an empty text', ''],
    ['more than 16 code units', '👍'.repeat(9)],
  ])('rejects %s with emoji_format', (_, emoji) => {
    expect(issuesOf(emojiSchema, emoji)).toEqual([': emoji_format']);
  });
});

describe('historyQuerySchema', () => {
  it.each([
    [{}, 50],
    [{ limit: '100' }, 100],
  ])('reads %j with limit %d', (query, limit) => {
    expect(parsed(historyQuerySchema, query).limit).toBe(limit);
  });

  it('rejects a limit above 100', () => {
    expect(issuesOf(historyQuerySchema, { limit: '101' })).toEqual([
      expect.stringMatching(/^limit: /),
    ]);
  });
});

describe('messageSchema', () => {
  it('reads a reply and a forward', () => {
    const quoted = {
      ...message,
      replyTo: { id: ID.other, senderId: null, body: null, kind: 'media', deleted: true },
      forwardedFrom: { messageId: null, senderId: ID.user },
    };
    expect(parsed(messageSchema, quoted)).toEqual(quoted);
  });

  it.each([
    ['an unknown kind', { kind: 'sticker' }, 'kind'],
    ['a createdAt with an offset', { createdAt: '2025-03-01T12:30:45+03:00' }, 'createdAt'],
    ['a missing editedAt', { editedAt: undefined }, 'editedAt'],
  ])('rejects %s', (_, change, path) => {
    expect(issuesOf(messageSchema, { ...message, ...change })).toEqual([
      expect.stringMatching(`^${path}: `),
    ]);
  });
});
