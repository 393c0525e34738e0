// The plaintext of an envelope: JSON with the keys in the order `v`, `text`, `files`, as UTF-8.
// What a peer sealed is untrusted: every file record is checked field by field before any view
// sees it.
import {
  attachmentKindSchema,
  imageSideSchema,
  integerSchema,
  uuidSchema,
  waveformSchema,
} from '@kelo/shared';
import { z } from 'zod';
import type { OutboxFile } from '../db';
import { PAYLOAD_VERSION } from './constants';
import type { E2eePayload } from './types';
import { utf8 } from './utf8';

/** The lengths of a file name and type a record may carry, as the presign takes them. */
export const FILE_NAME_MAX = 255;
export const FILE_TYPE_MIN = 3;
export const FILE_TYPE_MAX = 128;
/** A file key (32 bytes) and nonce (24 bytes) in unpadded base64url, as `encryptFile` makes them. */
const FILE_KEY_PATTERN = /^[A-Za-z0-9_-]{43}$/;
const FILE_NONCE_PATTERN = /^[A-Za-z0-9_-]{32}$/;

/** One file of a payload; unknown fields are dropped. */
export const payloadFileSchema = z.object({
  attachmentId: uuidSchema,
  name: z.string().min(1).max(FILE_NAME_MAX),
  mime: z.string().min(FILE_TYPE_MIN).max(FILE_TYPE_MAX),
  size: integerSchema.min(0),
  width: imageSideSchema.optional(),
  height: imageSideSchema.optional(),
  key: z.string().regex(FILE_KEY_PATTERN).optional(),
  nonce: z.string().regex(FILE_NONCE_PATTERN).optional(),
  kind: attachmentKindSchema.optional(),
  durationMs: integerSchema.min(0).optional(),
  waveform: waveformSchema.optional(),
}) satisfies z.ZodType<OutboxFile>;

const fileListSchema = z.array(payloadFileSchema);

/** The records of a file list when every one of them is sound, else null. */
export function checkedFiles(files: unknown): OutboxFile[] | null {
  const checked = fileListSchema.safeParse(files);
  return checked.success ? checked.data : null;
}

/** The payload in its wire key order, whatever order the caller built it in. */
export function encodePayload(payload: E2eePayload): Uint8Array {
  const ordered: E2eePayload = {
    v: PAYLOAD_VERSION,
    ...(payload.text === undefined ? {} : { text: payload.text }),
    ...(payload.files === undefined ? {} : { files: payload.files }),
  };
  return utf8.encode(JSON.stringify(ordered));
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** Fails on bad UTF-8, bad JSON, another version or any field of the wrong kind. */
export function decodePayload(bytes: Uint8Array): E2eePayload {
  const value: unknown = JSON.parse(utf8.decode(bytes));
  if (!isRecord(value) || value.v !== PAYLOAD_VERSION) {
    throw new Error('not a version 1 payload');
  }
  const { text } = value;
  if (text !== undefined && typeof text !== 'string') throw new Error('payload text is no text');
  const files = value.files === undefined ? undefined : checkedFiles(value.files);
  if (files === null) throw new Error('payload files are no sound file list');
  return {
    v: PAYLOAD_VERSION,
    ...(text === undefined ? {} : { text }),
    ...(files === undefined ? {} : { files }),
  };
}
