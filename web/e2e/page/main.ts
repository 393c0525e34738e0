// Test page: wires the platform, the REST client and the session the way the page's entry will,
// and hands them to the end-to-end tests as `window.kelo`.
import { deviceInfo } from '../../src/lib/deviceId';
import { humanError } from '../../src/lib/humanError';
import {
  API_URL,
  changeApiUrl,
  onBeforeServerChange,
  settleServerChangeAtLoad,
  WS_URL,
} from '../../src/lib/serverAddress';
import { publishTestPage, startClientCore } from '../support/testPage';

async function start() {
  const { platform, api, session, signOuts } = await startClientCore();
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

publishTestPage('kelo', start);
