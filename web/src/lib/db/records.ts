// The records the local database keeps.
import type { AttachmentKind } from '@kelo/shared';

/** An uploaded attachment as a queued message, or an opened encrypted message, names it. */
export interface OutboxFile {
  attachmentId: string;
  name: string;
  mime: string;
  /** Bytes. */
  size: number;
  width?: number;
  height?: number;
  /** The file's encryption secret in end-to-end chats (unpadded base64url). */
  key?: string;
  nonce?: string;
  kind?: AttachmentKind;
  durationMs?: number;
  /** Voice and video notes: standard Base64 of the peak levels. */
  waveform?: string;
}

export type OutboxStatus = 'pending' | 'sending' | 'failed';

/** A message the user wrote that the server has not confirmed yet. */
export interface OutboxItem {
  /** Random UUID made by the page; the server echoes it. */
  clientMsgId: string;
  chatId: string;
  /** May be empty (a note or files without text). */
  body: string;
  /** Present only when at least one file was attached. */
  files?: OutboxFile[];
  replyToId?: string;
  /** ISO 8601 instant; the queue's order. */
  createdAt: string;
  status: OutboxStatus;
  /** The failure's message while `status` is "failed". */
  error?: string;
}

/** The plaintext of an end-to-end encrypted message this device opened or sent. */
export interface DecryptedMessage {
  /** The server's message id. */
  id: string;
  chatId: string;
  /** The message's sender; absent from copies stored by older builds. */
  senderId?: string | null;
  body: string;
  files: OutboxFile[];
  /** The server message's creation time. */
  createdAt: string;
}
