import type { PresignAttachmentBodyInput } from '@kelo/shared';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from '../../platform';
import type * as AttachmentsModule from './attachments';
import { answeredDownloads } from '../../testing/answeredDownloads';
import { checkedFiles } from '../e2ee/payload';

// Every test loads fresh modules and compiles libsodium again, which takes seconds on a busy
// machine; a test cut short would go on recording into the next one's fakes.
vi.setConfig({ testTimeout: 30_000 });

/** A server's attachment id, as the records carry them. */
const RECORD_ID = '0191f3a2-7c1e-7a10-8b2c-00000000a771';
const UPLOAD_URL = 'http://127.0.0.1:9/bucket/object?sig=1';
const HEADERS = { 'Content-Type': 'text/plain' };

const decodes = vi.hoisted(() => ({ size: null as { width: number; height: number } | null }));
vi.mock('./image', () => ({ measureImage: () => Promise.resolve(decodes.size) }));

interface Upload {
  url: string;
  data: Uint8Array;
  headers: Record<string, string>;
  onProgress: unknown;
}

/** Fresh modules on a platform and an API whose calls the test records (and may fail). */
async function load(fail: { upload?: Error } = {}) {
  vi.resetModules();
  const presigned: PresignAttachmentBodyInput[] = [];
  const completed: string[] = [];
  const uploads: Upload[] = [];
  const urlCalls: string[] = [];
  const { downloads, download } = answeredDownloads();
  const api = {
    attachments: {
      presign: (body: PresignAttachmentBodyInput) => {
        presigned.push(body);
        return Promise.resolve({ id: 'att-1', uploadUrl: UPLOAD_URL, headers: HEADERS });
      },
      complete: (id: string) => {
        completed.push(id);
        return Promise.resolve({});
      },
      url: (id: string) => {
        urlCalls.push(id);
        return Promise.resolve({ url: `http://127.0.0.1:9/get/${id}`, expiresInSec: 60 });
      },
    },
  };
  vi.doMock('../services', () => ({ services: () => ({ api }) }));
  const platform = {
    kind: 'web',
    upload: (
      url: string,
      data: Uint8Array,
      headers: Record<string, string>,
      onProgress: unknown,
    ) => {
      uploads.push({ url, data, headers, onProgress });
      return fail.upload ? Promise.reject(fail.upload) : Promise.resolve();
    },
    download,
  } as unknown as Platform;
  const { initPlatform } = await import('../../platform');
  await initPlatform(platform);
  const media: typeof AttachmentsModule = await import('./attachments');
  const e2ee = await import('../e2ee');
  await e2ee.cryptoReady();
  return { media, e2ee, presigned, completed, uploads, urlCalls, downloads };
}

const bytes = (n: number) => Uint8Array.from({ length: n }, (_, i) => (i * 7 + 3) % 256);
const fileOf = (n: number, name: string, type = '') =>
  new File([bytes(n)], name, type ? { type } : {});

beforeEach(() => {
  decodes.size = null;
});

describe('uploadAttachment', () => {
  it('presigns, puts the exact bytes with the presign headers, completes, and names a typeless file', async () => {
    const t = await load();
    const progress = () => {};
    const result = await t.media.uploadAttachment(fileOf(3, ''), false, { onProgress: progress });
    expect(t.presigned).toEqual([
      {
        fileName: 'file',
        mime: 'application/octet-stream',
        size: 3,
        encrypted: false,
        kind: 'file',
      },
    ]);
    expect(t.uploads).toHaveLength(1);
    expect(t.uploads[0]).toMatchObject({ url: UPLOAD_URL, headers: HEADERS, onProgress: progress });
    expect([...t.uploads[0]!.data]).toEqual([...bytes(3)]);
    expect(t.completed).toEqual(['att-1']);
    expect(result).toEqual({
      attachmentId: 'att-1',
      name: 'file',
      mime: 'application/octet-stream',
      size: 3,
      kind: 'file',
    });
  });

  it('seals for an encrypted chat: presigns n + 16, neutral, and uploads what the returned secret opens', async () => {
    const t = await load();
    decodes.size = { width: 640, height: 480 };
    const result = await t.media.uploadAttachment(fileOf(1000, 'photo.png', 'image/png'), true);
    // The server learns the kind and the sealed length, nothing of the name, type or sides.
    expect(t.presigned[0]).toEqual({
      fileName: 'file',
      mime: 'application/octet-stream',
      size: 1016,
      encrypted: true,
      kind: 'image',
    });
    const sent = t.uploads[0]!.data;
    expect(sent).toHaveLength(1016);
    expect(result).toMatchObject({
      name: 'photo.png',
      mime: 'image/png',
      size: 1000,
      width: 640,
      height: 480,
      kind: 'image',
    });
    expect(result.key).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(result.nonce).toMatch(/^[A-Za-z0-9_-]{32}$/);
    const opened = t.e2ee.decryptFile(sent, { key: result.key!, nonce: result.nonce! });
    expect([...opened]).toEqual([...bytes(1000)]);
  });

  it.each([
    ['an image that does not decode', 'image/jpeg', null, 'image', {}],
    ['a video', 'video/mp4', null, 'video', {}],
    [
      'a picture with a side past 20,000 px',
      'image/png',
      { width: 20_001, height: 10 },
      'image',
      {},
    ],
    [
      'a picture of 20,000 px',
      'image/png',
      { width: 20_000, height: 1 },
      'image',
      { width: 20_000, height: 1 },
    ],
  ])('%s: kind and size', async (_, type, size, kind, sides) => {
    const t = await load();
    decodes.size = size;
    const result = await t.media.uploadAttachment(fileOf(5, 'x', type), false);
    const { width, height } = t.presigned[0]!;
    expect({ kind: t.presigned[0]!.kind, width, height }).toEqual({ kind, ...sides });
    expect({ kind: result.kind, width: result.width, height: result.height }).toEqual({
      kind,
      ...sides,
    });
  });

  const WAVE = 'A'.repeat(86) + '==';
  it.each([
    ['voice, plain chat', 'voice', false, { durationMs: 2100, waveform: WAVE }],
    ['voice, encrypted chat', 'voice', true, {}],
    ['video note, plain chat', 'video_note', false, { durationMs: 2100 }],
    ['video note, encrypted chat', 'video_note', true, {}],
  ] as const)(
    'a note (%s) presigns only what may travel in clear',
    async (_, kind, encrypted, clear) => {
      const t = await load();
      const note = { kind, durationMs: 2100, waveform: WAVE };
      const result = await t.media.uploadAttachment(fileOf(8, 'n.webm', 'audio/webm'), encrypted, {
        note,
      });
      const { durationMs, waveform } = t.presigned[0]!;
      expect({ durationMs, waveform }).toEqual({
        durationMs: undefined,
        waveform: undefined,
        ...clear,
      });
      expect(t.presigned[0]!.kind).toBe(kind);
      // The file record carries the note whole (a video note never has a waveform).
      expect(result).toMatchObject({ kind, durationMs: 2100 });
      expect(result.waveform).toBe(kind === 'voice' ? WAVE : undefined);
    },
  );

  it('fits a length the contract cannot take, keeping the measured one in the file record', async () => {
    const t = await load();
    const note = { kind: 'voice' as const, durationMs: 3_600_150 };
    const result = await t.media.uploadAttachment(fileOf(8, 'n.webm', 'audio/webm'), false, {
      note,
    });
    expect(t.presigned[0]!.durationMs).toBe(3_600_000);
    expect(result.durationMs).toBe(3_600_150);
  });

  const LONG_STEM = 'д'.repeat(300);
  it.each([
    ['blank', '   ', 'file'],
    ['padded', '  отчёт.pdf ', 'отчёт.pdf'],
    ['255 long', 'a'.repeat(251) + '.pdf', 'a'.repeat(251) + '.pdf'],
    ['past 255, extension kept', LONG_STEM + '.pdf', 'д'.repeat(251) + '.pdf'],
    ['past 255, no extension', LONG_STEM, 'д'.repeat(255)],
    ['past 255, an extension too long to keep', 'a.' + 'b'.repeat(300), 'a.' + 'b'.repeat(253)],
    ['past 255, cut inside an emoji', 'ab' + '😀'.repeat(200), 'ab' + '😀'.repeat(126)],
  ])(
    'a %s name is presigned as the contract takes it; the file keeps its own',
    async (_, name, fitted) => {
      const t = await load();
      const result = await t.media.uploadAttachment(fileOf(1, name, 'text/plain'), false);
      const sent = t.presigned[0]!.fileName;
      expect(sent).toBe(fitted);
      expect(sent.trim().length).toBeGreaterThan(0);
      expect(sent.length).toBeLessThanOrEqual(255);
      expect(result.name).toBe(name);
    },
  );

  it.each([
    ['a usual name and type', 'отчёт.pdf', 'application/pdf', 'отчёт.pdf', 'application/pdf'],
    ['a blank name', '   ', 'text/plain', '   ', 'text/plain'],
    ['a name past 255', LONG_STEM + '.pdf', 'text/plain', 'д'.repeat(251) + '.pdf', 'text/plain'],
    ['no type', 'x', '', 'x', 'application/octet-stream'],
    ['a type of 2 characters', 'x', 'a/', 'x', 'application/octet-stream'],
    ['a type of 129 characters', 'x', 'a/' + 'b'.repeat(127), 'x', 'application/octet-stream'],
  ])('a sealed file with %s makes a record its peers take', async (_, name, type, kept, typed) => {
    const t = await load();
    const result = await t.media.uploadAttachment(fileOf(1, name, type), true);
    expect({ name: result.name, mime: result.mime }).toEqual({ name: kept, mime: typed });
    expect(checkedFiles([{ ...result, attachmentId: RECORD_ID }])).not.toBeNull();
  });

  it('rejects with the upload failure and completes nothing', async () => {
    const failure = new Error('upload failed: HTTP 403');
    const t = await load({ upload: failure });
    await expect(t.media.uploadAttachment(fileOf(3, 'a.txt'), false)).rejects.toBe(failure);
    expect(t.completed).toEqual([]);
  });
});

describe('attachmentUrl', () => {
  let made: Blob[] = [];
  beforeEach(() => {
    made = [];
    vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
      made.push(blob as Blob);
      return `blob:kelo/${made.length}`;
    });
  });
  afterEach(() => void vi.restoreAllMocks());

  const plain = { id: 'a-1', mime: 'image/png', encrypted: false };

  it('shares one download between overlapping requests and keeps the URL', async () => {
    const t = await load();
    const first = t.media.attachmentUrl(plain);
    const second = t.media.attachmentUrl(plain);
    await vi.waitFor(() => expect(t.downloads).toHaveLength(1));
    t.downloads[0]!.answer.resolve(bytes(4));
    expect(await first).toBe('blob:kelo/1');
    expect(await second).toBe('blob:kelo/1');
    expect(await t.media.attachmentUrl(plain)).toBe('blob:kelo/1');
    expect(t.urlCalls).toEqual(['a-1']);
    expect(t.downloads.map((d) => d.url)).toEqual(['http://127.0.0.1:9/get/a-1']);
    expect(made.map((blob) => [blob.type, blob.size])).toEqual([['image/png', 4]]);
  });

  it('after a failed load, the next request downloads again', async () => {
    const t = await load();
    const failing = t.media.attachmentUrl(plain);
    await vi.waitFor(() => expect(t.downloads).toHaveLength(1));
    t.downloads[0]!.answer.reject(new Error('download failed: HTTP 404'));
    await expect(failing).rejects.toThrow('download failed: HTTP 404');
    const again = t.media.attachmentUrl(plain);
    await vi.waitFor(() => expect(t.downloads).toHaveLength(2));
    t.downloads[1]!.answer.resolve(bytes(2));
    expect(await again).toBe('blob:kelo/1');
  });

  it('opens a sealed attachment with its secret, typed as the secret says', async () => {
    const t = await load();
    const { data, secret } = t.e2ee.encryptFile(bytes(10));
    const sealed = { id: 'a-2', mime: 'application/octet-stream', encrypted: true };
    const url = t.media.attachmentUrl(sealed, { ...secret, mime: 'image/webp' });
    await vi.waitFor(() => expect(t.downloads).toHaveLength(1));
    t.downloads[0]!.answer.resolve(data);
    expect(await url).toBe('blob:kelo/1');
    expect(made[0]!.type).toBe('image/webp');
    expect([...new Uint8Array(await made[0]!.arrayBuffer())]).toEqual([...bytes(10)]);
  });

  it('refuses a sealed attachment without its key, and one whose bytes do not open', async () => {
    const t = await load();
    const sealed = { id: 'a-3', mime: 'image/png', encrypted: true };
    await expect(t.media.attachmentUrl(sealed)).rejects.toThrow('missing file key');
    await expect(t.media.attachmentUrl(sealed, { key: 'k', mime: 'image/png' })).rejects.toThrow(
      'missing file key',
    );
    const other = t.e2ee.encryptFile(bytes(3)).secret;
    const wrong = t.media.attachmentUrl(sealed, { ...other, mime: 'image/png' });
    await vi.waitFor(() => expect(t.downloads).toHaveLength(1));
    t.downloads[0]!.answer.resolve(t.e2ee.encryptFile(bytes(3)).data);
    await expect(wrong).rejects.toThrow();
    expect(made).toEqual([]);
  });
});
