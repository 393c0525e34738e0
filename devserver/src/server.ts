import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';

import { WS_AUTH_TIMEOUT_MS } from '@kelo/shared';

import { BugLog } from './bugs.js';
import type { Clock } from './clock.js';
import { systemClock } from './clock.js';
import type { DevContext } from './context.js';
import { FaultPlan } from './control/faults.js';
import { RealtimeFaults } from './control/realtimeFaults.js';
import { controlRoutes } from './control/routes.js';
import { createRequestHandler } from './http/pipeline.js';
import { Router } from './http/router.js';
import { createIdGenerator } from './ids.js';
import type { LogSink } from './log.js';
import { consoleLog } from './log.js';
import { RealtimeHub } from './realtime/hub.js';
import { attachRealtime } from './realtime/socket.js';
import { appRoutes } from './routes/app.js';
import { callRoutes } from './routes/calls.js';
import { attachmentRoutes } from './routes/attachments.js';
import { chatAdminRoutes } from './routes/chatAdmin.js';
import { chatRoutes } from './routes/chats.js';
import { newChatRoutes } from './routes/newChats.js';
import { searchRoutes } from './routes/search.js';
import { downloadRoutes } from './routes/download.js';
import { keyRoutes } from './routes/keys.js';
import { meRoutes } from './routes/me.js';
import { messageChangeRoutes } from './routes/messageChanges.js';
import { messageRoutes } from './routes/messages.js';
import { googleRoutes } from './routes/google.js';
import { otpRoutes } from './routes/otp.js';
import { isPendingEndpoint } from './routes/pending.js';
import { sessionRoutes } from './routes/sessions.js';
import { twoFactorRoutes } from './routes/twoFactor.js';
import { defaultAppConfig } from './state/appConfig.js';
import { DevState } from './state/index.js';

export interface DevServerOptions {
  /** 0 picks any free port. */
  port: number;
  /** A loopback address; anything else is refused. Default 127.0.0.1. */
  host?: string;
  /** Serve the test-only control API under /__control/. */
  control: boolean;
  /** Default: the system clock. Pass a ManualClock to move time from tests or the control API. */
  clock?: Clock;
  log?: LogSink;
  /** Default WS_AUTH_TIMEOUT_MS. */
  wsAuthTimeoutMs?: number;
}

export interface DevServer {
  /** The HTTP origin, e.g. http://127.0.0.1:8787. */
  url: string;
  /** The realtime socket's address. */
  wsUrl: string;
  state: DevState;
  clock: Clock;
  bugs: BugLog;
  /** The open realtime sockets, for pushing frames from server code and tests. */
  realtime: RealtimeHub;
  close(): Promise<void>;
}

export function isLoopbackHost(host: string): boolean {
  return host === 'localhost' || host === '::1' || /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

export async function createDevServer(options: DevServerOptions): Promise<DevServer> {
  const host = options.host ?? '127.0.0.1';
  if (!isLoopbackHost(host)) {
    throw new Error(
      `refusing to listen on ${host}: the development server binds loopback addresses only`,
    );
  }
  const clock = options.clock ?? systemClock;
  const log = options.log ?? consoleLog;
  const bugs = new BugLog(log);
  const newId = createIdGenerator(clock);
  let url = '';
  const state = new DevState(
    newId,
    () => clock.now(),
    () => url,
  );
  const realtime = new RealtimeHub(bugs);
  const dev: DevContext = {
    state,
    clock,
    newId,
    log,
    bugs,
    realtime,
    faults: new FaultPlan(),
    realtimeFaults: new RealtimeFaults(),
  };
  state.sessions.onRevoke((session) => realtime.sessionRevoked(session));

  const calls = callRoutes(dev);
  const api = new Router().add(
    ...otpRoutes(dev),
    ...googleRoutes(dev),
    ...twoFactorRoutes(dev),
    ...sessionRoutes(dev),
    ...meRoutes(dev),
    ...appRoutes(dev),
    ...messageRoutes(dev),
    ...messageChangeRoutes(dev),
    ...keyRoutes(dev),
    ...chatRoutes(dev),
    ...chatAdminRoutes(dev),
    ...newChatRoutes(dev),
    ...searchRoutes(dev),
    ...downloadRoutes(dev),
    ...calls.api,
    ...attachmentRoutes(dev),
  );
  const control = options.control
    ? new Router().add(...controlRoutes(dev), ...calls.control)
    : null;

  const server = createServer(
    createRequestHandler({ dev, api, control, isPending: isPendingEndpoint }),
  );
  const wss = attachRealtime(server, dev, {
    authTimeoutMs: options.wsAuthTimeoutMs ?? WS_AUTH_TIMEOUT_MS,
  });

  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(options.port, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  const address = server.address() as AddressInfo;
  const hostText = address.family === 'IPv6' ? `[${address.address}]` : address.address;
  url = `http://${hostText}:${address.port}`;
  // The default configuration names download links on this server, known only now.
  state.appConfig = defaultAppConfig(url);

  return {
    url,
    wsUrl: `${url.replace(/^http/, 'ws')}/v1/ws`,
    state,
    clock,
    bugs,
    realtime,
    close: async () => {
      for (const client of wss.clients) client.terminate();
      wss.close();
      server.closeAllConnections();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}
