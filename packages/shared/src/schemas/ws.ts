import { z } from 'zod';
import { ERROR_CODES } from '../errors';
import { appConfigSchema } from './app';
import { callSchema } from './calls';
import { messageSchema, reactionSummarySchema, sendMessageBodySchema } from './messages';
import { timestampSchema, uuidSchema } from './primitives';

/** Path of the realtime socket under the server address. */
export const WS_PATH = '/v1/ws';
/** The server closes a socket not authenticated within this time (close code 4408). */
export const WS_AUTH_TIMEOUT_MS = 10_000;
/** The client's `ping` interval once authenticated. */
export const WS_HEARTBEAT_MS = 25_000;

/** The server's close codes. */
export const WS_CLOSE = {
  unauthorized: 4401,
  sessionRevoked: 4403,
  authTimeout: 4408,
  protocolError: 4400,
} as const;

/** Frames from the page to the server. */
export const clientEventSchema = z.discriminatedUnion('type', [
  /** The first frame on every socket. */
  z.object({ type: z.literal('auth'), accessToken: z.string().min(10).max(4096) }),
  z.object({ type: z.literal('ping') }),
  /** Answered by `ack`, or by an `error` whose `ref` is the message's `clientMsgId`. */
  z.object({ type: z.literal('message.send'), chatId: uuidSchema, message: sendMessageBodySchema }),
  z.object({ type: z.literal('typing'), chatId: uuidSchema }),
  z.object({ type: z.literal('read'), chatId: uuidSchema, messageId: uuidSchema }),
  z.object({ type: z.literal('delivered'), chatId: uuidSchema, messageId: uuidSchema }),
]);

export type ClientEvent = z.infer<typeof clientEventSchema>;
/** A client frame as the page builds it, before defaults apply. */
export type ClientEventInput = z.input<typeof clientEventSchema>;

/** Frames from the server to the page. */
export const serverEventSchema = z.discriminatedUnion('type', [
  z.object({ type: z.literal('auth.ok'), userId: uuidSchema, sessionId: uuidSchema }),
  z.object({ type: z.literal('pong') }),
  /** The sent message as stored by the server. */
  z.object({ type: z.literal('ack'), clientMsgId: uuidSchema, message: messageSchema }),
  z.object({ type: z.literal('message.new'), message: messageSchema }),
  z.object({ type: z.literal('message.updated'), message: messageSchema }),
  z.object({ type: z.literal('message.deleted'), chatId: uuidSchema, messageId: uuidSchema }),
  /** `reactions` is the whole new list. */
  z.object({
    type: z.literal('reaction.updated'),
    chatId: uuidSchema,
    messageId: uuidSchema,
    reactions: z.array(reactionSummarySchema),
  }),
  z.object({
    type: z.literal('receipt'),
    chatId: uuidSchema,
    userId: uuidSchema,
    lastDeliveredId: uuidSchema.nullable(),
    lastReadId: uuidSchema.nullable(),
  }),
  z.object({ type: z.literal('typing'), chatId: uuidSchema, userId: uuidSchema }),
  z.object({
    type: z.literal('presence'),
    userId: uuidSchema,
    online: z.boolean(),
    lastSeenAt: timestampSchema.nullable(),
  }),
  /** Carries no chat data. */
  z.object({ type: z.literal('chat.updated'), chatId: uuidSchema }),
  /** The user is no longer in the chat. */
  z.object({ type: z.literal('chat.removed'), chatId: uuidSchema }),
  z.object({ type: z.literal('session.revoked'), sessionId: uuidSchema }),
  /** Rings unless this user started the call. */
  z.object({ type: z.literal('call.ring'), call: callSchema }),
  z.object({ type: z.literal('call.updated'), call: callSchema }),
  z.object({
    type: z.literal('call.declined'),
    chatId: uuidSchema,
    callId: uuidSchema,
    userId: uuidSchema,
  }),
  z.object({ type: z.literal('call.ended'), chatId: uuidSchema, callId: uuidSchema }),
  z.object({ type: z.literal('app.config'), config: appConfigSchema }),
  /** With `ref`, it answers the `message.send` whose `clientMsgId` equals `ref`. */
  z.object({
    type: z.literal('error'),
    code: z.enum(ERROR_CODES),
    message: z.string(),
    ref: z.string().optional(),
  }),
]);

export type ServerEvent = z.infer<typeof serverEventSchema>;

/** The server frame of one `type`. */
export type ServerEventOf<Type extends ServerEvent['type']> = Extract<ServerEvent, { type: Type }>;
