import {
  attachmentSchema,
  historyResponseSchema,
  meSchema,
  presignResponseSchema,
} from '@kelo/shared';
import { describe, expect, it } from 'vitest';

import { errorOf, useTestServer, type TestAccount } from '../testing/harness.js';
import { PRESIGN_TTL_SEC } from './attachments.js';

const MSG = (n: number) => `0190d4c2-0000-7000-8000-${String(n).padStart(12, '0')}`;
const BYTES = new Uint8Array([0, 1, 2, 250, 255]);

describe('attachments and their object store', () => {
  const t = useTestServer();

  async function scene() {
    const anna = await t.account('+79991110001', 'anna_k');
    const boris = await t.account('+79991110002', 'boris_k');
    const vera = await t.account('+79991110003', 'vera_k');
    const created = await t.control('POST', 'chats', { memberIds: [anna.id, boris.id] });
    const chatId = (created.body as { chat: { id: string } }).chat.id;
    return { anna, boris, vera, chatId };
  }

  async function presign(who: TestAccount, body: Record<string, unknown> = {}) {
    const answer = await t.request('POST', '/v1/attachments/presign', {
      token: who.token,
      body: { fileName: 'a.bin', mime: 'application/x-test', size: BYTES.length, ...body },
    });
    expect(answer.status).toBe(200);
    return presignResponseSchema.parse(answer.body);
  }

  const put = (url: string, bytes: Uint8Array, contentType: string | null) =>
    fetch(url, {
      method: 'PUT',
      headers: contentType === null ? {} : { 'Content-Type': contentType },
      body: bytes,
    });

  const complete = (who: TestAccount, id: string) =>
    t.request('POST', `/v1/attachments/${id}/complete`, { token: who.token });

  /** Presigned, uploaded and completed by `who`. */
  async function uploaded(who: TestAccount, body: Record<string, unknown> = {}) {
    const presigned = await presign(who, body);
    expect((await put(presigned.uploadUrl, BYTES, presigned.headers['Content-Type']!)).status).toBe(
      204,
    );
    expect((await complete(who, presigned.id)).status).toBe(200);
    return presigned.id;
  }

  const storageLog = async () =>
    (
      (await t.control('GET', 'storage/log')).body as {
        requests: {
          method: string;
          key: string;
          status: number;
          size: number;
          contentType: string | null;
        }[];
      }
    ).requests;

  it('presigns a PUT that carries the type; the object holds the exact bytes once completed', async () => {
    const { anna } = await scene();
    const presigned = await presign(anna, {
      fileName: 'x.png',
      mime: 'image/png',
      width: 4,
      height: 3,
    });
    expect(presigned.headers).toEqual({ 'Content-Type': 'image/png' });
    expect(presigned.expiresInSec).toBe(PRESIGN_TTL_SEC);
    const url = new URL(presigned.uploadUrl);
    expect(url.origin).toBe(t.server.url);
    expect(url.pathname).toBe(`/storage/att-${presigned.id}`);
    expect(errorOf(await complete(anna, presigned.id))).toEqual({ status: 404, code: 'not_found' });

    const stored = await put(presigned.uploadUrl, BYTES, 'image/png');
    expect(stored.status).toBe(204);
    const done = await complete(anna, presigned.id);
    expect(attachmentSchema.parse(done.body)).toEqual({
      id: presigned.id,
      fileName: 'x.png',
      mime: 'image/png',
      size: 5,
      width: 4,
      height: 3,
      encrypted: false,
      kind: 'file',
      durationMs: null,
      waveform: null,
    });
    const object = (await t.control('GET', `storage/objects/att-${presigned.id}`)).body as {
      contentType: string;
      base64: string;
    };
    expect(object.contentType).toBe('image/png');
    expect([...Buffer.from(object.base64, 'base64')]).toEqual([...BYTES]);
    expect(await storageLog()).toEqual([
      expect.objectContaining({ method: 'PUT', status: 204, size: 5, contentType: 'image/png' }),
    ]);
  });

  it.each([
    ['another type', (url: string) => put(url, BYTES, 'image/jpeg')],
    ['no type', (url: string) => put(url, BYTES, null)],
    ['one byte short', (url: string) => put(url, BYTES.slice(1), 'application/x-test')],
    [
      'one byte more',
      (url: string) => put(url, new Uint8Array([...BYTES, 9]), 'application/x-test'),
    ],
    [
      'a changed signature',
      // Its first character, whatever it was, becomes another one.
      (url: string) =>
        put(
          url.replace(
            /signature=(.)/,
            (_, first: string) => `signature=${first === '0' ? '1' : '0'}`,
          ),
          BYTES,
          'application/x-test',
        ),
    ],
    [
      'a later expiry',
      (url: string) =>
        put(
          url.replace(/expires=(\d+)/, (_, e: string) => `expires=${Number(e) + 1}`),
          BYTES,
          'application/x-test',
        ),
    ],
    ['no signature', (url: string) => put(url.split('?')[0]!, BYTES, 'application/x-test')],
    [
      'an expired URL',
      (url: string) => {
        t.clock.advance((PRESIGN_TTL_SEC + 1) * 1000);
        return put(url, BYTES, 'application/x-test');
      },
    ],
  ])('refuses an upload with %s and stores nothing', async (_, send) => {
    const { anna } = await scene();
    const presigned = await presign(anna);
    const answer = await send(presigned.uploadUrl);
    expect(answer.status).toBe(403);
    expect(answer.headers.get('access-control-allow-origin')).toBe('*');
    expect((await t.control('GET', `storage/objects/att-${presigned.id}`)).status).toBe(404);
    expect((await storageLog()).map((entry) => [entry.method, entry.status, entry.size])).toEqual([
      ['PUT', 403, 0],
    ]);
  });

  it('answers the browser preflight of an upload like the API', async () => {
    const { anna } = await scene();
    const presigned = await presign(anna);
    const answer = await fetch(presigned.uploadUrl, {
      method: 'OPTIONS',
      headers: {
        Origin: 'http://127.0.0.1:5173',
        'Access-Control-Request-Method': 'PUT',
        'Access-Control-Request-Headers': 'content-type',
      },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers.get('access-control-allow-origin')).toBe('http://127.0.0.1:5173');
    expect(answer.headers.get('access-control-allow-methods')).toContain('PUT');
    expect(answer.headers.get('access-control-allow-headers')).toContain('Content-Type');
  });

  it('sends a message of completed attachments as media with its caption; members may fetch them', async () => {
    const { anna, boris, vera, chatId } = await scene();
    const first = await uploaded(anna, { kind: 'voice', durationMs: 2100, waveform: 'AA==' });
    const second = await uploaded(anna);
    const sent = await t.request('POST', `/v1/chats/${chatId}/messages`, {
      token: anna.token,
      body: { clientMsgId: MSG(1), body: 'подпись', attachmentIds: [first, second] },
    });
    expect(sent.status).toBe(200);
    expect(sent.body).toMatchObject({
      kind: 'media',
      body: 'подпись',
      attachments: [
        { id: first, kind: 'voice', durationMs: 2100, waveform: 'AA==' },
        { id: second, kind: 'file' },
      ],
    });

    for (const [who, status] of [
      [anna, 200],
      [boris, 200],
      [vera, 404],
    ] as const) {
      const answer = await t.request('GET', `/v1/attachments/${first}/url`, { token: who.token });
      expect(answer.status).toBe(status);
      if (status !== 200) continue;
      const { url } = answer.body as { url: string };
      const download = await fetch(url);
      expect(download.status).toBe(200);
      expect([...new Uint8Array(await download.arrayBuffer())]).toEqual([...BYTES]);
    }
    // A download URL signs GET only, and only until it expires.
    const { url } = (await t.request('GET', `/v1/attachments/${first}/url`, { token: boris.token }))
      .body as {
      url: string;
    };
    expect((await put(url, BYTES, 'application/x-test')).status).toBe(403);
    t.clock.advance((PRESIGN_TTL_SEC + 1) * 1000);
    expect((await fetch(url)).status).toBe(403);
  });

  type Make = (anna: TestAccount, boris: TestAccount) => Promise<string>;
  it.each<[string, Make]>([
    ['uncompleted', async (anna) => (await presign(anna)).id],
    ['another user’s', (_, boris) => uploaded(boris)],
    ['unknown', () => Promise.resolve(MSG(99))],
  ])(
    'refuses a message naming an %s attachment, which stays out of the sender’s reach',
    async (_, make) => {
      const { anna, boris, chatId } = await scene();
      const id = await make(anna, boris);
      const sent = await t.request('POST', `/v1/chats/${chatId}/messages`, {
        token: anna.token,
        body: { clientMsgId: MSG(1), attachmentIds: [id] },
      });
      expect(errorOf(sent)).toEqual({ status: 404, code: 'not_found' });
      const url = await t.request('GET', `/v1/attachments/${id}/url`, { token: anna.token });
      expect(errorOf(url)).toEqual({ status: 404, code: 'not_found' });
    },
  );

  it('pages a chat’s media history by tab, newest first', async () => {
    const { anna, boris, chatId } = await scene();
    const send = async (n: number, kind: string) => {
      const id = await uploaded(anna, { kind });
      const sent = await t.request('POST', `/v1/chats/${chatId}/messages`, {
        token: anna.token,
        body: { clientMsgId: MSG(n), attachmentIds: [id] },
      });
      return (sent.body as { id: string }).id;
    };
    const media: string[] = [];
    for (let n = 1; n <= 5; n += 1) media.push(await send(n, n % 2 === 0 ? 'image' : 'video'));
    const voice = await send(40, 'voice');
    await t.request('POST', `/v1/chats/${chatId}/messages`, {
      token: anna.token,
      body: { clientMsgId: MSG(41), body: 'просто текст' },
    });
    const page = async (query: string) => {
      const answer = await t.request('GET', `/v1/chats/${chatId}/media?${query}`, {
        token: boris.token,
      });
      expect(answer.status).toBe(200);
      return historyResponseSchema.parse(answer.body);
    };
    const first = await page('tab=media&limit=3');
    expect(first.items.map((m) => m.id)).toEqual(media.slice(2).reverse());
    expect(first.nextCursor).toBe(media[2]);
    const second = await page(`tab=media&limit=3&before=${first.nextCursor}`);
    expect(second.items.map((m) => m.id)).toEqual(media.slice(0, 2).reverse());
    expect(second.nextCursor).toBeNull();
    expect((await page('tab=voice')).items.map((m) => m.id)).toEqual([voice]);
    expect((await page('tab=file')).items).toEqual([]);
  });

  it('sets an uploaded avatar, served to anyone without a signature', async () => {
    const { anna, boris } = await scene();
    const presigned = await t.request('POST', '/v1/me/avatar/presign', {
      token: anna.token,
      body: { mime: 'image/jpeg', size: BYTES.length },
    });
    const { id, uploadUrl, headers } = presignResponseSchema.parse(presigned.body);
    expect(headers).toEqual({ 'Content-Type': 'image/jpeg' });
    const early = await t.request('POST', '/v1/me/avatar', {
      token: anna.token,
      body: { key: id },
    });
    expect(errorOf(early)).toEqual({ status: 404, code: 'not_found' });
    expect((await put(uploadUrl, BYTES, 'image/jpeg')).status).toBe(204);
    const stolen = await t.request('POST', '/v1/me/avatar', {
      token: boris.token,
      body: { key: id },
    });
    expect(errorOf(stolen)).toEqual({ status: 404, code: 'not_found' });

    const set = await t.request('POST', '/v1/me/avatar', { token: anna.token, body: { key: id } });
    const me = meSchema.parse(set.body);
    expect(me.avatarUrl).toBe(`${t.server.url}/storage/${id}`);
    const picture = await fetch(me.avatarUrl!);
    expect(picture.headers.get('content-type')).toBe('image/jpeg');
    expect([...new Uint8Array(await picture.arrayBuffer())]).toEqual([...BYTES]);
  });
});
