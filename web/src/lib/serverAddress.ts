// The server address: a build-time default the user may override. Computed once at load and
// fixed for the page's life; changing it reloads the page.
import { WS_PATH } from '@kelo/shared';
import { version } from '../../package.json';

export const API_URL_KEY = 'kelo.apiUrl';
export const LAN_KEPT_KEY = 'kelo.apiUrl.lanKept';

/** Without the build setting (a development build) the page talks to the local devserver. */
const DEVELOPMENT_API_URL = 'http://127.0.0.1:8787';

export const APP_VERSION: string = version;

/** Surrounding blanks trimmed and every trailing "/" removed. */
export function normalizeApiUrl(address: string): string {
  return address.trim().replace(/\/+$/, '');
}

const PRIVATE_HOST = /^(localhost|127\.|10\.|192\.168\.|172\.(1[6-9]|2\d|3[01])\.|\[::1\])/;

/** Whether an address points at this computer or the local network; unparseable counts as no. */
export function isPrivateAddress(address: string): boolean {
  try {
    return PRIVATE_HOST.test(new URL(address).host);
  } catch {
    return false;
  }
}

function isPublicAddress(address: string): boolean {
  try {
    return !PRIVATE_HOST.test(new URL(address).host);
  } catch {
    return false;
  }
}

export interface ServerAddress {
  apiUrl: string;
  /** A stored address on the local network that was dropped in favour of the public default. */
  dropped?: string;
}

/**
 * Reads the user's override. Early builds had no public server, so testers pointed the client
 * at a computer on their own network; once a public default exists such an address usually
 * points at a switched-off machine, so it is dropped (unless the user chose to keep it). The
 * stored key itself is removed by `settleServerChangeAtLoad`, once that server's session is over.
 */
export function resolveServerAddress(
  defaultUrl: string,
  storage: Storage | undefined,
): ServerAddress {
  try {
    const stored = storage?.getItem(API_URL_KEY) ?? null;
    if (!storage || stored === null) return { apiUrl: defaultUrl };
    if (isPublicAddress(defaultUrl) && isPrivateAddress(stored) && !storage.getItem(LAN_KEPT_KEY)) {
      return { apiUrl: defaultUrl, dropped: normalizeApiUrl(stored) };
    }
    const apiUrl = normalizeApiUrl(stored);
    return { apiUrl: apiUrl === '' ? defaultUrl : apiUrl };
  } catch {
    // storage that cannot be read: the default
    return { apiUrl: defaultUrl };
  }
}

function readLocalStorage(): Storage | undefined {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
}

export const DEFAULT_API_URL = normalizeApiUrl(
  (import.meta.env.VITE_KELO_API_URL as string | undefined) || DEVELOPMENT_API_URL,
);

const atLoad = resolveServerAddress(DEFAULT_API_URL, readLocalStorage());

export const API_URL = atLoad.apiUrl;
export const USING_CUSTOM_SERVER = API_URL !== DEFAULT_API_URL;
export const WS_URL = realtimeUrl(API_URL);

/** The realtime address of a server: http becomes ws, https becomes wss. */
export function realtimeUrl(apiUrl: string): string {
  return apiUrl.replace(/^http/, 'ws') + WS_PATH;
}

/** The session of one server must end before the page talks to another. */
export type ServerChangeHook = (change: { from: string; to: string }) => Promise<void> | void;

const serverChangeHooks = new Set<ServerChangeHook>();

/** Registers work that must finish before the page talks to another server. */
export function onBeforeServerChange(hook: ServerChangeHook): () => void {
  serverChangeHooks.add(hook);
  return () => serverChangeHooks.delete(hook);
}

async function runServerChangeHooks(from: string, to: string): Promise<void> {
  for (const hook of [...serverChangeHooks]) await hook({ from, to });
}

let droppedAtLoadSettled: Promise<void> | undefined;

/**
 * When a stored address was dropped at load, the page now uses the default server while the
 * secure store may still hold the dropped server's refresh token. This runs the registered
 * server-change hooks, then removes the stored address; the start-up awaits it before its first
 * call to the server. Should the page close first, the next load drops the address again.
 */
export function settleServerChangeAtLoad(): Promise<void> {
  droppedAtLoadSettled ??= settleDroppedAddress(atLoad, readLocalStorage()).catch(
    (failure: unknown) => {
      droppedAtLoadSettled = undefined;
      throw failure;
    },
  );
  return droppedAtLoadSettled;
}

export async function settleDroppedAddress(
  address: ServerAddress,
  storage: Storage | undefined,
): Promise<void> {
  if (address.dropped === undefined) return;
  await runServerChangeHooks(address.dropped, address.apiUrl);
  try {
    storage?.removeItem(API_URL_KEY);
  } catch {
    // storage that cannot be written: the next load drops the address again
  }
}

/** An origin text for a typed address, or none: only http and https addresses with a scheme. */
export function validateApiUrl(typed: string): string | undefined {
  try {
    const url = new URL(normalizeApiUrl(typed));
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return undefined;
    return url.origin;
  } catch {
    return undefined;
  }
}

export interface ApiUrlChangeContext {
  current: string;
  defaultUrl: string;
  storage: Storage;
  reload: () => void;
}

/**
 * Stores an override (none means back to the default), lets the current session end when the
 * server changes, and reloads. Nothing reloads when storage cannot be written.
 */
export async function applyApiUrlChange(
  address: string | undefined,
  context: ApiUrlChangeContext,
): Promise<void> {
  const { storage, defaultUrl, current } = context;
  const chosen = address === undefined ? undefined : normalizeApiUrl(address);
  const previous = { url: storage.getItem(API_URL_KEY), kept: storage.getItem(LAN_KEPT_KEY) };
  const next = chosen && chosen !== defaultUrl ? chosen : undefined;
  if (next) {
    storage.setItem(API_URL_KEY, next);
    // An address chosen by hand is kept even on a local network.
    storage.setItem(LAN_KEPT_KEY, '1');
  } else {
    storage.removeItem(API_URL_KEY);
    storage.removeItem(LAN_KEPT_KEY);
  }
  const target = next ?? defaultUrl;
  if (target !== current) {
    try {
      await runServerChangeHooks(current, target);
    } catch (failure) {
      // The old session could not be ended: stay on the old server rather than hand its
      // refresh token to the new one after a reload.
      restore(storage, API_URL_KEY, previous.url);
      restore(storage, LAN_KEPT_KEY, previous.kept);
      throw failure;
    }
  }
  context.reload();
}

function restore(storage: Storage, key: string, value: string | null): void {
  if (value === null) storage.removeItem(key);
  else storage.setItem(key, value);
}

export async function changeApiUrl(address: string | undefined): Promise<void> {
  await applyApiUrlChange(address, {
    current: API_URL,
    defaultUrl: DEFAULT_API_URL,
    storage: window.localStorage,
    reload: () => window.location.reload(),
  });
}
