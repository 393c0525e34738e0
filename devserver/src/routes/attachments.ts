import type { IncomingMessage } from 'node:http';

import type { Attachment, MediaTab } from '@kelo/shared';
import {
  attachmentSchema,
  historyResponseSchema,
  meSchema,
  mediaQuerySchema,
  mediaUrlResponseSchema,
  presignAttachmentBodySchema,
  presignAvatarBodySchema,
  presignResponseSchema,
  setAvatarBodySchema,
} from '@kelo/shared';

import type { DevContext } from '../context.js';
import { HttpError, notFound } from '../http/errors.js';
import { requestUrl } from '../http/pipeline.js';
import type { BytesAnswer, Route } from '../http/router.js';
import { defineRoute } from '../http/router.js';
import type { AttachmentRecord } from '../state/storage.js';
import { toAttachment } from '../state/storage.js';
import { toMe } from '../state/users.js';
import { historyPage } from './chats.js';
import { memberChat, messagesInOrder, requestOrigin } from './chatViews.js';

/** How long presigned URLs live. */
export const PRESIGN_TTL_SEC = 900;
const STORAGE_PATH = '/storage/';
/** Avatars are public: their URL is shown by any client without a signature. */
const AVATAR_PREFIX = 'avatar-';

const refused = (message: string) => new HttpError(403, 'forbidden', message);

function nowSec(dev: DevContext): number {
  return Math.floor(dev.clock.now() / 1000);
}

/** A presigned URL of this server's object store. */
function presignedUrl(dev: DevContext, base: string, method: 'PUT' | 'GET', key: string): string {
  const query = dev.state.storage.sign(method, key, nowSec(dev) + PRESIGN_TTL_SEC);
  return `${base}${STORAGE_PATH}${key}?${query}`;
}

/**
 * The upload's bytes, exactly as long as its terms say: a declared or received length other than
 * that is refused before more is read.
 */
async function readUpload(req: IncomingMessage, size: number): Promise<Uint8Array> {
  const declared = req.headers['content-length'];
  if (declared !== undefined && Number(declared) !== size) {
    throw refused(`the upload must be ${size} bytes long`);
  }
  const chunks: Buffer[] = [];
  let received = 0;
  for await (const chunk of req as AsyncIterable<Buffer>) {
    received += chunk.length;
    if (received > size) throw refused(`the upload must be ${size} bytes long`);
    chunks.push(chunk);
  }
  if (received !== size) throw refused(`the upload must be ${size} bytes long`);
  return new Uint8Array(Buffer.concat(chunks));
}

const TAB_KINDS: Record<MediaTab, readonly Attachment['kind'][]> = {
  media: ['image', 'video'],
  file: ['file'],
  voice: ['voice'],
  video_note: ['video_note'],
};

/**
 * Attachments (presign, completion, download URLs, a chat's media history), the avatar upload,
 * and the object store the presigned URLs point at.
 */
export function attachmentRoutes(dev: DevContext): Route[] {
  const { attachments, storage, avatarUploads, users } = dev.state;

  /** Whether the user may read the attachment: its uploader, or a member of a chat it is in. */
  const mayRead = (userId: string, record: AttachmentRecord): boolean =>
    record.ownerId === userId ||
    dev.state.chats
      .all()
      .some(
        (chat) =>
          chat.memberIds.includes(userId) &&
          dev.state.chats
            .messages(chat.id)
            .some((message) => message.attachments.some((a) => a.id === record.id)),
      );

  return [
    defineRoute({
      method: 'POST',
      path: '/v1/attachments/presign',
      auth: true,
      body: presignAttachmentBodySchema,
      answer: presignResponseSchema,
      handle: ({ auth, body, req }) => {
        const id = dev.newId();
        const record: AttachmentRecord = {
          id,
          ownerId: auth.user.id,
          objectKey: `att-${id}`,
          fileName: body.fileName,
          mime: body.mime,
          size: body.size,
          width: body.width ?? null,
          height: body.height ?? null,
          encrypted: body.encrypted,
          kind: body.kind ?? 'file',
          durationMs: body.durationMs ?? null,
          waveform: body.waveform ?? null,
          completed: false,
        };
        attachments.add(record);
        storage.expect(record.objectKey, { contentType: body.mime, size: body.size });
        return {
          id,
          uploadUrl: presignedUrl(dev, requestOrigin(req), 'PUT', record.objectKey),
          headers: { 'Content-Type': body.mime },
          expiresInSec: PRESIGN_TTL_SEC,
        };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/attachments/{id}/complete',
      auth: true,
      answer: attachmentSchema,
      handle: ({ auth, params }) => {
        const record = attachments.get(params.id ?? '');
        if (!record || record.ownerId !== auth.user.id) throw notFound('no such attachment');
        if (!storage.get(record.objectKey)) throw notFound('nothing was uploaded for it yet');
        record.completed = true;
        return toAttachment(record);
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/attachments/{id}/url',
      auth: true,
      answer: mediaUrlResponseSchema,
      handle: ({ auth, params, req }) => {
        const record = attachments.get(params.id ?? '');
        if (!record || !record.completed || !mayRead(auth.user.id, record)) {
          throw notFound('no such attachment');
        }
        return {
          url: presignedUrl(dev, requestOrigin(req), 'GET', record.objectKey),
          expiresInSec: PRESIGN_TTL_SEC,
        };
      },
    }),

    defineRoute({
      method: 'GET',
      path: '/v1/chats/{id}/media',
      auth: true,
      query: mediaQuerySchema,
      answer: historyResponseSchema,
      handle: ({ auth, params, query }) => {
        const chat = memberChat(dev, auth.user.id, params.id ?? '');
        const kinds = TAB_KINDS[query.tab];
        const holding = messagesInOrder(dev, chat.id).filter(
          (message) =>
            message.deletedAt === null && message.attachments.some((a) => kinds.includes(a.kind)),
        );
        return historyPage(holding, {
          limit: query.limit,
          ...(query.before === undefined ? {} : { before: query.before }),
        });
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/me/avatar/presign',
      auth: true,
      body: presignAvatarBodySchema,
      answer: presignResponseSchema,
      handle: ({ auth, body, req }) => {
        const key = `${AVATAR_PREFIX}${dev.newId()}`;
        avatarUploads.set(key, auth.user.id);
        storage.expect(key, { contentType: body.mime, size: body.size });
        return {
          id: key,
          uploadUrl: presignedUrl(dev, requestOrigin(req), 'PUT', key),
          headers: { 'Content-Type': body.mime },
          expiresInSec: PRESIGN_TTL_SEC,
        };
      },
    }),

    defineRoute({
      method: 'POST',
      path: '/v1/me/avatar',
      auth: true,
      body: setAvatarBodySchema,
      answer: meSchema,
      handle: ({ auth, body, req }) => {
        if (avatarUploads.get(body.key) !== auth.user.id || !storage.get(body.key)) {
          throw notFound('no uploaded avatar with this key');
        }
        return toMe(
          users.update(auth.user, { avatarUrl: `${requestOrigin(req)}${STORAGE_PATH}${body.key}` }),
        );
      },
    }),

    defineRoute({
      method: 'PUT',
      path: `${STORAGE_PATH}{key}`,
      auth: false,
      answer: 'empty',
      handle: async ({ params, req }) => {
        const key = params.key ?? '';
        const contentType = req.headers['content-type'] ?? null;
        const logged = { method: 'PUT' as const, key, contentType, at: dev.clock.now() };
        try {
          const query = requestUrl(req).searchParams;
          if (
            !storage.verify('PUT', key, query.get('expires'), query.get('signature'), nowSec(dev))
          ) {
            throw refused('the signature is not valid or has expired');
          }
          const terms = storage.termsOf(key);
          if (!terms) throw refused('no upload was presigned for this key');
          if (contentType !== terms.contentType) {
            throw refused(`the upload must be of type ${terms.contentType}`);
          }
          const bytes = await readUpload(req, terms.size);
          storage.put(key, { bytes, contentType: terms.contentType });
          storage.record({ ...logged, status: 204, size: bytes.length });
        } catch (failure) {
          if (failure instanceof HttpError)
            storage.record({ ...logged, status: failure.status, size: 0 });
          // The rest of a refused body is not read: the connection cannot carry another request.
          req.resume();
          throw failure;
        }
      },
    }),

    defineRoute({
      method: 'GET',
      path: `${STORAGE_PATH}{key}`,
      auth: false,
      answer: 'bytes',
      handle: ({ params, req }): BytesAnswer => {
        const key = params.key ?? '';
        const logged = { method: 'GET' as const, key, contentType: null, at: dev.clock.now() };
        const query = requestUrl(req).searchParams;
        const signed =
          key.startsWith(AVATAR_PREFIX) ||
          storage.verify('GET', key, query.get('expires'), query.get('signature'), nowSec(dev));
        const object = signed ? storage.get(key) : undefined;
        if (!object) {
          storage.record({ ...logged, status: signed ? 404 : 403, size: 0 });
          throw signed
            ? notFound('no such object')
            : refused('the signature is not valid or has expired');
        }
        storage.record({ ...logged, status: 200, size: object.bytes.length });
        return { contentType: object.contentType, bytes: object.bytes };
      },
    }),
  ];
}
