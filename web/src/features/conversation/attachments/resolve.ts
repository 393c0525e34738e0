// What a bubble knows of each attachment: the server's record, and for a sealed one the file
// secret of its opened message, whose fields stand in for the server's.
import type { Attachment, AttachmentKind } from '@kelo/shared';
import { attachmentUrl, readyAttachmentUrl } from '../../../lib/media';
import type { OutboxFile } from '../../../lib/outbox';

export interface ResolvedAttachment {
  attachment: Attachment;
  /** Only for an encrypted attachment whose message this device opened. */
  secret?: OutboxFile;
  name: string;
  mime: string;
  size: number;
  width: number | null;
  height: number | null;
  kind: AttachmentKind;
  durationMs: number | null;
  waveform: string | null;
  /** A sealed attachment opens only with its secret. */
  readable: boolean;
}

/** What a player plays: a name to save it under and the object URL, loaded once per page. */
export interface MediaSource {
  name: string;
  load: () => Promise<string>;
  /** The object URL at once when an earlier view already loaded it. */
  ready?: () => string | undefined;
}

export function resolveAttachment(
  attachment: Attachment,
  secretOf: (attachmentId: string) => OutboxFile | undefined,
): ResolvedAttachment {
  const secret = attachment.encrypted ? secretOf(attachment.id) : undefined;
  return {
    attachment,
    ...(secret ? { secret } : {}),
    name: secret?.name ?? attachment.fileName,
    mime: secret?.mime ?? attachment.mime,
    size: secret?.size ?? attachment.size,
    width: secret?.width ?? attachment.width,
    height: secret?.height ?? attachment.height,
    kind: secret?.kind ?? attachment.kind,
    durationMs: secret?.durationMs ?? attachment.durationMs,
    waveform: secret?.waveform ?? attachment.waveform,
    readable: !attachment.encrypted || secret !== undefined,
  };
}

export function sourceOf(item: ResolvedAttachment): MediaSource {
  return {
    name: item.name,
    load: () => attachmentUrl(item.attachment, item.secret),
    ready: () => readyAttachmentUrl(item.attachment.id),
  };
}

const isNote = (item: ResolvedAttachment) => item.kind === 'voice' || item.kind === 'video_note';

export const isVideo = (item: Pick<ResolvedAttachment, 'kind' | 'mime'>) =>
  item.kind === 'video' || item.mime.startsWith('video/');

export interface SortedAttachments {
  notes: ResolvedAttachment[];
  videos: ResolvedAttachment[];
  images: ResolvedAttachment[];
  files: ResolvedAttachment[];
}

/**
 * Notes, videos, images and files, each in the message's order. A video typed as an image shows
 * in both of its groups; anything unreadable or of no other group is a file.
 */
export function sortAttachments(items: readonly ResolvedAttachment[]): SortedAttachments {
  const notes = items.filter((item) => item.readable && isNote(item));
  const videos = items.filter((item) => item.readable && !isNote(item) && isVideo(item));
  const images = items.filter(
    (item) => item.readable && !isNote(item) && item.mime.startsWith('image/'),
  );
  const placed = new Set([...notes, ...videos, ...images]);
  return { notes, videos, images, files: items.filter((item) => !placed.has(item)) };
}

const ASPECT_MIN = 0.6;
const ASPECT_MAX = 2;
const ASPECT_UNKNOWN = 4 / 3;

/** The width-to-height ratio a lone picture is shown at. */
export function imageAspect(width: number | null, height: number | null): number {
  if (!width || !height || width <= 0 || height <= 0) return ASPECT_UNKNOWN;
  return Math.min(ASPECT_MAX, Math.max(ASPECT_MIN, width / height));
}

/** A waveform bar's height in whole percent of its row: 18 % + 82 % of the level. */
export const barHeight = (level: number) => Math.round(18 + level * 82);

/** Bar `index` of `count` has been played once the progress reaches its middle. */
export const barPlayed = (index: number, count: number, progress: number) =>
  (index + 0.5) / count <= progress;

/** The played share of a note: its position over its length, at most 1; 0 without a length. */
export function noteProgress(positionMs: number, lengthMs: number | null): number {
  if (!lengthMs || lengthMs <= 0) return 0;
  return Math.min(1, Math.max(0, positionMs / lengthMs));
}
