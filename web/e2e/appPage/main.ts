// Test page: runs the page's real entry (its host document mirrors web/index.html), then hands
// the services registry and the stores to the end-to-end tests as `window.keloApp`. The bundle
// holds one copy of each module, so these are the very objects the entry created.
import './callRoom';
import '../../src/main';
import * as calls from '../../src/lib/calls';
import { keys } from '../../src/lib/cache';
import { deviceInfo } from '../../src/lib/deviceId';
import { useOutbox } from '../../src/lib/outbox';
import { useRealtime } from '../../src/lib/realtime';
import { READ_MARK_DELAY_MS, services, type Services } from '../../src/lib/services';
import { useApp, useSession, useSettings, useToasts, useUi } from '../../src/stores';
import { confirmAction } from '../../src/ui';

export interface AppHarness {
  services: () => Services;
  deviceInfo: typeof deviceInfo;
  keys: typeof keys;
  useSession: typeof useSession;
  useUi: typeof useUi;
  useOutbox: typeof useOutbox;
  useRealtime: typeof useRealtime;
  useToasts: typeof useToasts;
  useApp: typeof useApp;
  useSettings: typeof useSettings;
  confirmAction: typeof confirmAction;
  /** The call engine and its store. */
  calls: typeof calls;
  /** How long the page waits before it marks what it shows as read. */
  readMarkDelayMs: number;
}

declare global {
  interface Window {
    keloApp?: AppHarness;
  }
}

window.keloApp = {
  services,
  deviceInfo,
  keys,
  useSession,
  useUi,
  useOutbox,
  useRealtime,
  useToasts,
  useApp,
  useSettings,
  confirmAction,
  calls,
  readMarkDelayMs: READ_MARK_DELAY_MS,
};
