import type { ApiError, AuthTokens, ErrorCode, Me } from '@kelo/shared';
import {
  apiErrorSchema,
  appConfigSchema,
  chatTypeSchema,
  ERROR_CODES,
  idSchema,
  otpChannelsResponseSchema,
  phoneE164Schema,
  registerDeviceKeyBodySchema,
  serverEventSchema,
  updateProfileBodySchema,
} from '@kelo/shared';
import { z } from 'zod';

import { isoTime, ManualClock } from '../clock.js';
import type { DevContext } from '../context.js';
import { conflict, HttpError, notFound } from '../http/errors.js';
import type { Route } from '../http/router.js';
import { defineRoute, HTTP_METHODS } from '../http/router.js';
import { checkChannelUsername, seedMessages } from '../routes/newChats.js';
import { enableTwoFactor, TOTP_ISSUER } from '../routes/twoFactor.js';
import { summarizeIssues } from '../schema.js';
import { downloadFileNameSchema, updateManifestSchema } from '../state/updates.js';
import { toMe } from '../state/users.js';
import { otpauthUrl } from '../totp.js';
import { historyRoutes } from './history.js';

const patternFields = {
  /** An HTTP method; absent or "*" for any. */
  method: z
    .enum([...HTTP_METHODS, '*'])
    .optional()
    .transform((method) => (method === undefined || method === '*' ? null : method)),
  path: z.string().startsWith('/'),
  /** How many matching requests the rule applies to; absent until cleared. */
  times: z
    .number()
    .int()
    .positive()
    .optional()
    .transform((times) => times ?? null),
};

const failureBodySchema = z
  .object({
    ...patternFields,
    status: z.number().int().min(400).max(599).default(500),
    /** The `error` of the answer's body; the whole body must pass apiErrorSchema. */
    error: z.looseObject({}).optional(),
    raw: z.object({ contentType: z.string().default('text/html'), text: z.string() }).optional(),
    drop: z.boolean().default(false),
  })
  .refine((body) => !(body.error && body.raw), { message: 'give either error or raw, not both' });

/** A key the chat's device list names from now on, whoever holds it. */
const plantedKeyBodySchema = registerDeviceKeyBodySchema.extend({
  userId: idSchema,
  deviceId: z.string().min(1).default('control-planted-device'),
});

const otpDeliveryBodySchema = z
  .object({
    channel: z.enum(['console', 'asked']),
    resendAfterSec: z.number().int().min(0).max(3600),
    resendIntervalSec: z.number().int().min(0).max(3600),
  })
  .partial();

const delayBodySchema = z
  .object({
    ...patternFields,
    ms: z.number().int().min(0).max(600_000).optional(),
    /** Instead of `ms`: until POST /__control/delays/held/release. */
    held: z.boolean().default(false),
    beforeServing: z.boolean().default(false),
  })
  .refine((body) => (body.ms === undefined) === body.held, { message: 'give either ms or held' })
  .transform(({ ms, ...rest }) => ({ ...rest, ms: ms ?? 0 }));

/** Codes the ws library lets a server send (1005 and 1006 are never sent; use `terminate`). */
const closeCodeSchema = z
  .number()
  .int()
  .refine(
    (code) =>
      code === 1000 ||
      (code >= 1001 && code <= 1014 && ![1004, 1005, 1006].includes(code)) ||
      (code >= 3000 && code <= 4999),
    {
      message: 'not a close code a server may send',
    },
  );

const closeSocketsBodySchema = z
  .object({
    userId: idSchema.optional(),
    code: closeCodeSchema.optional(),
    reason: z.string().max(120).default(''),
    /** Cut the connection without a close frame (the client sees 1006). */
    terminate: z.boolean().default(false),
  })
  .refine((body) => body.terminate || body.code !== undefined, {
    message: 'give a code or terminate',
  });

const pushBodySchema = z.object({ userId: idSchema.optional(), frame: z.unknown() });

/** A new manifest (null: the default again, without files) and installer files to serve, as Base64. */
const updateBodySchema = z.object({
  manifest: updateManifestSchema.nullable().optional(),
  files: z.record(downloadFileNameSchema, z.base64()).optional(),
});

const userBodySchema = z.object({
  phone: phoneE164Schema,
  /** Profile fields, as PATCH /v1/me takes them. */
  ...updateProfileBodySchema.shape,
  /** true: (re)enable with a new secret and new backup codes; false: turn off. */
  twoFactor: z.boolean().optional(),
  /** Also sign the user in on a new session and answer its tokens. */
  session: z.boolean().default(false),
  /** A Google account (any name the consent page is given) to link to the user. */
  google: z.string().trim().min(1).max(254).optional(),
  email: z.email().nullable().optional(),
  emailVerified: z.boolean().optional(),
  /** Sessions of other devices, signed in as they are. */
  otherSessions: z
    .array(
      z.object({
        deviceName: z.string().max(64).default(''),
        os: z.string().max(32).default(''),
        appVersion: z.string().max(32).default(''),
        ip: z.string().max(64).nullable().default(null),
        city: z.string().max(64).nullable().default(null),
      }),
    )
    .max(20)
    .default([]),
});

const clockBodySchema = z
  .object({ advanceMs: z.number().int().optional(), set: z.iso.datetime().optional() })
  .refine((body) => (body.advanceMs === undefined) !== (body.set === undefined), {
    message: 'give either advanceMs or set',
  });

const otpQuerySchema = z.object({ phone: phoneE164Schema });

const chatBodySchema = z.object({
  type: chatTypeSchema.default('group'),
  title: z.string().min(1).max(128).default('Test chat'),
  /** Account ids; the first one owns the chat. */
  memberIds: z.array(idSchema).min(1).max(500),
  isE2ee: z.boolean().default(false),
  username: z.string().min(1).max(32).optional(),
  isPublic: z.boolean().optional(),
  description: z.string().max(512).optional(),
  /** Members made admins. */
  adminIds: z.array(idSchema).optional(),
  signMessages: z.boolean().optional(),
  reactionsEnabled: z.boolean().optional(),
  /** Bulk seeding: this many chats, titled with a number after the first. */
  count: z.number().int().min(1).max(5000).default(1),
  /** Text messages stored in each chat, oldest first, as if `senderId` had sent them. */
  messages: z
    .object({
      senderId: idSchema,
      count: z.number().int().min(1).max(5000),
      body: z.string().min(1).max(4096).default('Сообщение'),
    })
    .optional(),
});

const timesField = z.number().int().positive().optional();

const dropBodySchema = z.object({ times: timesField });

const sendErrorBodySchema = z.object({
  code: z.enum(ERROR_CODES),
  message: z.string().max(500).default('injected failure'),
  times: timesField,
});

export interface ControlUserAnswer {
  user: Me;
  twoFactor?: { secret: string; otpauthUrl: string; backupCodes: string[] };
  session?: { sessionId: string; tokens: AuthTokens };
}

/** The test-only API under /__control/; served only when the server is started with it. */
export function controlRoutes(dev: DevContext): Route[] {
  const { state, faults, realtime, clock } = dev;

  const invalid = (issues: Parameters<typeof summarizeIssues>[0], what: string): HttpError =>
    new HttpError(400, 'validation_failed', `${what} is not valid`, {
      details: { issues: summarizeIssues(issues) },
    });

  return [
    defineRoute({
      method: 'POST',
      path: '/__control/reset',
      auth: false,
      answer: 'empty',
      handle: () => {
        realtime.closeUser(null, 1012, 'server state reset');
        state.reset();
        faults.clearFailures();
        faults.clearDelays();
        faults.releaseHeld();
        dev.realtimeFaults.clear();
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/__control/failures',
      auth: false,
      body: failureBodySchema,
      answer: 'json',
      handle: ({ body }) => {
        const { error, raw, ...rest } = body;
        let errorBody: ApiError | null = null;
        if (!raw) {
          const code: ErrorCode = body.status >= 500 ? 'internal' : 'bad_request';
          const checked = apiErrorSchema.safeParse({
            error: { code, message: 'injected failure', ...error },
          });
          if (!checked.success) throw invalid(checked.error, 'the error body');
          errorBody = checked.data;
        }
        return { id: faults.addFailure({ ...rest, body: errorBody, raw: raw ?? null }) };
      },
    }),
    defineRoute({
      method: 'GET',
      path: '/__control/failures',
      auth: false,
      answer: 'json',
      handle: () => ({ failures: faults.listFailures() }),
    }),
    defineRoute({
      method: 'DELETE',
      path: '/__control/failures',
      auth: false,
      answer: 'empty',
      handle: () => faults.clearFailures(),
    }),

    defineRoute({
      method: 'POST',
      path: '/__control/delays',
      auth: false,
      body: delayBodySchema,
      answer: 'json',
      handle: ({ body }) => ({ id: faults.addDelay(body) }),
    }),
    defineRoute({
      method: 'GET',
      path: '/__control/delays',
      auth: false,
      answer: 'json',
      handle: () => ({ delays: faults.listDelays() }),
    }),
    defineRoute({
      method: 'DELETE',
      path: '/__control/delays',
      auth: false,
      answer: 'empty',
      handle: () => faults.clearDelays(),
    }),
    defineRoute({
      method: 'GET',
      path: '/__control/delays/held',
      auth: false,
      answer: 'json',
      handle: () => ({ held: faults.listHeld() }),
    }),
    defineRoute({
      method: 'POST',
      path: '/__control/delays/held/release',
      auth: false,
      answer: 'json',
      handle: () => ({ released: faults.releaseHeld() }),
    }),

    defineRoute({
      method: 'GET',
      path: '/__control/log',
      auth: false,
      answer: 'json',
      handle: () => ({ requests: state.requestLog.list() }),
    }),
    defineRoute({
      method: 'DELETE',
      path: '/__control/log',
      auth: false,
      answer: 'empty',
      handle: () => state.requestLog.clear(),
    }),

    defineRoute({
      method: 'GET',
      path: '/__control/storage/log',
      auth: false,
      answer: 'json',
      handle: () => ({
        requests: state.storage.log().map((entry) => ({ ...entry, at: isoTime(entry.at) })),
      }),
    }),
    defineRoute({
      method: 'DELETE',
      path: '/__control/storage/log',
      auth: false,
      answer: 'empty',
      handle: () => state.storage.clearLog(),
    }),
    defineRoute({
      method: 'GET',
      path: '/__control/storage/objects/{key}',
      auth: false,
      answer: 'json',
      handle: ({ params }) => {
        const object = state.storage.get(params.key ?? '');
        if (!object) throw notFound('no such object');
        return {
          contentType: object.contentType,
          size: object.bytes.length,
          base64: Buffer.from(object.bytes).toString('base64'),
        };
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/__control/bugs',
      auth: false,
      answer: 'json',
      handle: () => ({ bugs: dev.bugs.list() }),
    }),

    defineRoute({
      method: 'GET',
      path: '/__control/otp',
      auth: false,
      query: otpQuerySchema,
      answer: 'json',
      handle: ({ query }) => {
        const sent = state.otp.lastSent(query.phone);
        if (!sent) throw notFound('no code was sent to this number');
        return { ...sent, sentAt: isoTime(sent.sentAt), expiresAt: isoTime(sent.expiresAt) };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/__control/users',
      auth: false,
      body: userBodySchema,
      answer: 'json',
      handle: ({ body }): ControlUserAnswer => {
        const {
          phone,
          twoFactor,
          session: signIn,
          google,
          email,
          emailVerified,
          otherSessions,
          ...profile
        } = body;
        const user = state.users.findByPhone(phone) ?? state.users.create(phone);
        if (profile.username !== undefined) {
          const holder = state.users.findByUsername(profile.username);
          if (holder && holder.id !== user.id) {
            throw new HttpError(409, 'username_taken', 'this user name is taken');
          }
        }
        state.users.update(user, profile);
        if (google !== undefined) {
          state.google.link(google, user.id);
          if (!user.linkedProviders.includes('google')) user.linkedProviders.push('google');
        }
        if (email !== undefined) user.email = email;
        if (emailVerified !== undefined) user.emailVerified = emailVerified;
        otherSessions.forEach(({ ip, city, ...device }, index) => {
          const deviceId = `control-other-device-${index + 1}`;
          state.sessions.create(user.id, { ...device, deviceId }, ip, city);
        });

        const answer: Omit<ControlUserAnswer, 'user'> = {};
        if (twoFactor === true) {
          const backupCodes = enableTwoFactor(user);
          const secret = user.twoFactor.secret ?? '';
          answer.twoFactor = {
            secret,
            otpauthUrl: otpauthUrl(secret, user.phone, TOTP_ISSUER),
            backupCodes,
          };
        } else if (twoFactor === false) {
          user.twoFactor = { secret: null, pendingSecret: null, backupCodes: [] };
        }
        if (signIn) {
          const device = {
            deviceId: 'control-api-device',
            deviceName: 'control API',
            os: '',
            appVersion: '',
          };
          const { session, tokens } = state.sessions.create(user.id, device, null);
          answer.session = { sessionId: session.id, tokens };
        }
        return { user: toMe(user), ...answer };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/__control/chats',
      auth: false,
      body: chatBodySchema,
      answer: 'json',
      handle: ({ body }) => {
        const unknown = body.memberIds.filter((id) => !state.users.get(id));
        if (unknown.length > 0) throw notFound(`no account with the id ${unknown.join(', ')}`);
        const { count, messages, ...fields } = body;
        const memberIds = [...new Set(body.memberIds)];
        if (messages && !memberIds.includes(messages.senderId)) {
          throw notFound('the sender of the seeded messages is not a member');
        }
        if (fields.type === 'channel') checkChannelUsername(dev, fields.username);
        const created = Array.from({ length: count }, (_, index) => {
          const title = index === 0 ? fields.title : `${fields.title} ${index + 1}`;
          const username = index === 0 ? fields.username : undefined;
          const chat = state.chats.create({ ...fields, title, username, memberIds });
          if (messages) seedMessages(dev, chat.id, messages);
          return chat;
        });
        return count === 1 ? { chat: created[0] } : { chat: created[0], chats: created };
      },
    }),
    defineRoute({
      method: 'GET',
      path: '/__control/chats/{id}',
      auth: false,
      answer: 'json',
      handle: ({ params }) => {
        const chat = state.chats.get(params.id ?? '');
        if (!chat) throw notFound('no chat with this id');
        return {
          chat,
          messages: state.chats.messages(chat.id),
          sends: state.chats.sends(chat.id).map((send) => ({ ...send, at: isoTime(send.at) })),
        };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/__control/chats/{id}/device-keys',
      auth: false,
      body: plantedKeyBodySchema,
      answer: 'json',
      handle: ({ params, body }) => {
        const chat = state.chats.get(params.id ?? '');
        if (!chat) throw notFound('no chat with this id');
        if (!state.users.get(body.userId)) throw notFound('no account with this id');
        const key = state.deviceKeys.register(body, dev.newId, clock.now());
        state.deviceKeys.plant(chat.id, key.id);
        return { key };
      },
    }),

    ...(
      [
        ['acks', (times) => dev.realtimeFaults.dropAcks(times)],
        ['sends', (times) => dev.realtimeFaults.dropSends(times)],
      ] as const satisfies readonly [string, (times: number | null) => void][]
    ).map(([what, drop]) =>
      defineRoute({
        method: 'POST',
        path: `/__control/${what}/drop`,
        auth: false,
        body: dropBodySchema,
        answer: 'json',
        handle: ({ body }) => {
          drop(body.times ?? null);
          return dev.realtimeFaults.list();
        },
      }),
    ),
    defineRoute({
      method: 'POST',
      path: '/__control/send-errors',
      auth: false,
      body: sendErrorBodySchema,
      answer: 'json',
      handle: ({ body }) => {
        dev.realtimeFaults.addSendError(
          { code: body.code, message: body.message },
          body.times ?? null,
        );
        return dev.realtimeFaults.list();
      },
    }),
    defineRoute({
      method: 'GET',
      path: '/__control/realtime-faults',
      auth: false,
      answer: 'json',
      handle: () => dev.realtimeFaults.list(),
    }),
    defineRoute({
      method: 'DELETE',
      path: '/__control/realtime-faults',
      auth: false,
      answer: 'empty',
      handle: () => dev.realtimeFaults.clear(),
    }),

    defineRoute({
      method: 'POST',
      path: '/__control/sessions/{id}/revoke',
      auth: false,
      answer: 'empty',
      handle: ({ params }) => {
        if (!state.sessions.revoke(params.id ?? '')) throw notFound('no open session with this id');
      },
    }),

    defineRoute({
      method: 'PUT',
      path: '/__control/update',
      auth: false,
      body: updateBodySchema,
      answer: 'json',
      handle: ({ body }) => {
        const updates = state.updates;
        if (body.manifest === null) {
          updates.reset();
        } else if (body.manifest !== undefined) {
          updates.manifest = body.manifest;
        }
        for (const [name, base64] of Object.entries(body.files ?? {})) {
          updates.files.set(name, new Uint8Array(Buffer.from(base64, 'base64')));
        }
        return { manifest: updates.manifest, files: [...updates.files.keys()].sort() };
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/__control/sockets',
      auth: false,
      answer: 'json',
      handle: () => ({
        authenticated: realtime.authenticated().map((connection) => connection.identity),
        total: realtime.size(),
      }),
    }),
    defineRoute({
      method: 'POST',
      path: '/__control/sockets/close',
      auth: false,
      body: closeSocketsBodySchema,
      answer: 'json',
      handle: ({ body }) => {
        const userId = body.userId ?? null;
        if (body.terminate) return { closed: realtime.terminateUser(userId) };
        return { closed: realtime.closeUser(userId, body.code ?? 1000, body.reason) };
      },
    }),
    defineRoute({
      method: 'POST',
      path: '/__control/sockets/push',
      auth: false,
      body: pushBodySchema,
      answer: 'json',
      handle: ({ body }) => {
        const frame = serverEventSchema.safeParse(body.frame);
        if (!frame.success) throw invalid(frame.error, 'the frame');
        return { delivered: realtime.sendToUser(body.userId ?? null, frame.data) };
      },
    }),

    defineRoute({
      method: 'PUT',
      path: '/__control/app-config',
      auth: false,
      body: appConfigSchema,
      answer: 'json',
      handle: ({ body }) => {
        state.appConfig = body;
        // Clients hear about a new configuration at once, as they would from an administrator.
        const delivered = realtime.sendToUser(null, { type: 'app.config', config: body });
        return { config: body, delivered };
      },
    }),
    defineRoute({
      method: 'PUT',
      path: '/__control/otp-channels',
      auth: false,
      body: otpChannelsResponseSchema,
      answer: 'json',
      handle: ({ body }) => {
        state.otpChannels = body;
        return body;
      },
    }),

    defineRoute({
      method: 'PUT',
      path: '/__control/otp-delivery',
      auth: false,
      body: otpDeliveryBodySchema,
      answer: 'json',
      handle: ({ body }) => {
        state.otpDelivery = { ...state.otpDelivery, ...body };
        return state.otpDelivery;
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/__control/clock',
      auth: false,
      answer: 'json',
      handle: () => ({ now: isoTime(clock.now()), manual: clock instanceof ManualClock }),
    }),
    defineRoute({
      method: 'POST',
      path: '/__control/clock',
      auth: false,
      body: clockBodySchema,
      answer: 'json',
      handle: ({ body }) => {
        if (!(clock instanceof ManualClock)) {
          throw conflict('the server runs on the system clock; start it with --manual-clock');
        }
        if (body.set !== undefined) clock.set(Date.parse(body.set));
        else clock.advance(body.advanceMs ?? 0);
        return { now: isoTime(clock.now()), manual: true };
      },
    }),
    ...historyRoutes(dev),
  ];
}
