import { describe, expect, expectTypeOf, it } from 'vitest';
import { appConfig, ID, issuesOf, message, NOW, parsed } from '../testing/fixtures';
import { clientEventSchema, serverEventSchema, type ServerEventOf } from './ws';

const call = {
  id: ID.session,
  chatId: ID.chat,
  kind: 'audio',
  startedBy: ID.user,
  startedAt: NOW,
  participants: [ID.user],
};

describe('clientEventSchema', () => {
  const send = { type: 'message.send', chatId: ID.chat };

  it.each([
    { type: 'auth', accessToken: 'a'.repeat(10) },
    { type: 'ping' },
    { ...send, message: { clientMsgId: ID.message, body: 'hi' } },
    { type: 'typing', chatId: ID.chat },
    { type: 'read', chatId: ID.chat, messageId: ID.message },
    { type: 'delivered', chatId: ID.chat, messageId: ID.message },
  ])('accepts a $type frame', (frame) => {
    expect(clientEventSchema.safeParse(frame).success).toBe(true);
  });

  it('rejects a message.send whose body is only blanks, on the message', () => {
    const frame = { ...send, message: { clientMsgId: ID.message, body: '   ' } };
    expect(issuesOf(clientEventSchema, frame)).toEqual(['message: empty_message']);
  });

  it('accepts the same message with one attachment id', () => {
    const frame = {
      ...send,
      message: { clientMsgId: ID.message, body: '   ', attachmentIds: [ID.other] },
    };
    expect(clientEventSchema.safeParse(frame).success).toBe(true);
  });

  it.each([
    ['a short access token', { type: 'auth', accessToken: 'a'.repeat(9) }],
    ['a typing frame without a chat', { type: 'typing' }],
    ['a server-only type', { type: 'pong' }],
  ])('rejects %s', (_, frame) => {
    expect(clientEventSchema.safeParse(frame).success).toBe(false);
  });
});

describe('serverEventSchema', () => {
  const marks = { chatId: ID.chat, messageId: ID.message };

  it.each([
    { type: 'auth.ok', userId: ID.user, sessionId: ID.session },
    { type: 'pong' },
    { type: 'ack', clientMsgId: ID.other, message },
    { type: 'message.new', message },
    { type: 'message.updated', message },
    { type: 'message.deleted', ...marks },
    { type: 'reaction.updated', ...marks, reactions: [{ emoji: '👍', userIds: [ID.user] }] },
    { type: 'receipt', chatId: ID.chat, userId: ID.user, lastDeliveredId: null, lastReadId: null },
    { type: 'typing', chatId: ID.chat, userId: ID.user },
    { type: 'presence', userId: ID.user, online: false, lastSeenAt: null },
    { type: 'chat.updated', chatId: ID.chat },
    { type: 'chat.removed', chatId: ID.chat },
    { type: 'session.revoked', sessionId: ID.session },
    { type: 'call.ring', call },
    { type: 'call.updated', call },
    { type: 'call.declined', chatId: ID.chat, callId: ID.session, userId: ID.other },
    { type: 'call.ended', chatId: ID.chat, callId: ID.session },
    { type: 'app.config', config: appConfig },
    { type: 'error', code: 'rate_limited', message: 'Slow down', ref: ID.message },
  ])('accepts a $type frame', (frame) => {
    expect(parsed(serverEventSchema, frame)).toEqual(frame);
  });

  it.each([
    ['a type not in the table', { type: 'story.new', chatId: ID.chat }],
    ['no type', { chatId: ID.chat }],
    ['an error with an unknown code', { type: 'error', code: 'teapot', message: 'x' }],
    ['a typing frame without its user', { type: 'typing', chatId: ID.chat }],
    [
      'a presence with an offset time',
      { type: 'presence', userId: ID.user, online: true, lastSeenAt: '2025-03-01T12:30:45+03:00' },
    ],
    [
      'an app.config with three downloads',
      {
        type: 'app.config',
        config: { ...appConfig, downloads: { windows: 'w', android: 'a', 'macos-x64': 'm' } },
      },
    ],
    ['a call.ring with a bad call', { type: 'call.ring', call: { ...call, kind: 'screen' } }],
  ])('rejects %s', (_, frame) => {
    expect(serverEventSchema.safeParse(frame).success).toBe(false);
  });

  it('drops keys that a frame does not name', () => {
    const frame = { type: 'chat.updated', chatId: ID.chat, chat: { title: 'x' } };
    expect(parsed(serverEventSchema, frame)).toEqual({ type: 'chat.updated', chatId: ID.chat });
  });

  it('names the variant of one type', () => {
    expectTypeOf<ServerEventOf<'call.ended'>>().toEqualTypeOf<{
      type: 'call.ended';
      chatId: string;
      callId: string;
    }>();
  });
});
