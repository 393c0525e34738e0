// Runs in the test pages, in the browser: the client core wired the way the page's entry wires
// it, and the hand-over of what a page built to the tests that drive it.
import { CLIENT_VERSION_HEADER } from '@kelo/shared';
import { createApi } from '../../src/lib/api';
import { ApiClient } from '../../src/lib/apiClient';
import { API_URL, APP_VERSION } from '../../src/lib/serverAddress';
import { SessionManager } from '../../src/lib/session';
import { initPlatform } from '../../src/platform';

/** The `window` names the test pages publish under; see `waitForTestPage`. */
export type TestPageName =
  'kelo' | 'keloOutbox' | 'keloKit' | 'keloMedia' | 'keloChatList' | 'keloInfo';

/** The platform, the REST client and the session; `signOuts` holds the reason of each sign-out. */
export async function startClientCore() {
  const platform = await initPlatform();
  const client = new ApiClient(API_URL, (request) => platform.http(request), {
    [CLIENT_VERSION_HEADER]: APP_VERSION,
  });
  const api = createApi(client);
  const signOuts: string[] = [];
  const session = new SessionManager(api, platform.secureStore, (reason) => signOuts.push(reason));
  return { platform, api, session, signOuts };
}

/**
 * Puts what `start` gives on `window[name]`, or, when it fails, the failure's text on
 * `window[name + 'StartFailure']`, so a test waits for either rather than for a timeout.
 */
export function publishTestPage(name: TestPageName, start: () => Promise<object>): void {
  const slots = window as unknown as Record<string, unknown>;
  start().then(
    (harness) => {
      slots[name] = harness;
    },
    (failure: unknown) => {
      slots[`${name}StartFailure`] = String(failure);
    },
  );
}
