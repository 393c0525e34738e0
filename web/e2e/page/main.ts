// Test page: wires the platform, the REST client and the session the way the page's entry will,
// and hands them to the end-to-end tests as `window.kelo`.
import { CLIENT_VERSION_HEADER } from '@kelo/shared';
import { createApi } from '../../src/lib/api';
import { ApiClient } from '../../src/lib/apiClient';
import { deviceInfo } from '../../src/lib/deviceId';
import { humanError } from '../../src/lib/humanError';
import {
  API_URL,
  APP_VERSION,
  changeApiUrl,
  onBeforeServerChange,
  settleServerChangeAtLoad,
  WS_URL,
} from '../../src/lib/serverAddress';
import { SessionManager } from '../../src/lib/session';
import { initPlatform } from '../../src/platform';

async function start() {
  const platform = await initPlatform();
  const client = new ApiClient(API_URL, (request) => platform.http(request), {
    [CLIENT_VERSION_HEADER]: APP_VERSION,
  });
  const api = createApi(client);
  const signOuts: string[] = [];
  const session = new SessionManager(api, platform.secureStore, (reason) => signOuts.push(reason));
  // A refresh token belongs to the server that issued it.
  onBeforeServerChange(() => session.clear());
  await settleServerChangeAtLoad();
  return {
    platform,
    api,
    session,
    signOuts,
    API_URL,
    WS_URL,
    deviceInfo: () => deviceInfo(platform),
    humanError,
    changeApiUrl,
  };
}

export type Harness = Awaited<ReturnType<typeof start>>;

declare global {
  interface Window {
    kelo?: Harness;
    keloStartFailure?: string;
  }
}

start().then(
  (harness) => {
    window.kelo = harness;
  },
  (failure: unknown) => {
    window.keloStartFailure = String(failure);
  },
);
