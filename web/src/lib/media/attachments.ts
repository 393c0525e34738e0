// Attachments between the page and object storage: sealed first in an end-to-end encrypted chat,
// put to a presigned URL, and opened again into an object URL kept for the page's life.
import type { Attachment, AttachmentKind, PresignAttachmentBodyInput } from '@kelo/shared';
import { VOICE_NOTE_MAX_MS } from '@kelo/shared';
import { platform } from '../../platform';
import type { OutboxFile } from '../db';
import {
  cryptoReady,
  decryptFile,
  encryptFile,
  FILE_NAME_MAX,
  FILE_TYPE_MAX,
  FILE_TYPE_MIN,
} from '../e2ee';
import type { NoteMeta } from '../recorder';
import { services } from '../services';
import { memoObjectUrl, settledObjectUrl } from './blobUrls';
import { measureImage } from './image';

const UNTYPED = 'application/octet-stream';
const UNNAMED = 'file';
// What the presign contract takes.
const NAME_MAX = FILE_NAME_MAX;
const SIDE_MAX = 20_000;
/** An extension longer than this is no extension worth keeping when a name is shortened. */
const EXTENSION_MAX = 32;

export interface UploadOptions {
  /** The share of the bytes sent so far, 0–1 (the desktop reports none). */
  onProgress?: (fraction: number) => void;
  /** A recorded note's kind, length and waveform. */
  note?: NoteMeta;
}

function kindOf(mime: string, note: NoteMeta | undefined): AttachmentKind {
  if (note) return note.kind;
  if (mime.startsWith('image/')) return 'image';
  if (mime.startsWith('video/')) return 'video';
  return 'file';
}

/**
 * The name as the presign takes it: blank names become "file", and names past 255 UTF-16 units
 * are shortened, keeping their extension. The uploaded file keeps its real name.
 */
export function presignName(name: string): string {
  const trimmed = name.trim();
  if (trimmed === '') return UNNAMED;
  if (trimmed.length <= NAME_MAX) return trimmed;
  const dot = trimmed.lastIndexOf('.');
  const extension = dot > 0 && trimmed.length - dot <= EXTENSION_MAX ? trimmed.slice(dot) : '';
  let stem = trimmed.slice(0, NAME_MAX - extension.length);
  // Never end on half of a surrogate pair.
  if (/[\uD800-\uDBFF]$/.test(stem)) stem = stem.slice(0, -1);
  return stem.trimEnd() + extension;
}

/** A side the contract cannot take counts as unmeasured, as for a picture that does not decode. */
function fitsContract(size: { width: number; height: number }): boolean {
  return size.width <= SIDE_MAX && size.height <= SIDE_MAX;
}

/** A type a file record may carry. */
const fitsRecord = (mime: string) => mime.length >= FILE_TYPE_MIN && mime.length <= FILE_TYPE_MAX;

/**
 * Uploads one attachment (sealed first when `encrypted`) and gives the file record a message
 * names it by. Nothing is retried; the first failing step rejects.
 */
export async function uploadAttachment(
  file: File,
  encrypted: boolean,
  { onProgress, note }: UploadOptions = {},
): Promise<OutboxFile> {
  const name = file.name || UNNAMED;
  const mime = file.type || UNTYPED;
  const plain = new Uint8Array(await file.arrayBuffer());
  const decoded = mime.startsWith('image/') ? await measureImage(file) : null;
  const measured = decoded && fitsContract(decoded) ? decoded : null;
  let data: Uint8Array = plain;
  let secret: { key: string; nonce: string } | undefined;
  if (encrypted) {
    await cryptoReady();
    ({ data, secret } = encryptFile(plain));
  }
  const kind = kindOf(mime, note);
  const waveform = note?.kind === 'voice' ? note.waveform : undefined;

  // A sealed file's name, type and sides travel only inside the envelopes; the server learns
  // its kind alone, which its media tabs sort by.
  const body: PresignAttachmentBodyInput = {
    fileName: encrypted ? UNNAMED : presignName(name),
    mime: encrypted ? UNTYPED : mime,
    size: data.length,
    encrypted,
    kind,
  };
  if (measured && !encrypted) {
    body.width = measured.width;
    body.height = measured.height;
  }
  // A note's length and waveform travel in clear only outside end-to-end chats.
  if (note && !encrypted) {
    body.durationMs = Math.min(VOICE_NOTE_MAX_MS, Math.max(0, Math.round(note.durationMs)));
    if (waveform !== undefined) body.waveform = waveform;
  }

  const { attachments } = services().api;
  const presigned = await attachments.presign(body);
  await platform().upload(presigned.uploadUrl, data, presigned.headers, onProgress);
  await attachments.complete(presigned.id);

  return {
    attachmentId: presigned.id,
    // The server never sees a sealed file's name or type, so nothing else refuses one its peers
    // would not take: an overlong name is shortened, a type out of bounds goes as untyped.
    name: encrypted && name.length > FILE_NAME_MAX ? presignName(name) : name,
    mime: encrypted && !fitsRecord(mime) ? UNTYPED : mime,
    size: plain.length,
    ...(measured ? { width: measured.width, height: measured.height } : {}),
    ...(secret ?? {}),
    kind,
    ...(note ? { durationMs: note.durationMs } : {}),
    ...(waveform !== undefined ? { waveform } : {}),
  };
}

/**
 * An object URL of a stored attachment, opened with its file secret when it is sealed. One load
 * per attachment for the page's life; a failed load is tried again by the next call.
 */
export function attachmentUrl(
  attachment: Pick<Attachment, 'id' | 'mime' | 'encrypted'>,
  secret?: Pick<OutboxFile, 'key' | 'nonce' | 'mime'>,
): Promise<string> {
  return memoObjectUrl(`att:${attachment.id}`, async () => {
    const key = secret?.key;
    const nonce = secret?.nonce;
    // Without the secret the bytes could not be opened: no reason to fetch them.
    if (attachment.encrypted && (!key || !nonce)) throw new Error('missing file key');
    const { url } = await services().api.attachments.url(attachment.id);
    let bytes = await platform().download(url);
    if (attachment.encrypted && key && nonce) {
      await cryptoReady();
      bytes = decryptFile(bytes, { key, nonce });
    }
    const type = secret?.mime ?? attachment.mime;
    return URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type }));
  });
}

/** The object URL of an attachment an earlier view already opened, so a new view needs no wait. */
export function readyAttachmentUrl(attachmentId: string): string | undefined {
  return settledObjectUrl(`att:${attachmentId}`);
}
