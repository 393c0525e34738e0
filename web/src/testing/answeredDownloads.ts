// For the media tests: a platform `download` whose answers the test gives, one per call.
import type { DownloadOptions } from '../platform';
import { deferred, type Deferred } from './fakeTransport';

export function answeredDownloads() {
  const downloads: { url: string; options?: DownloadOptions; answer: Deferred<Uint8Array> }[] = [];
  const download = (url: string, options?: DownloadOptions) => {
    const answer = deferred<Uint8Array>();
    downloads.push({ url, ...(options ? { options } : {}), answer });
    return answer.promise;
  };
  return { downloads, download };
}
