import type { Attachment } from '@kelo/shared';
import { describe, expect, it } from 'vitest';
import type { OutboxFile } from '../../../lib/outbox';
import { attachment } from '../../../testing/chatFixtures';
import {
  barPlayed,
  imageAspect,
  noteProgress,
  resolveAttachment,
  sortAttachments,
  type SortedAttachments,
} from './resolve';

const secretFor = (item: Attachment, fields: Partial<OutboxFile> = {}): OutboxFile => ({
  attachmentId: item.id,
  name: item.fileName,
  mime: item.mime,
  size: item.size,
  key: 'k',
  nonce: 'n',
  ...fields,
});

describe('resolving an attachment', () => {
  it('takes the secret’s fields over the server’s, and only for a sealed attachment', () => {
    const sealed = attachment(1, {
      encrypted: true,
      fileName: 'file',
      mime: 'application/octet-stream',
      size: 1040,
    });
    const opened = {
      name: 'отпуск.jpg',
      mime: 'image/jpeg',
      size: 1024,
      width: 40,
      height: 30,
      kind: 'image' as const,
    };
    const secret = secretFor(sealed, opened);
    expect(resolveAttachment(sealed, () => secret)).toMatchObject({
      ...opened,
      secret,
      readable: true,
    });
    // A plain attachment never asks for a secret, whatever the lookup holds.
    const plain = attachment(2, { fileName: 'a.txt' });
    const resolved = resolveAttachment(plain, () => secretFor(plain, { name: 'other' }));
    expect(resolved.secret).toBeUndefined();
    expect(resolved.name).toBe('a.txt');
    expect(resolveAttachment(sealed, () => undefined)).toMatchObject({
      name: 'file',
      size: 1040,
      readable: false,
    });
  });
});

describe('sorting a message’s attachments', () => {
  type Group = keyof SortedAttachments;
  // kind, type, encrypted, with a secret → the groups the item lands in
  const cases: [string, Attachment['kind'], string, boolean, boolean, Group[]][] = [
    ['a voice note', 'voice', 'audio/webm', false, false, ['notes']],
    ['a video note', 'video_note', 'video/webm', false, false, ['notes']],
    ['a sealed voice note with its secret', 'voice', 'audio/webm', true, true, ['notes']],
    ['a sealed voice note without it', 'voice', 'audio/webm', true, false, ['files']],
    ['a video', 'video', 'video/mp4', false, false, ['videos']],
    ['a file typed as video', 'file', 'video/quicktime', false, false, ['videos']],
    ['a video typed as an image', 'video', 'image/gif', false, false, ['videos', 'images']],
    ['a picture', 'image', 'image/png', false, false, ['images']],
    ['a sealed picture with its secret', 'image', 'image/png', true, true, ['images']],
    ['a sealed picture without it', 'image', 'image/png', true, false, ['files']],
    ['a note typed as an image', 'voice', 'image/png', false, false, ['notes']],
    ['a file', 'file', 'application/pdf', false, false, ['files']],
    ['an image kind of another type', 'image', 'application/octet-stream', false, false, ['files']],
  ];
  it.each(cases)('%s', (_, kind, mime, encrypted, withSecret, groups) => {
    const item = attachment(1, { kind, mime, encrypted });
    const resolved = resolveAttachment(item, () => (withSecret ? secretFor(item) : undefined));
    const sorted = sortAttachments([resolved]);
    const landed = (Object.keys(sorted) as Group[]).filter((group) => sorted[group].length > 0);
    expect(landed).toEqual(groups);
  });

  it('keeps the message’s order within each group', () => {
    const items = [
      attachment(1, { kind: 'image', mime: 'image/png' }),
      attachment(2, { kind: 'file' }),
      attachment(3, { kind: 'voice', mime: 'audio/webm' }),
      attachment(4, { kind: 'image', mime: 'image/jpeg' }),
      attachment(5, { kind: 'file' }),
    ].map((item) => resolveAttachment(item, () => undefined));
    const sorted = sortAttachments(items);
    const ids = (group: keyof SortedAttachments) =>
      sorted[group].map((i) => i.attachment.id.slice(-1));
    expect([ids('notes'), ids('images'), ids('files')]).toEqual([['3'], ['1', '4'], ['2', '5']]);
  });
});

describe('the shapes of a player', () => {
  it.each([
    [1000, 5000, 0.6],
    [4000, 1000, 2],
    [300, 200, 1.5],
    [null, null, 4 / 3],
    [0, 100, 4 / 3],
  ])('a %s × %s picture alone is shown at %d', (width, height, aspect) => {
    expect(imageAspect(width, height)).toBeCloseTo(aspect);
  });

  it('plays bar i of n once the progress reaches its middle', () => {
    const played = (progress: number) =>
      [0, 1, 2, 3].filter((index) => barPlayed(index, 4, progress));
    expect([0, 0.124, 0.125, 0.5, 0.874, 1].map(played)).toEqual([
      [],
      [],
      [0],
      [0, 1],
      [0, 1, 2],
      [0, 1, 2, 3],
    ]);
  });

  it.each([
    [500, 2000, 0.25],
    [3000, 2000, 1],
    [500, 0, 0],
    [500, null, 0],
  ])('position %d of %s gives progress %d', (position, length, progress) => {
    expect(noteProgress(position, length)).toBe(progress);
  });
});
