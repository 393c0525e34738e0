// Remote images. A browser loads them itself; the desktop's content policy allows pictures only
// from the page's own origin and blob or data URLs, so there the bytes come through the host
// once and are shown from an object URL.
import { platform } from '../../platform';
import { memoObjectUrl, settledObjectUrl } from './blobUrls';

const keyOf = (url: string) => `url:${url}`;

/** The most a remote image (a profile picture: anyone's URL) may take; a larger one fails. */
export const REMOTE_IMAGE_MAX_BYTES = 8 * 1024 * 1024;

/**
 * A URL the page may show for a remote image; the same URL gives the same answer for the page's
 * life, and one URL is fetched once at a time however many views ask.
 */
export async function mediaSrc(url: string): Promise<string> {
  const host = platform();
  if (host.kind === 'web') return url;
  return memoObjectUrl(keyOf(url), async () => {
    const bytes = await host.download(url, { maxBytes: REMOTE_IMAGE_MAX_BYTES });
    return URL.createObjectURL(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: 'image/*' }));
  });
}

/** What `mediaSrc` gives at once, when it needs no wait (always in a browser). */
export function readyMediaSrc(url: string): string | undefined {
  try {
    if (platform().kind === 'web') return url;
  } catch {
    // no platform yet: nothing is ready
    return undefined;
  }
  return settledObjectUrl(keyOf(url));
}
