import type { Message } from '@kelo/shared';
import { idSchema, messageKindSchema, messageSchema, reactionSummarySchema } from '@kelo/shared';
import { z } from 'zod';

import { isoTime } from '../clock.js';
import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import { createIdGenerator } from '../ids.js';
import { quoteOf } from '../routes/messages.js';
import { summarizeIssues } from '../schema.js';

const seededMessageSchema = z.object({
  createdAt: z.iso.datetime(),
  /** Null: a deleted account's message. */
  senderId: idSchema.nullable(),
  kind: messageKindSchema.default('text'),
  body: z.string().max(4096).nullable().default(null),
  /** A system message's payload; stored as its JSON text in `body`. */
  system: z.record(z.string(), z.unknown()).optional(),
  /** The position of an earlier message of this batch that this one answers. */
  replyTo: z.number().int().min(0).optional(),
  reactions: z.array(reactionSummarySchema).default([]),
  deleted: z.boolean().default(false),
  edited: z.boolean().default(false),
});

const historyBodySchema = z.object({
  /** Oldest first; equal times keep their order. */
  messages: z.array(seededMessageSchema).min(1).max(20_000),
});

type Seeded = z.infer<typeof seededMessageSchema>;

const invalid = (message: string): HttpError => new HttpError(400, 'validation_failed', message);

/**
 * Seeds a chat's history in one call, at the times given. Each id is made from its message's
 * `createdAt`, so ordering by id (as the history and the page do) is ordering by time.
 */
export function historyRoutes(dev: DevContext): Route[] {
  return [
    defineRoute({
      method: 'POST',
      path: '/__control/chats/{id}/history',
      auth: false,
      body: historyBodySchema,
      answer: 'json',
      handle: ({ body, params }) => {
        const chat = dev.state.chats.get(params.id ?? '');
        if (!chat) throw notFound('no chat with this id');
        const times = body.messages.map((m) => Date.parse(m.createdAt));
        if (times.some((time, index) => index > 0 && time < (times[index - 1] ?? 0))) {
          throw invalid('give the messages oldest first');
        }
        let at = 0;
        const idAt = createIdGenerator({ now: () => at });
        const stored: Message[] = [];
        for (const [index, seeded] of body.messages.entries()) {
          at = times[index] ?? 0;
          if (seeded.senderId !== null && !chat.memberIds.includes(seeded.senderId)) {
            throw notFound(`the sender of message ${index} is not a member`);
          }
          if (seeded.replyTo !== undefined && seeded.replyTo >= index) {
            throw invalid(`message ${index} answers one that is not before it`);
          }
          const replied = seeded.replyTo === undefined ? undefined : stored[seeded.replyTo];
          const message = seededMessage(seeded, idAt, chat.id, replied);
          const checked = messageSchema.safeParse(message);
          if (!checked.success) {
            throw new HttpError(400, 'validation_failed', `message ${index} is not valid`, {
              details: { issues: summarizeIssues(checked.error) },
            });
          }
          stored.push(message);
        }
        for (const message of stored) dev.state.chats.addMessage(message);
        return { messages: stored };
      },
    }),
  ];
}

function seededMessage(
  seeded: Seeded,
  idAt: () => string,
  chatId: string,
  replied: Message | undefined,
): Message {
  const createdAt = isoTime(Date.parse(seeded.createdAt));
  const deleted = seeded.deleted;
  const body = seeded.system ? JSON.stringify(seeded.system) : seeded.body;
  return {
    id: idAt(),
    chatId,
    senderId: seeded.senderId,
    clientMsgId: idAt(),
    kind: seeded.system ? 'system' : seeded.kind,
    body: deleted ? null : body,
    replyTo: replied ? quoteOf(replied) : null,
    forwardedFrom: null,
    attachments: [],
    reactions: deleted ? [] : seeded.reactions,
    envelopes: [],
    editedAt: seeded.edited ? createdAt : null,
    deletedAt: deleted ? createdAt : null,
    createdAt,
  };
}
