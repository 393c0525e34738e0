import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Platform } from '../../platform';
import type * as MediaModule from './mediaSrc';
import { answeredDownloads } from '../../testing/answeredDownloads';

type Media = typeof MediaModule;

const URL_A = 'https://cdn.example/a.jpg';
const URL_B = 'https://cdn.example/b.jpg';

/** A fresh memo on a platform of `kind` whose downloads the test answers. */
async function load(kind: Platform['kind']) {
  vi.resetModules();
  const { downloads, download } = answeredDownloads();
  const platform = { kind, download } as unknown as Platform;
  const { initPlatform } = await import('../../platform');
  await initPlatform(platform);
  const media: Media = await import('./mediaSrc');
  return { media, downloads };
}

let made: Blob[] = [];
beforeEach(() => {
  made = [];
  let n = 0;
  vi.spyOn(URL, 'createObjectURL').mockImplementation((blob) => {
    made.push(blob as Blob);
    n += 1;
    return `blob:kelo/${n}`;
  });
});
afterEach(() => void vi.restoreAllMocks());

describe('mediaSrc', () => {
  it('in a browser gives the URL itself and downloads nothing', async () => {
    const { media, downloads } = await load('web');
    expect(await media.mediaSrc(URL_A)).toBe(URL_A);
    expect(media.readyMediaSrc(URL_A)).toBe(URL_A);
    expect(downloads).toEqual([]);
  });

  it('on the desktop downloads once per URL, shared by concurrent calls, typed as an image', async () => {
    const { media, downloads } = await load('desktop');
    const first = media.mediaSrc(URL_A);
    const second = media.mediaSrc(URL_A);
    const other = media.mediaSrc(URL_B);
    await vi.waitFor(() => expect(downloads.map((d) => d.url)).toEqual([URL_A, URL_B]));
    expect(media.readyMediaSrc(URL_A)).toBeUndefined();
    downloads[0]!.answer.resolve(new Uint8Array([1, 2, 3]));
    downloads[1]!.answer.resolve(new Uint8Array([4]));
    expect(await first).toBe('blob:kelo/1');
    expect(await second).toBe('blob:kelo/1');
    expect(await other).toBe('blob:kelo/2');
    expect(await media.mediaSrc(URL_A)).toBe('blob:kelo/1');
    expect(media.readyMediaSrc(URL_A)).toBe('blob:kelo/1');
    expect(downloads).toHaveLength(2);
    expect(made.map((blob) => [blob.type, blob.size])).toEqual([
      ['image/*', 3],
      ['image/*', 1],
    ]);
  });

  it('on the desktop asks for at most 8 MiB; a larger picture fails while it is fetched once', async () => {
    const { media, downloads } = await load('desktop');
    const views = [media.mediaSrc(URL_A), media.mediaSrc(URL_A), media.mediaSrc(URL_A)];
    await vi.waitFor(() => expect(downloads).toHaveLength(1));
    expect(downloads[0]!.options).toEqual({ maxBytes: 8 * 1024 * 1024 });
    const tooLarge = 'the response body is larger than 8388608 bytes';
    downloads[0]!.answer.reject(tooLarge);
    for (const view of views) await expect(view).rejects.toBe(tooLarge);
    expect(downloads).toHaveLength(1);
  });

  it('on the desktop rejects a failed download and tries again on the next call', async () => {
    const { media, downloads } = await load('desktop');
    const failing = media.mediaSrc(URL_A);
    await vi.waitFor(() => expect(downloads).toHaveLength(1));
    downloads[0]!.answer.reject('HTTP 404 Not Found');
    await expect(failing).rejects.toBe('HTTP 404 Not Found');
    expect(media.readyMediaSrc(URL_A)).toBeUndefined();

    const again = media.mediaSrc(URL_A);
    await vi.waitFor(() => expect(downloads).toHaveLength(2));
    downloads[1]!.answer.resolve(new Uint8Array([9]));
    expect(await again).toBe('blob:kelo/1');
  });
});
