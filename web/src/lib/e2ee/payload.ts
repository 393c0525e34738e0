// The plaintext of an envelope: JSON with the keys in the order `v`, `text`, `files`, as UTF-8.
import type { OutboxFile } from '../db';
import { PAYLOAD_VERSION } from './constants';
import type { E2eePayload } from './types';
import { utf8 } from './utf8';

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

const isFile = (value: unknown): value is OutboxFile =>
  isRecord(value) && typeof value.attachmentId === 'string';

/** Fails on bad UTF-8, bad JSON, another version or fields of the wrong kind. */
export function decodePayload(bytes: Uint8Array): E2eePayload {
  const value: unknown = JSON.parse(utf8.decode(bytes));
  if (!isRecord(value) || value.v !== PAYLOAD_VERSION) {
    throw new Error('not a version 1 payload');
  }
  const { text, files } = value;
  if (text !== undefined && typeof text !== 'string') throw new Error('payload text is no text');
  if (files !== undefined && !(Array.isArray(files) && files.every(isFile))) {
    throw new Error('payload files are no file list');
  }
  return {
    v: PAYLOAD_VERSION,
    ...(text === undefined ? {} : { text }),
    ...(files === undefined ? {} : { files }),
  };
}
